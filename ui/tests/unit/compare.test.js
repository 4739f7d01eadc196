import { test } from 'node:test';
import assert from 'node:assert/strict';
import { CARRY_BARS, createCompareSeries } from '../../src/analysis/compare-series.js';
import {
  COMPARE_FULL, addCompare, compareButton, compareEndTags, compareLoadPlan, compareReadout, compareScale,
  pctGridLines, pctGridStep, percentLine,
} from '../../src/analysis/compare-lines.js';
import { at, barsFrom, seededRandom } from './support/bars.js';

const START = '2025-07-16T15:00:00-04:00';
const chartBars = (count) => barsFrom(START, 300, Array.from({ length: count }, (_, k) => 100 + k));
// Compare bars at the chart's bar indices given, closing at 200 + index.
const cmpAt = (indices, close = (k) => 200 + k) =>
  indices.map((k) => ({ t: at(START) + k * 300, o: 1, h: 1, l: 1, c: close(k), v: 1 }));
const alignOne = (bars, cmpBars) =>
  [...createCompareSeries().update({ bars, version: 0, cmp: [{ sym: 'SPX', bars: cmpBars, version: 0 }] }).series[0].values];

test('a compare symbol aligned on the chart\u2019s bar times', async (t) => {
  const N = NaN;
  const cases = [
    {
      name: 'its close stops at 15:55: carried for 10 bars, missing from the 11th, back at the next match',
      bars: chartBars(16),
      cmp: cmpAt([0, 1, 15]),
      want: [200, 201, ...Array(CARRY_BARS).fill(201), N, N, N, 215],
    },
    {
      name: 'before its first match the value is missing',
      bars: chartBars(4),
      cmp: cmpAt([2, 3]),
      want: [N, N, 202, 203],
    },
    {
      name: 'a compare bar at a time the chart lacks matches nothing; the carry goes on from the last match',
      bars: chartBars(4),
      cmp: [...cmpAt([0]), { t: at(START) + 450, o: 1, h: 1, l: 1, c: 999, v: 1 }, ...cmpAt([3])],
      want: [200, 200, 200, 203],
    },
    {
      name: 'a close that arrived as null is missing, never 0, and its carry goes on',
      bars: chartBars(3),
      cmp: cmpAt([0, 1, 2], (k) => (k === 1 ? null : 200 + k)),
      want: [200, N, 202],
    },
    { name: 'an empty history gives no values', bars: chartBars(3), cmp: [], want: [N, N, N] },
  ];
  for (const c of cases) await t.test(c.name, () => assert.deepEqual(alignOne(c.bars, c.cmp), c.want));
});

// A live ES chart and two compare symbols as ticks, resyncs and reloads change them; every update
// of one cache must equal a fresh fold over the same bars.
test('the cached series updated from the newest bars equal a full recomputation', () => {
  const rand = seededRandom(7);
  const t0 = at('2025-07-14T04:00:00-04:00');
  const bar = (t, c) => ({ t, o: c, h: c, l: c, c, v: 1 });
  const chart = { bars: [bar(t0, 100)], version: 0 };
  const cmp = [{ sym: 'SPX', bars: [], version: 0 }, { sym: 'NQ', bars: [bar(t0, 50)], version: 0 }];
  const cache = createCompareSeries();
  const newestT = (list) => (list.length ? list[list.length - 1].t : t0 - 300);
  for (let step = 0; step < 6000; step++) {
    const r = rand();
    const s = cmp[rand() < 0.5 ? 0 : 1];
    const price = Math.round(rand() * 4000) / 4;
    if (r < 0.35) {
      chart.bars[chart.bars.length - 1].c = price;
    } else if (r < 0.5) {
      chart.bars.push(bar(newestT(chart.bars) + (rand() < 0.05 ? 7 * 3600 : 300), price));
    } else if (r < 0.75 && s.bars.length) {
      s.bars[s.bars.length - 1].c = rand() < 0.02 ? null : price;
    } else if (r < 0.93) {
      // Behind, level with or ahead of the chart, and now and then off its grid.
      const t = Math.max(newestT(s.bars) + 300, newestT(chart.bars) + Math.floor(rand() * 5 - 3) * 300) + (rand() < 0.1 ? 60 : 0);
      s.bars.push(bar(t, price));
    } else if (r < 0.96) {
      chart.bars[Math.floor(rand() * chart.bars.length)].c = price;
      chart.version++;
    } else if (r < 0.98 && s.bars.length) {
      s.bars[Math.floor(rand() * s.bars.length)].c = price;
      s.version++;
    } else if (r < 0.99) {
      s.bars = s.bars.filter(() => rand() < 0.9);
    } else {
      cmp.reverse();
    }
    const args = { bars: chart.bars, version: chart.version, cmp };
    const got = cache.update(args);
    const want = createCompareSeries().update(args);
    assert.deepEqual([...got.own], [...want.own], `own closes at step ${step}`);
    got.series.forEach((g, k) => {
      assert.equal(g.sym, want.series[k].sym);
      assert.deepEqual([...g.values], [...want.series[k].values], `${g.sym} at step ${step}`);
    });
  }
  // A reload that changes the first bar's close: the chart's own values are its closes, the first too.
  const reloaded = { bars: chart.bars.map((b, i) => (i ? b : { ...b, c: b.c + 1 })), version: chart.version + 1, cmp };
  assert.deepEqual([...cache.update(reloaded).own], reloaded.bars.map((b) => b.c), 'own closes after a reload');
});

