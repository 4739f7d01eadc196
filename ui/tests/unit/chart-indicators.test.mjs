import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createTrendEngine } from '../../src/analysis/ema-trend.js';
import { createLevelEngine } from '../../src/analysis/level-status.js';
import { createVwapEngine } from '../../src/analysis/vwap.js';
import { createInputMemo, frameInput } from '../../src/chart/frame-input.js';
import { chartEmUsed, chartTodayRange, chartVwap, levelState, trendSeries, vwapSeries } from '../../src/chart/indicators.js';
import { onTick } from '../../src/chart/live-bars.js';
import { keyLevels } from '../../src/chart/overlays/key-levels.js';
import { markView, vwapLine, vwapMarks, vwapNewest, vwapRuns } from '../../src/chart/overlays/vwap.js';
import { palette, withAlpha } from '../../src/chart/palette.js';
import { defaultShow } from '../../src/core/show-flags.js';
import { widgetStub } from './support/widget.js';

const at = (iso) => Date.parse(iso) / 1000;
const NOW_MS = Date.parse('2025-07-16T10:40:00-04:00');
const OPEN_S = at('2025-07-16T09:30:00-04:00');

// Five-minute bars of 16 July from 9:30 with these closes; each bar opens at the close before.
function barsOf(closes, t0 = OPEN_S) {
  return closes.map((c, k) => {
    const o = k ? closes[k - 1] : c;
    return { t: t0 + 300 * k, o, h: Math.max(o, c) + 0.25, l: Math.min(o, c) - 0.25, c, v: 100 };
  });
}

// The widget's fields that the frame input reads.
function chart(over = {}) {
  return widgetStub([keyLevels, vwapMarks, vwapLine, vwapNewest], { show: { ...defaultShow(), svp: false, vol: false }, ...over });
}

const inputOf = (c, memo = createInputMemo()) => frameInput(c, memo, { W: 800, H: 500, dpr: 1 }, { nowMs: NOW_MS, nowPerf: 0 });

// Code -> {colour, faded} of the drawn key-level lines and their tags.
function drawnLevels(c) {
  const input = inputOf(c);
  const view = keyLevels.build(input);
  const rows = new Map(view.rows.map((r) => [r.y, r.colour]));
  return Object.fromEntries(view.tags.map((t) => [t.code, { v: t.v, colour: rows.get(Math.round(input.coords.y(t.v)) + 0.5), faded: t.faded }]));
}

// Below 100.5 for three bars, then two closes above it.
const BREAK_UP = [100, 100.1, 100.2, 100.8, 100.9];
const LEVELS = { pdh: 100.5, pdl: 99, open: 100, hod: 150, lod: 50 };

test('the key-level lines of a chart', async (t) => {
  const pd = palette.pd;
  await t.test('a level broken by two closes above it is dimmed, its tag faded, while retests are on', () => {
    const got = drawnLevels(chart({ bars: barsOf(BREAK_UP), levels: LEVELS }));
    assert.deepEqual(got.PDH, { v: 100.5, colour: withAlpha(pd, 0.2), faded: true });
    assert.deepEqual(got.PDL, { v: 99, colour: withAlpha(pd, 0.5), faded: false });
  });
  await t.test('one close above is not a break', () => {
    const got = drawnLevels(chart({ bars: barsOf(BREAK_UP.slice(0, 4)), levels: LEVELS }));
    assert.deepEqual(got.PDH, { v: 100.5, colour: withAlpha(pd, 0.5), faded: false });
  });
  await t.test('with retests off no level is dimmed', () => {
    const c = chart({ bars: barsOf(BREAK_UP), levels: LEVELS });
    c.show.lvl = false;
    assert.deepEqual(drawnLevels(c).PDH, { v: 100.5, colour: withAlpha(pd, 0.5), faded: false });
  });
  await t.test('HOD and LOD follow the chart\u2019s own regular-session bars, not the record', () => {
    const got = drawnLevels(chart({ bars: barsOf(BREAK_UP), levels: LEVELS }));
    assert.equal(got.HOD.v, 101.15);
    assert.equal(got.LOD.v, 99.75);
    const premarket = drawnLevels(chart({ bars: barsOf(BREAK_UP, OPEN_S - 3600), levels: LEVELS }));
    assert.deepEqual([premarket.HOD.v, premarket.LOD.v], [150, 50], 'no regular bar yet: the record\u2019s values');
  });
  await t.test('daily charts and clean view draw none', () => {
    for (const over of [{ tf: 'D', tfSec: 86400, intraday: false }, { clean: true }]) {
      const input = inputOf(chart({ bars: barsOf(BREAK_UP), levels: LEVELS, ...over }));
      assert.deepEqual(keyLevels.build(input).tags, []);
      assert.deepEqual(input.lines, []);
    }
  });
});

