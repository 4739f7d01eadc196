import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  closedWindowKeys, collectPops, detachPlan, fitWindowGeom, isWindowId, makeWindowId, popFeatures,
  windowGeomOf, windowKind, windowLabel,
} from '../../src/shell/window-rules.js';
import {
  NO_LAYOUTS_TEXT, deleteLayout, layoutSummary, leftOutNote, openableLayout, readSavedLayouts, saveLayout,
} from '../../src/shell/saved-layouts-rules.js';

const T = 1_750_000_000_000;

test('window ids, labels and the window kind', async (t) => {
  await t.test('made from the time in base 36 and a random tail', () => {
    const id = makeWindowId(T, () => 0.5);
    assert.equal(id, `${T.toString(36)}${Math.floor(0.5 * 36 ** 3).toString(36)}`);
    assert.ok(isWindowId(id));
    assert.equal(makeWindowId(T, () => 0), `${T.toString(36)}0`, 'up to three: a zero tail is one character');
    assert.equal(windowLabel(id), `pop-${id}`);
  });
  await t.test('only letters, digits, "-" and "_" make a window id', () => {
    const cases = [['mbx7k2a1x9', true], ['a-b_C9', true], ['a.b', false], ['', false], ['a b', false], ['<x>', false],
      ['x'.repeat(65), false], [42, false]];
    for (const [id, want] of cases) assert.equal(isWindowId(id), want, String(id));
    assert.equal(windowLabel('a.b'), null);
  });
  await t.test('the page\'s window kind from its URL', () => {
    assert.deepEqual(windowKind(''), { detached: false, id: null });
    assert.deepEqual(windowKind('?pop=mbx7k2a1'), { detached: true, id: 'mbx7k2a1' });
    assert.deepEqual(windowKind('?pop=a.b'), { detached: true, id: null }, 'a bad id never makes a main window');
    assert.deepEqual(windowKind('?down=ES'), { detached: false, id: null });
  });
});

test('fitting a window on the screen', async (t) => {
  const screen = { availWidth: 1920, availHeight: 1040, availLeft: 0, availTop: 0 };
  const cases = [
    ['the default size, centred', [1100, 680, null, screen], { width: 1100, height: 680, center: true }],
    ['a small screen: the available size less 40 px', [1100, 680, null, { ...screen, availWidth: 1024, availHeight: 600 }],
      { width: 984, height: 560, center: true }],
    ['a screen the page cannot read counts as 1280 by 720', [1400, 900, null, {}], { width: 1240, height: 680, center: true }],
    ['a position on the screen is kept', [800, 500, { x: 100, y: 50 }, screen], { width: 800, height: 500, x: 100, y: 50 }],
    ['up to 20 px left of the screen is fine', [800, 500, { x: -20, y: 0 }, screen], { width: 800, height: 500, x: -20, y: 0 }],
    ['more than 20 px left: centred', [800, 500, { x: -21, y: 0 }, screen], { width: 800, height: 500, center: true }],
    ['above the screen: centred', [800, 500, { x: 0, y: -1 }, screen], { width: 800, height: 500, center: true }],
    ['120 by 60 px left on the screen is enough', [800, 500, { x: 1800, y: 980 }, screen], { width: 800, height: 500, x: 1800, y: 980 }],
    ['less is not', [800, 500, { x: 1801, y: 980 }, screen], { width: 800, height: 500, center: true }],
    ['a second screen to the left', [800, 500, { x: -1500, y: 100 }, { ...screen, availLeft: -1920 }],
      { width: 800, height: 500, x: -1500, y: 100 }],
    ['a panel above: the screen ends at its top plus its height', [800, 500, { x: 100, y: 980 }, { ...screen, availTop: 27, availHeight: 1013 }],
      { width: 800, height: 500, x: 100, y: 980 }],
  ];
  for (const [name, args, want] of cases) await t.test(name, () => assert.deepEqual(fitWindowGeom(...args), want));
  await t.test('browser pop-up features', () => {
    assert.equal(popFeatures({ width: 800, height: 500, x: 10, y: 20 }), 'width=800,height=500,left=10,top=20');
    assert.equal(popFeatures({ width: 800, height: 500, center: true }), 'width=800,height=500');
  });
});