const round9 = (x) => Math.round(x * 1e9) / 1e9;

test('percentage lines from the first value in view', async (t) => {
  const N = NaN;
  const cases = [
    { name: 'the base is the first value present in view', values: [N, 200, 210, N, 190], F: 0, V: 4, want: [N, 0, 5, N, -5] },
    { name: 'scrolling moves the base to the new first bar', values: [N, 200, 210, N, 189], F: 2, V: 4, want: [0, N, -10] },
    { name: 'a base of 0 leaves the line out instead of drawing infinities', values: [0, 10, 20], F: 0, V: 2, want: null },
    { name: 'no value in view (a missing base) leaves the line out', values: [100, N, N], F: 1, V: 2, want: null },
    { name: 'a base so small that a point overflows draws no point there', values: [1e-320, 1e300], F: 0, V: 1, want: [0, N] },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const line = percentLine(Float64Array.from(c.values), c.F, c.V);
      assert.deepEqual(line && [...line.pct].map(round9), c.want);
    });
  }
  await t.test('a null close at the first bar is skipped, not taken as a base of 0', () => {
    const { series } = createCompareSeries().update({
      bars: chartBars(2), version: 0, cmp: [{ sym: 'SPX', bars: cmpAt([0, 1], (k) => (k ? 202 : null)), version: 0 }],
    });
    assert.deepEqual([...percentLine(series[0].values, 0, 1).pct], [NaN, 0]);
  });
});

test('the percentage scale and its grid', async (t) => {
  await t.test('every series flat: -0.05 % to +0.05 %, with the 0 % line marked', () => {
    const { lo, hi } = compareScale([{ pct: [0, 0] }, null]);
    assert.deepEqual([lo, hi], [-0.05, 0.05]);
    const grid = pctGridLines(lo, hi, pctGridStep(lo, hi, 300));
    assert.deepEqual(grid.map((g) => [g.text, g.zero]), [
      ['\u22120.04%', false], ['\u22120.02%', false], ['+0.00%', true], ['+0.02%', false], ['+0.04%', false],
    ]);
  });
  await t.test('0 % stays in view above lines that only rise, padded by 8 %', () => {
    const { lo, hi } = compareScale([{ pct: [1, 2, NaN, 5] }]);
    assert.ok(Math.abs(lo + 0.4) < 1e-12 && Math.abs(hi - 5.4) < 1e-12, `${lo} .. ${hi}`);
  });
  await t.test('a manual range wins', () => assert.deepEqual(compareScale([{ pct: [9] }], { lo: -1, hi: 1 }), { lo: -1, hi: 1 }));
  const steps = [
    ['a 1 % span on a 180 px plot takes quarter steps', 0, 1, 180, 0.25],
    ['a taller plot allows more lines', 0, 1, 450, 0.1],
    ['one line per 45 px: a 405 px plot holds 9 steps, so fifths', 0, 1, 405, 0.2],
    ['a 300 % span falls back to 20', -100, 200, 180, 20],
    // Steps of 20 would lie closer than a pixel: a symbol up ten-thousandfold, or one wild price.
    ['a span of a million percent takes steps ten times 20 until they are a pixel apart', 0, 1e6, 180, 20000],
    ['a span of 1e18 percent likewise', -100, 1e18, 300, 2e16],
  ];
  for (const [name, lo, hi, h, want] of steps) await t.test(name, () => assert.equal(pctGridStep(lo, hi, h), want));
  await t.test('a span too wide for 20 % steps gets no more lines than the plot has pixels', () => {
    const grid = pctGridLines(-100, 1e7, pctGridStep(-100, 1e7, 300));
    assert.ok(grid.length > 0 && grid.length <= 300, `${grid.length} lines`);
    assert.ok(grid.some((g) => g.zero));
  });
  await t.test('a scale that overflowed to infinity has no grid lines', () => {
    assert.deepEqual(pctGridLines(-100, Infinity, pctGridStep(-100, Infinity, 300)), []);
  });
});