test('an older bar edited in place under a new bars version redraws the lines', () => {
  const c = chart({ bars: barsOf(BREAK_UP), levels: LEVELS });
  const memo = createInputMemo();
  const frame = () => {
    const input = inputOf(c, memo);
    c.overlays.activate(input);
    c.overlays.update(input, 'under');
    const e = c.overlays.entries[0];
    return { changed: e.changed, tags: Object.fromEntries(e.view.tags.map((x) => [x.code, x])) };
  };
  assert.equal(frame().tags.PDH.faded, true);
  assert.equal(frame().changed, false, 'the same bars: the view is kept');
  // The resync's history says the fourth bar closed below the level and went higher.
  c.bars[3] = { ...c.bars[3], c: 100.3, h: 102 };
  c.barsVersion++;
  const after = frame();
  assert.equal(after.changed, true);
  assert.equal(after.tags.PDH.faded, false);
  assert.equal(after.tags.HOD.v, 102);
});

test('the key-level lines are drawn again when a line moves, appears or fades, not for each tick', () => {
  const c = chart({ bars: barsOf(BREAK_UP.slice(0, 4)), levels: { ...LEVELS } });
  const memo = createInputMemo();
  const last = c.bars.length - 1;
  // Each step changes the chart as a tick or an answer does; changed: the lines' view is rebuilt.
  const steps = [
    ['the first frame', () => {}, true],
    ['a tick inside the day\u2019s range', () => { c.bars[last].c = 100.7; c.newestVersion++; }, false],
    ['the levels asked again, the same values', () => { c.levels = { ...LEVELS }; }, false],
    ['a tick makes a new high of day', () => { c.bars[last].h = 101.5; c.newestVersion++; }, true],
    ['another tick inside it', () => { c.bars[last].c = 100.6; c.newestVersion++; }, false],
    ['the prior day\u2019s high corrected', () => { c.levels = { ...LEVELS, pdh: 100.25 }; }, true],
    ['a second close above the prior day\u2019s high breaks it', () => {
      c.bars.push({ t: c.bars[last].t + 300, o: 100.6, h: 100.9, l: 100.5, c: 100.8, v: 100 });
      c.newestVersion++;
    }, true],
    ['a tick takes the newest close back under it, inside the day\u2019s range: the break is undone', () => {
      const newest = c.bars[c.bars.length - 1];
      newest.c = 100.2;
      newest.l = 100.2;
      c.newestVersion++;
    }, true],
    ['the prior day\u2019s high and low switched off', () => { c.show = { ...c.show, pd: false, pdl: false }; }, true],
  ];
  for (const [name, change, changed] of steps) {
    change();
    const input = inputOf(c, memo);
    c.overlays.activate(input);
    c.overlays.update(input, 'under');
    const e = c.overlays.entries[0];
    assert.equal(e.changed, changed, name);
    assert.deepEqual(e.view, keyLevels.build(inputOf(chart({ bars: c.bars, levels: c.levels, show: c.show }))), name);
  }
});

test('the VWAP line breaks where a bar has no value and where the New York date changes', async (t) => {
  const day2 = at('2025-07-17T09:30:00-04:00');
  const bars = [OPEN_S, OPEN_S + 300, OPEN_S + 600, day2, day2 + 300, day2 + 600].map((tt) => ({ t: tt }));
  const x = (i) => i * 10;
  const y = (v) => v;
  const cases = [
    { name: 'one day, no gap', v: [1, 2, 3, NaN, NaN, NaN], want: [[0, 1, 10, 2, 20, 3]] },
    { name: 'a gap in the day', v: [1, NaN, 3, NaN, NaN, NaN], want: [[0, 1], [20, 3]] },
    { name: 'two days', v: [1, 2, 3, 4, 5, 6], want: [[0, 1, 10, 2, 20, 3], [30, 4, 40, 5, 50, 6]] },
    { name: 'the visible part only', v: [1, 2, 3, 4, 5, 6], from: 1, to: 4, want: [[10, 2, 20, 3], [30, 4, 40, 5]] },
  ];
  for (const c of cases) {
    await t.test(c.name, () => assert.deepEqual(vwapRuns(c.v, bars, c.from ?? 0, c.to ?? 5, x, y), c.want));
  }
});