test('opening a detached window', () => {
  const config = { sym: 'NVDA', tf: '5', cmp: [], show: {}, scr: {} };
  const screen = { availWidth: 1920, availHeight: 1040 };
  const plan = detachPlan({ config, linked: false, geom: null, nowMs: T, random: () => 0.25, screen });
  assert.equal(plan.label, `pop-${plan.id}`);
  assert.equal(plan.url, `index.html?pop=${plan.id}`);
  assert.equal(plan.title, 'NVDA \u00b7 Pemola Chart');
  assert.deepEqual(plan.keys, { charts: [config], layout: '1', linked: false });
  assert.equal(plan.drawingsOf, 'NVDA');
  assert.deepEqual(plan.fit, { width: 1100, height: 680, center: true });
  const kept = detachPlan({ config, linked: true, geom: { x: 50, y: 60, w: 700, h: 400 }, nowMs: T, random: () => 0, screen });
  assert.deepEqual([kept.keys.linked, kept.fit], [true, { width: 700, height: 400, x: 50, y: 60 }]);
  const bad = detachPlan({ config, linked: true, geom: { x: 50, y: 60, w: -1, h: 'x' }, nowMs: T, random: () => 0, screen });
  assert.deepEqual(bad.fit, { width: 1100, height: 680, center: true }, 'a geometry that does not validate opens the default');
  const small = detachPlan({ config, linked: false, geom: null, nowMs: T, random: () => 0, screen: { availWidth: 1024, availHeight: 600 } });
  assert.deepEqual(small.fit, { width: 984, height: 560, center: true }, 'the default size fits a small screen too');
});

test('a window\'s stored geometry is in the units a window is made in', async (t) => {
  const win = (innerWidth, innerHeight, vv) => ({ screenX: 250, screenY: 137, innerWidth, innerHeight,
    visualViewport: vv && { width: vv[0], height: vv[1], scale: vv[2] ?? 1 } });
  const cases = [
    ['no zoom: the page area as the page counts it', win(1100, 680, [1100, 680]), 1, { w: 1100, h: 680 }],
    ['zoom unknown: the same', win(1100, 680, [1100, 680]), null, { w: 1100, h: 680 }],
    ['text scale 1.5: a 1100 by 680 window whose page counts 733 by 453 CSS px', win(733, 453, [1100 / 1.5, 680 / 1.5]), 1.5,
      { w: 1100, h: 680 }],
    ['text scale 1.5 where the rounded inner size times the zoom is a pixel off', win(667, 401, [1000 / 1.5, 601 / 1.5]), 1.5,
      { w: 1000, h: 601 }],
    ['text scale 1.5 with the page pinched to twice its size: the viewport counts its scale back in',
      win(733, 453, [1100 / 3, 680 / 3, 2]), 1.5, { w: 1100, h: 680 }],
    ['no visual viewport: the inner size times the zoom', win(940, 580), 1.5, { w: 1410, h: 870 }],
  ];
  for (const [name, w, zoom, size] of cases)
    await t.test(name, () => assert.deepEqual(windowGeomOf(w, zoom), { x: 250, y: 137, ...size }));
  await t.test('reopened from what it stored, the window gets its place and size back', () => {
    const screen = { availWidth: 1600, availHeight: 1000, availLeft: 0, availTop: 0 };
    const geom = windowGeomOf(win(733, 453, [1100 / 1.5, 680 / 1.5]), 1.5);
    const plan = detachPlan({ config: { sym: 'ES', tf: '1' }, linked: false, geom, nowMs: T, random: () => 0, screen });
    assert.deepEqual(plan.fit, { width: 1100, height: 680, x: 250, y: 137 });
  });
});

test('detached windows found in storage', () => {
  const store = new Map([
    ['qv.pop.aaa1.charts', [{ sym: 'ES', tf: '1' }]], ['qv.pop.aaa1.linked', true], ['qv.pop.aaa1.geom', { x: 1, y: 2, w: 3, h: 4 }],
    ['qv.layout', '2v'],
    ['qv.pop.bbb2.charts', [{ sym: 'NQ', tf: '5' }]],
    ['qv.pop.ccc3.charts', []],
    ['qv.pop.d.d.charts', [{ sym: 'YM', tf: '5' }]],
    ['qv.pop.eee5.charts', 'not a list'],
  ]);
  const pops = collectPops([...store.keys()], (k) => store.get(k));
  assert.deepEqual(pops, [
    { charts: [{ sym: 'ES', tf: '1' }], linked: true, geom: { x: 1, y: 2, w: 3, h: 4 } },
    { charts: [{ sym: 'NQ', tf: '5' }], linked: false },
  ]);
});

