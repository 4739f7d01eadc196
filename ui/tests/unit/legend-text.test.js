import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  feedStateText, legendItems, takeTrendRowInputs, trendChips, trendRowPlace, trendRowShown, vixChip,
} from '../../src/chart/legend-text.js';
import { compareLegendKey, compareLegendNodes } from '../../src/chart/compare-legend.js';

const M = '\u2212';
const BARS = [
  { t: 0, o: 10, h: 12, l: 9, c: 11, v: 1 },
  { t: 60, o: 11, h: 13.5, l: 10.25, c: 5000, v: 1 },
];
const base = {
  symbol: 'SPX', tf: '5', feedState: 'live', feedReason: null, bars: BARS, pc: null, emOn: true, clean: false,
  emUsed: null, replayDay: null, hoverIndex: null, intraday: true, vwapOn: true, vwapAt: () => NaN, scripts: [],
};
const items = (over) => legendItems({ ...base, ...over });
const last = (over) => items(over).find((i) => i.kind === 'last');

test('the last price and its change from the prior close', async (t) => {
  const cases = [
    ['no prior close: the price alone, up colour', { pc: null }, { text: '5000.00', colour: '--up' }],
    ['3.25 below: the minus sign, down colour', { pc: 5003.25 }, { text: `5000.00 ${M}3.25`, colour: '--down' }],
    ['unchanged: +0.00, up colour', { pc: 5000 }, { text: '5000.00 +0.00', colour: '--up' }],
    ['the change stays the newest bar\'s while the pointer is on an older one', { pc: 4990, hoverIndex: 0 },
      { text: '5000.00 +10.00', colour: '--up' }],
  ];
  for (const [name, over, want] of cases) {
    await t.test(name, () => {
      const i = last(over);
      assert.deepEqual({ text: i.text, colour: i.colour }, want);
    });
  }
  await t.test('no bars: symbol and timeframe only', () => {
    assert.deepEqual(items({ bars: [] }).map((i) => i.kind), ['symbol', 'tf']);
  });
});

test('timeframe labels of the legend', () => {
  const label = (tf) => items({ tf }).find((i) => i.kind === 'tf').text;
  assert.deepEqual(['2', '60', 'D', 'W', '15s', '1'].map(label), ['2m', '1h', '1D', '1W', '15s', '1m']);
});

test('the feed dot is titled from the feed state, a reason stripped of markup characters', () => {
  const sym = items({ feedState: 'down', feedReason: 'lost <b>"x"</b> & gone' })[0];
  assert.deepEqual(sym, { kind: 'symbol', cls: 'symtag', text: 'SPX',
    feed: { state: 'down', title: 'Price feed stopped. Reconnecting\u2026 (lost bx/b  gone)' } });
});

test('feed state texts', () => {
  assert.equal(feedStateText('live'), 'Live prices');
  assert.equal(feedStateText('closed'), 'Market closed: no live prices expected');
  assert.equal(feedStateText('down', 'bad <b>"x"</b> & co'), 'Price feed stopped. Reconnecting… (bad bx/b  co)');
  assert.equal(feedStateText('quiet', 'ignored'), 'No price for a while with the market open. Restarting the feed…');
});

test('expected move used, clean view and replay', async (t) => {
  await t.test('EM used below 100% in the EM colour, from 100% in the warning colour', () => {
    const em = (emUsed) => items({ emUsed }).find((i) => i.kind === 'em');
    assert.deepEqual([em({ pct: 64, up: true }).text, em({ pct: 64, up: true }).colour], ['64% \u2191', '--em']);
    assert.deepEqual([em({ pct: 100, up: false }).text, em({ pct: 100, up: false }).colour], ['100% \u2193', '--warn']);
    assert.equal(em({ pct: 64, up: true }).label, 'EM used');
    assert.equal(items({ emUsed: { pct: 50, up: true }, emOn: false }).find((i) => i.kind === 'em'), undefined);
  });
  await t.test('clean view hides EM used, VWAP and script values but keeps O H L C', () => {
    const over = { clean: true, emUsed: { pct: 50, up: true }, hoverIndex: 1, vwapAt: () => 4999.5,
      scripts: [{ plots: [{ title: 'EMA', color: '#fff', data: [1, 2] }] }] };
    assert.deepEqual(items(over).map((i) => i.label ?? i.text), ['SPX', '5m', '5000.00', 'clean view', 'O', 'H', 'L', 'C']);
  });
  await t.test('replay shows its day in the prior-day colour', () => {
    assert.deepEqual(items({ replayDay: 'Thu 3/14' }).at(-1), { kind: 'replay', text: 'REPLAY Thu 3/14', colour: '--pd' });
  });
});

test('values under the pointer', async (t) => {
  const scripts = [{ plots: [{ title: 'EMA 50', color: '#93b8ff', data: [NaN, 4998.123] }, { title: 'Off', color: '#f00', data: [1] }] }];
  await t.test('O H L C, VWAP and each script plot with a number at the bar', () => {
    const hover = items({ hoverIndex: 1, vwapAt: (i) => (i === 1 ? 4999.5 : NaN), scripts }).slice(3);
    assert.deepEqual(hover, [
      { kind: 'ohlc', label: 'O', text: '11.00' }, { kind: 'ohlc', label: 'H', text: '13.50' },
      { kind: 'ohlc', label: 'L', text: '10.25' }, { kind: 'ohlc', label: 'C', text: '5000.00' },
      { kind: 'vwap', text: 'VWAP 4999.50', colour: '--vwap' },
      { kind: 'script', text: 'EMA 50 4998.12', colour: '#93b8ff' },
    ]);
  });
  await t.test('no VWAP on daily charts or with VWAP off; no values off the bars', () => {
    const kinds = (over) => items({ hoverIndex: 0, vwapAt: () => 10.5, ...over }).map((i) => i.kind);
    assert.ok(kinds({}).includes('vwap'));
    assert.ok(!kinds({ intraday: false }).includes('vwap'));
    assert.ok(!kinds({ vwapOn: false }).includes('vwap'));
    assert.ok(!kinds({ hoverIndex: 2 }).includes('ohlc'));
    assert.ok(!kinds({ hoverIndex: -1 }).includes('ohlc'));
  });
});