test('VWAP marks of the visible bars: under the low for a reclaim, over the high when lost', () => {
  const bars = [{ h: 10, l: 5 }, { h: 20, l: 15 }, { h: 30, l: 25 }];
  const marks = [{ k: 0, up: true }, { k: 1, up: true }, { k: 2, up: false }];
  // y grows downward with the price falling: y = 100 - p.
  const got = markView(marks, bars, 1, 2, (i) => i * 10, (p) => 100 - p);
  assert.deepEqual(got, [
    { x: 10, apex: 92, base: 98, text: 100, up: true },
    { x: 20, apex: 63, base: 57, text: 55, up: false },
  ]);
});

test('the VWAP line and marks of a chart', async (t) => {
  // Five closes under the VWAP, then the newest bar closes back above it: a reclaim on the newest.
  const RECLAIM = [100, 99, 99, 99, 99, 99, 101];
  await t.test('the line runs through every bar in view; the newest piece joins it', () => {
    const input = inputOf(chart({ bars: barsOf(RECLAIM) }));
    const n = RECLAIM.length;
    const xs = vwapLine.build(input).runs.flatMap((run) => run.filter((_, k) => k % 2 === 0));
    assert.deepEqual(xs, Array.from({ length: n - 1 }, (_, i) => input.coords.xOfIdx(i)));
    const [piece] = vwapNewest.build(input).runs;
    assert.deepEqual([piece[0], piece[2]], [input.coords.xOfIdx(n - 2), input.coords.xOfIdx(n - 1)]);
  });
  await t.test('the newest bar opening a new day starts a new stroke', () => {
    const bars = [...barsOf([100, 101]), ...barsOf([105], at('2025-07-17T09:30:00-04:00'))];
    assert.deepEqual(vwapNewest.build(inputOf(chart({ bars }))).runs, []);
  });
  await t.test('clean view shows neither line nor marks; the marks also need their own flag', () => {
    const cases = [
      [{}, [true, true]],
      [{ clean: true }, [false, false]],
      [{ show: { ...defaultShow(), svp: false, vol: false, vwx: false } }, [true, false]],
    ];
    for (const [over, want] of cases) {
      const input = inputOf(chart({ bars: barsOf(RECLAIM), ...over }));
      assert.deepEqual([vwapLine.active(input), vwapMarks.active(input)], want, JSON.stringify(over));
    }
  });
  await t.test('a mark on the newest bar follows a tick that moves its low', () => {
    // The newest bar's low starts inside the range, so the tick moves neither the scale nor the VWAP's side.
    const bars = barsOf(RECLAIM);
    bars[bars.length - 1] = { ...bars[bars.length - 1], o: 100.5, l: 100.25 };
    const c = chart({ bars });
    const memo = createInputMemo();
    const marksView = () => {
      const input = inputOf(c, memo);
      c.overlays.activate(input);
      c.overlays.update(input, 'under');
      return c.overlays.entries.find((e) => e.overlay === vwapMarks).view;
    };
    assert.equal(marksView().marks.length, 1);
    c.bars[c.bars.length - 1].l = 99.5;
    c.newestVersion++;
    assert.deepEqual(marksView(), vwapMarks.build(inputOf(chart({ bars: c.bars }))));
  });
});

// Long seeded run of ticks and new bars over two days, with extended hours.
function* ticks(seed, count) {
  let s = seed;
  const rand = () => {
    s = (s * 1103515245 + 12345) % 2147483648;
    return s / 2147483648;
  };
  let t = at('2025-07-16T08:00:00-04:00');
  let p = 100;
  for (let k = 0; k < count; k++) {
    t += rand() < 0.3 ? 300 : rand() < 0.02 ? 16 * 3600 : 0;
    p += (rand() - 0.5) * 0.6;
    yield { t: t - (t % 300), p, size: Math.floor(rand() * 5) };
  }
}