test('keys of detached windows the shell no longer has', async (t) => {
  const keys = [
    'qv.pop.open1.charts', 'qv.pop.open1.geom', 'qv.layout',
    'qv.pop.shut2.charts', 'qv.pop.shut2.layout', 'qv.pop.shut2.linked',
    'qv.drawings.popshut2.ES', 'qv.popular', 'qv.pop.shut3.col',
  ];
  const cases = [
    ['a window closed before its page ran leaves its keys; only they go',
      ['main', 'pop-open1'], ['qv.pop.shut2.charts', 'qv.pop.shut2.layout', 'qv.pop.shut2.linked', 'qv.pop.shut3.col']],
    ['every window still open keeps its keys', ['main', 'pop-open1', 'pop-shut2', 'pop-shut3'], []],
    ['a label is a whole id, not a prefix of one', ['main', 'pop-open', 'pop-shut'],
      ['qv.pop.open1.charts', 'qv.pop.open1.geom', 'qv.pop.shut2.charts', 'qv.pop.shut2.layout', 'qv.pop.shut2.linked', 'qv.pop.shut3.col']],
  ];
  for (const [name, open, want] of cases) await t.test(name, () => assert.deepEqual(closedWindowKeys(keys, open), want));
});

test('the saved layouts list', async (t) => {
  const a = { name: 'Morning', kind: '2v', col: 0.5, row: 0.5, charts: [], pops: [{}, {}] };
  await t.test('read: records with a name, trimmed, a later repeat winning', () => {
    const stored = [a, { name: '  ', kind: '1' }, 'x', null, { name: 'Open', kind: '4', charts: 'bad' }, { ...a, name: ' Morning ', kind: '1' }];
    const list = readSavedLayouts(stored);
    assert.deepEqual(list.map((l) => [l.name, l.kind, l.charts]), [['Open', '4', []], ['Morning', '1', []]]);
    assert.deepEqual(readSavedLayouts({ name: 'x' }), []);
    // What a layout holds besides its charts comes back as stored: its windows and its split.
    const pops = [{ charts: [{ sym: 'NVDA', tf: '5' }], linked: true }];
    assert.deepEqual(readSavedLayouts([{ name: 'Split', kind: '2v', col: 0.3, row: 0.8, charts: [], pops }]),
      [{ name: 'Split', kind: '2v', col: 0.3, row: 0.8, charts: [], pops }]);
  });
  await t.test('saving under an existing name replaces it at the end; a blank name saves nothing', () => {
    const list = [a, { ...a, name: 'Close' }];
    assert.deepEqual(saveLayout(list, { ...a, name: ' Morning ', kind: '4' }).map((l) => [l.name, l.kind]), [['Close', '2v'], ['Morning', '4']]);
    assert.equal(saveLayout(list, { ...a, name: '   ' }), null);
    assert.deepEqual(deleteLayout(list, 'Morning').map((l) => l.name), ['Close']);
  });
  await t.test('summaries', () => {
    assert.equal(layoutSummary(a), '2 charts \u00b7 2 windows');
    assert.equal(layoutSummary({ kind: '4', pops: [] }), '4 charts');
    assert.equal(layoutSummary({ kind: '1', pops: [{}] }), '1 chart \u00b7 1 window');
    assert.equal(layoutSummary({ kind: 'odd' }), '4 charts');
    assert.equal(NO_LAYOUTS_TEXT, 'None yet. Set up your charts and windows, then name it below.');
  });
});