test('the trend row', async (t) => {
  await t.test('chips for 1m, 5m, 15m, 1h; a timeframe without an answer has no class', () => {
    assert.deepEqual(trendChips({ 1: 'fl', 5: 'up', 60: 'dn' }), [
      { cls: 'fl', label: '1m', arrow: '\u2013' }, { cls: 'up', label: '5m', arrow: '\u25b2' },
      { cls: '', label: '15m', arrow: '\u2013' }, { cls: 'dn', label: '1h', arrow: '\u25bc' },
    ]);
  });
  await t.test('shown only with the flag, outside clean view and replay, once a word came', () => {
    const on = { mtfOn: true, clean: false, replaying: false, words: { 15: 'up' } };
    assert.equal(trendRowShown(on), true);
    for (const over of [{ mtfOn: false }, { clean: true }, { replaying: true }, { words: {} }]) {
      assert.equal(trendRowShown({ ...on, ...over }), false, JSON.stringify(over));
    }
  });
  await t.test('its inputs are seen to change by value: words and the quote change in place', () => {
    const seen = [];
    const words = {};
    const vix = { last: null, prev: null };
    // Each step changes the inputs; changed: the row must be made again.
    const steps = [
      ['the first write', () => {}, true],
      ['nothing new', () => {}, false],
      ['the 5m word comes', () => { words[5] = 'up'; }, true],
      ['it turns', () => { words[5] = 'dn'; }, true],
      ['a word of another timeframe than the row\u2019s', () => { words.D = 'up'; }, false],
      ['a VIX price', () => { vix.last = 18.4; }, true],
      ['the prior close', () => { vix.prev = 17; }, true],
      ['the same price again', () => { vix.last = 18.4; }, false],
      ['the words forgotten', () => { delete words[5]; }, true],
    ];
    for (const [name, change, changed] of steps) {
      change();
      assert.equal(takeTrendRowInputs(seen, words, vix), changed, name);
    }
  });
  await t.test('placement beside the buttons, or dropped under them', () => {
    assert.deepEqual(trendRowPlace(80, 200, false), { rowRight: 92, rowTop: 7, legendRight: 302 });
    assert.deepEqual(trendRowPlace(80, 200, true), { rowRight: 92, rowTop: 34, legendRight: 215 });
  });
});

test('the VIX chip', async (t) => {
  await t.test('up on the day: red number, change and percentage in the title', () => {
    assert.deepEqual(vixChip({ last: 18.4, prev: 17 }), { cls: 'vx vup', text: 'VIX ', value: '18.40',
      title: 'VIX +1.40 (8.24%) from prior close. Red: VIX up on the day (fear rising). Green: down.' });
  });
  await t.test('down on the day', () => {
    const chip = vixChip({ last: 17, prev: 18.4 });
    assert.equal(chip.cls, 'vx vdn');
    assert.ok(chip.title.startsWith(`VIX ${M}1.40 (${M}7.61%) from prior close.`), chip.title);
  });
  await t.test('without a usable prior close the title is "VIX" alone', () => {
    for (const prev of [0, null, undefined]) assert.deepEqual(vixChip({ last: 18.4, prev }), { cls: 'vx', text: 'VIX ', value: '18.40', title: 'VIX' });
  });
  await t.test('unchanged: neither colour', () => assert.equal(vixChip({ last: 17, prev: 17 }).cls, 'vx'));
  await t.test('no VIX price: no chip', () => {
    assert.equal(vixChip({ last: null, prev: 17 }), null);
    assert.equal(vixChip(null), null);
  });
});

test('the compare legend: the feed dot follows the feed, each compare symbol has its remove button', () => {
  // Just enough of a document for the legend's nodes.
  const doc = {
    createElement: (tag) => ({
      tag, style: {}, dataset: {}, attrs: {}, kids: [],
      append(...kids) { this.kids.push(...kids); },
      setAttribute(k, v) { this.attrs[k] = v; },
    }),
  };
  const readout = {
    items: [
      { sym: 'ES', col: '#e6e9ee', text: '+0.50%', raw: null, removable: false },
      { sym: 'NQ', col: '#93b8ff', text: `${M}0.25%`, raw: null, removable: true },
    ],
    trailer: '5m \u00b7 % from 9:30',
  };
  const live = { state: 'live', reason: '' };
  const stale = { state: 'stale', reason: '' };
  // The legend is written again when only the feed changes: the read-out alone is no key.
  assert.notEqual(compareLegendKey(readout, live), compareLegendKey(readout, stale));
  const [own, nq] = compareLegendNodes(doc, readout, stale);
  const dot = own.kids[0].kids[0];
  assert.deepEqual([dot.className, dot.title], ['fdot stale', feedStateText('stale', '')]);
  const x = nq.kids.find((k) => k.tag === 'button');
  assert.deepEqual([x.dataset.rm, x.title, x.attrs['aria-label']], ['NQ', 'Stop comparing NQ', 'Stop comparing NQ']);
  assert.equal(own.kids.some((k) => k.tag === 'button'), false, 'the chart\u2019s own symbol stays');
});