test('a tick moves VWAP, trend and level state from the newest bar, equal to working them out again', () => {
  const c = chart({ levels: { pdh: 100.4, pdl: 99.6, pc: 100, onh: 100.8, onl: 99.2, orh: 100.3, orl: 99.7 } });
  c.show.trend = true;
  const memo = createInputMemo();
  for (const { t, p, size } of ticks(7, 3000)) {
    const last = c.bars[c.bars.length - 1];
    if (!last || last.t !== t) c.bars.push({ t, o: p, h: p, l: p, c: p, v: size });
    else Object.assign(last, { h: Math.max(last.h, p), l: Math.min(last.l, p), c: p, v: last.v + size });
    c.newestVersion++;
    const input = inputOf(c, memo);
    const fresh = { bars: c.bars, version: -1, intraday: true, levels: c.levels };
    const n = c.bars.length;
    const vwap = vwapSeries(input);
    const full = createVwapEngine().update(c.bars, fresh);
    assert.deepEqual([vwap.v[n - 1], vwap.marks.length], [full.v[n - 1], full.marks.length], `vwap at ${n}`);
    assert.equal(input.trend, trendSeries(input));
    assert.deepEqual([input.trend.fast[n - 1], input.trend.slow[n - 1]],
      (({ fast, slow }) => [fast[n - 1], slow[n - 1]])(createTrendEngine().update(c.bars, fresh)), `trend at ${n}`);
    assert.deepEqual(levelState(input), createLevelEngine().update(c.bars, fresh), `levels at ${n}`);
  }
  // The last state in full, through the readers outside the frame.
  const fresh = { version: -1, intraday: true, levels: c.levels };
  assert.deepEqual(chartVwap(c), createVwapEngine().update(c.bars, fresh).v);
  assert.deepEqual(chartTodayRange(c), createLevelEngine().update(c.bars, fresh).range);
});

// The live path as the page takes it: a price inside the day's range moves no line and no scale,
// so only the newest bar tells the next frame that anything changed.
test('a tick inside the range reaches the next frame\u2019s newest candle and today\u2019s range', () => {
  const c = chart({
    bars: barsOf(BREAK_UP.slice(0, 4)), levels: { ...LEVELS }, cmpBars: new Map(), lastTickAt: new Map(),
    feedDown: new Map(), loaded: true, schedule() {}, showMsg() {},
  });
  c.show.eth = true;
  const memo = createInputMemo();
  const before = inputOf(c, memo);
  const last = c.bars.length - 1;
  const k = before.visible.count - 1;
  assert.equal(before.visible.c[k], 100.8);
  const env = { now: () => NOW_MS, perfNow: () => 0, setTimeout: () => 1, restartFeed: () => {} };
  onTick(c, { symbol: 'ES', t: (c.bars[last].t + 100) * 1000, price: 100.3, size: 2, side: 0 }, env);
  onTick(c, { symbol: 'ES', t: (c.bars[last].t + 110) * 1000, price: 101.1, size: 1, side: 0 }, env);
  const after = inputOf(c, memo);
  assert.deepEqual([after.visible.c[k], after.visible.h[k], after.visible.v[k]], [101.1, 101.1, 103]);
  assert.deepEqual(levelState(after).range, { hod: 101.1, lod: 99.75 });
});

test('trend candles get the trend series only while they are on and clean view is off; the readers outside the frame', () => {
  const bars = barsOf(BREAK_UP);
  const cases = [
    { show: { trend: true }, want: true },
    { show: { trend: false }, want: false },
    { show: { trend: true }, clean: true, want: false },
    { show: { trend: true }, tf: 'D', tfSec: 86400, intraday: false, want: true },
  ];
  for (const c of cases) {
    const ch = chart({ bars, ...c, show: { ...defaultShow(), ...c.show } });
    assert.equal(inputOf(ch).trend !== null, c.want, JSON.stringify(c));
  }
  const ch = chart({ bars, levels: { open: 100, em: 2 } });
  // High 101.15 is 1.15 above the open: 58% of the expected move, upward.
  assert.deepEqual(chartEmUsed(ch), { pct: 58, up: true });
  assert.equal(chartEmUsed({ ...ch, levels: { open: 100, em: 0 } }), null);
});