test('the compare input and button', async (t) => {
  const cases = [
    ['spy adds SPY', 'spy', [], ['SPY']],
    ['/ES adds ES', ' /ES ', ['NQ'], ['NQ', 'ES']],
    ['BRK/B is refused', 'BRK/B', [], null],
    ['BRK.B is accepted', 'brk.b', [], ['BRK.B']],
    ['the chart\u2019s own symbol is refused', 'spx', [], null],
    ['a symbol compared already is refused', 'nq', ['NQ'], null],
    ['a third symbol is refused', 'YM', ['NQ', 'SPY'], null],
    ['eleven characters are refused', 'ABCDEFGHIJK', [], null],
    ['an empty entry is dropped', '  ', [], null],
  ];
  for (const [name, text, cmp, want] of cases) await t.test(name, () => assert.deepEqual(addCompare(text, 'SPX', cmp), want));
  await t.test('with two compared the button hints, unless the input is open', () => {
    assert.deepEqual([compareButton(2, false), compareButton(2, true), compareButton(1, false)], ['hint', 'close', 'open']);
    assert.equal(COMPARE_FULL, 'Compare holds 2 symbols. Remove one with its red \u00d7 first');
  });
  await t.test('a load drops what is no longer compared and asks only what is missing', () => {
    assert.deepEqual(compareLoadPlan(['NQ', 'SPY'], new Set(['YM', 'NQ']), new Set(['NQ'])), {
      unsubscribe: ['YM'], subscribe: ['SPY'], history: ['SPY'],
    });
  });
});

test('the compare read-out', async (t) => {
  const bars = chartBars(4);
  const values = [Float64Array.from([100, 101, 102, 103]), Float64Array.from([200, 202, NaN, NaN]), Float64Array.from([0, 5, 5, 5])];
  const lines = values.map((v) => percentLine(v, 1, 3));
  const args = { tf: '5', bars, syms: ['ES', 'SPX', 'NQ'], values, lines, F: 1, V: 3 };
  await t.test('without a pointer: the newest bar\u2019s percentages, "—" where missing', () => {
    const r = compareReadout({ ...args, H: 3, hovering: false });
    assert.deepEqual(r.items.map((i) => [i.sym, i.text, i.raw, i.removable]), [
      ['ES', '+1.98%', null, false], ['SPX', '\u2014', null, true], ['NQ', '+0.00%', null, true],
    ]);
    assert.equal(r.trailer, '5m \u00b7 % from 15:05');
  });
  await t.test('hovering names the hovered bar and shows the raw values', () => {
    const r = compareReadout({ ...args, H: 1, hovering: true });
    assert.deepEqual(r.items.map((i) => [i.text, i.raw]), [['+0.00%', '101.00'], ['+0.00%', '202.00'], ['+0.00%', '5.00']]);
    assert.equal(r.trailer, '5m \u00b7 % from 15:05 \u00b7 15:05');
  });
  await t.test('the trailer names the bar by the timeframe: seconds only under a minute, the date on weekly charts', () => {
    const trailer = (tf) => compareReadout({ ...args, tf, H: 3, hovering: false }).trailer;
    assert.deepEqual(['1', '15s', 'W', 'D'].map(trailer),
      ['1m \u00b7 % from 15:05', '15s \u00b7 % from 15:05:00', '1W \u00b7 % from 7/16', '1D \u00b7 % from 7/16']);
  });
  await t.test('a box too narrow to show a bar (F past V): no percentages and no bar to name, hovering or not', () => {
    const none = values.map((v) => percentLine(v, 4, 3));
    for (const [H, hovering] of [[3, false], [4, true]]) {
      const r = compareReadout({ ...args, lines: none, F: 4, H, hovering });
      assert.deepEqual(r.items.map((i) => [i.text, i.raw]), [['\u2014', null], ['\u2014', null], ['\u2014', null]]);
      assert.equal(r.trailer, '5m');
    }
  });
  await t.test('end tags sit at each line\u2019s last percentage in view', () => {
    assert.deepEqual(compareEndTags(args.syms, lines, 1).map((g) => [g.sym, g.i, g.text]), [
      ['ES', 3, '+1.98%'], ['SPX', 1, '+0.00%'], ['NQ', 3, '+0.00%'],
    ]);
    assert.deepEqual(compareEndTags(['ES', 'SPX'], [null, lines[1]], 1).map((g) => g.sym), ['SPX']);
  });
});