test('opening a saved layout opens what still validates and says what was left out', async (t) => {
  const layout = {
    name: 'Mixed', kind: '4', col: 0.3, row: 0.9,
    charts: [
      { sym: '//es', tf: '1', cmp: ['NQ', 'S&P', 'NQ', 'ES', 'YM', 'RTY'], show: { vwap: false, bogus: 1 }, scr: { a: true, b: 'x' } },
      { sym: 'BAD&SYM', tf: '5' },
      { sym: 'SPY', tf: '3' },
      { sym: 'QQQ', tf: 'D' },
      { sym: 'IWM', tf: '5' },
    ],
    pops: [
      { charts: [{ sym: 'NVDA', tf: '5' }], linked: true, geom: { x: 10, y: 20, w: 800, h: 500 } },
      { charts: [{ sym: 'TOO_LONG_SYMBOL', tf: '5' }], linked: false },
      { charts: [] },
      { charts: [{ sym: 'AAPL', tf: '15', cmp: ['a/b'] }], linked: 'yes', geom: { x: 'left' } },
    ],
  };
  const { valid, leftOut } = openableLayout(layout, 4);
  await t.test('charts slot by slot; a slot whose chart fails keeps what it shows', () => {
    assert.deepEqual(valid.charts, [
      { sym: 'ES', tf: '1', cmp: ['NQ', 'YM'], show: { vwap: false }, scr: { a: true } },
      null, null,
      { sym: 'QQQ', tf: 'D', cmp: [] },
    ]);
    assert.deepEqual([valid.kind, valid.col, valid.row], ['4', 0.3, 0.9]);
  });
  await t.test('detached windows whose chart validates, with their link modes and sound geometries', () => {
    assert.deepEqual(valid.pops, [
      { config: { sym: 'NVDA', tf: '5', cmp: [] }, linked: true, geom: { x: 10, y: 20, w: 800, h: 500 } },
      { config: { sym: 'AAPL', tf: '15', cmp: [] }, linked: false, geom: null },
    ]);
  });
  await t.test('what was left out', () => {
    assert.deepEqual(leftOut, [
      { what: 'compare', symbol: 'S&P', slot: 0 },
      { what: 'chart', symbol: 'BAD&SYM', slot: 1 },
      { what: 'chart', symbol: 'SPY', slot: 2 },
      { what: 'window', symbol: 'TOO_LONG_SYMBOL', window: 1 },
      { what: 'compare', symbol: 'a/b', window: 3 },
    ]);
    assert.deepEqual(leftOutNote('Mixed', leftOut), {
      title: 'Layout \u201cMixed\u201d opened in part',
      text: 'Left out: the compared symbol S&P on chart 1; chart 2 (BAD&SYM); chart 3 (SPY); '
        + 'detached window 2 (TOO_LONG_SYMBOL); the compared symbol a/b on detached window 4.',
    });
  });
  await t.test('a sound layout leaves nothing out and says nothing', () => {
    const r = openableLayout({ kind: '2v', col: 0.5, row: 0.5, charts: [{ sym: 'SPX', tf: '5' }], pops: [] }, 4);
    assert.deepEqual(r.leftOut, []);
    assert.equal(leftOutNote('x', r.leftOut), null);
  });
  await t.test('a hand-edited arrangement and shares open as stored, as the window\'s own layout does', () => {
    // [kind, col, row] stored → [kind, col, row] opened, and whether the arrangement is named as left out
    const cases = [
      [['9', 0.95, 0.1], ['9', 0.95, 0.1], false],
      [['', 0.5, 0.5], ['', 0.5, 0.5], false],
      [[4, 0, 1], ['2v', 0.5, 0.5], true],
      [[undefined, '0.3', 1.5], ['2v', 0.5, 0.5], true],
    ];
    for (const [[kind, col, row], opened, named] of cases) {
      const r = openableLayout({ kind, col, row, charts: [{ sym: 'SPX', tf: '5' }, { sym: 'ES', tf: '5' }] }, 1);
      assert.deepEqual([r.valid.kind, r.valid.col, r.valid.row, r.valid.charts.length], [...opened, 1], String(kind));
      assert.deepEqual(r.leftOut, named ? [{ what: 'kind', symbol: '' }] : [], String(kind));
    }
    const r = openableLayout({ kind: 4, charts: [] }, 1);
    assert.equal(leftOutNote('x', r.leftOut).text, 'Left out: its chart arrangement (opened as two charts).');
  });
  await t.test('a very long stored symbol is cut in the note; a missing one is named so', () => {
    const r = openableLayout({ kind: '1', charts: [{ sym: 'X'.repeat(500), tf: '5' }, { tf: '5' }] }, 2);
    assert.equal(leftOutNote('x', r.leftOut).text, `Left out: chart 1 (${'X'.repeat(16)}\u2026); chart 2 (no symbol).`);
    const whole = openableLayout({ kind: '1', charts: [{ sym: 'Y'.repeat(16), tf: '5' }] }, 1);
    assert.equal(leftOutNote('x', whole.leftOut).text, `Left out: chart 1 (${'Y'.repeat(16)}).`);
  });
});
