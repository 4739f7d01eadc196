// The delta pane and big-trade bubbles as views of the frame: columns, CVD line and readout from a
// tick sequence, the note without trades, bubbles placed and hit on an index chart.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createTradeFlow } from '../../src/analysis/trade-flow.js';
import { chartEnv } from '../../src/chart/chart-env.js';
import { createInputMemo, frameInput } from '../../src/chart/frame-input.js';
import { OVER, POINTER, UNDER } from '../../src/chart/overlay.js';
import { bigTrades } from '../../src/chart/overlays/big-trades.js';
import { deltaPane, deltaReadout } from '../../src/chart/overlays/delta.js';
import { palette } from '../../src/chart/palette.js';
import { defaultShow } from '../../src/core/show-flags.js';
import { widgetStub } from './support/widget.js';

const NOW_MS = Date.parse('2025-07-16T10:40:00-04:00');
const T_NEWEST = Date.parse('2025-07-16T10:35:00-04:00') / 1000;

// 40 five-minute bars up to 10:35, each 99 to 102.
const bars = () => Array.from({ length: 40 }, (_, k) => ({ t: T_NEWEST - 300 * (39 - k), o: 100, c: 101, h: 102, l: 99, v: 10 }));

function chart(sym, overlays) {
  return widgetStub(overlays, { sym, show: { ...defaultShow(), svp: false, vol: false, big: true, delta: true }, bars: bars() });
}

function withFlow(ticks, fn) {
  const flow = createTradeFlow();
  for (const t of ticks) flow.onTick(t);
  chartEnv.flow = flow;
  try {
    return fn(flow);
  } finally {
    chartEnv.flow = null;
  }
}

const trade = (barK, s, side, price = 100.5, symbol = 'ES') =>
  ({ symbol, t: (T_NEWEST - 300 * (39 - barK) + 10) * 1000, price, size: s, side });

function frame(c, hover = null) {
  c.hover = hover;
  const input = frameInput(c, createInputMemo(), { W: 800, H: 500, dpr: 1 }, { nowMs: NOW_MS, nowPerf: 0 });
  c.overlays.update(input, UNDER);
  c.overlays.update(input, OVER);
  c.overlays.update(input, POINTER);
  const views = Object.fromEntries(c.overlays.entries.map((e) => [e.overlay.name, e.view]));
  return { input, views };
}

test('the delta pane from a tick sequence', () => {
  // Bar 36 buys and sells that cancel, bar 37 +50, bar 38 −20, bar 39 without trades.
  withFlow([trade(36, 5, 1), trade(36, 5, -1), trade(37, 50, 1), trade(38, 20, -1)], () => {
    const c = chart('ES', [deltaPane, deltaReadout]);
    const { input, views } = frame(c);
    const { top, height } = input.panes.delta;
    const v = views.delta;
    const half = height / 2 - 3;
    const mid = top + height / 2;
    // Up columns: the cancelling bar 1 px, bar 37 the full half; one down column for bar 38.
    assert.deepEqual([v.up[3], v.up[7]], [1, half]);
    assert.equal(v.up[5], mid - half);
    assert.deepEqual([v.down[1], v.down[3]], [mid, Math.max(1, (20 / 50) * half)]);
    // The CVD starts with bar 36 (0), rises to 50 and falls to 30, carried flat by bar 39: one run
    // of four points, 50 at the top and 0 at the bottom of the pane less 3 px.
    assert.equal(v.cvd.length, 1);
    assert.deepEqual(v.cvd[0].filter((_, k) => k % 2 === 1).map((y) => Math.round(y - top)),
      [height - 3, 3, Math.round(3 + (20 / 50) * (height - 6)), Math.round(3 + (20 / 50) * (height - 6))]);
    // The readout: the last visible bar without a pointer; the bar under the pointer with one.
    assert.deepEqual(views['delta readout'].items.map(([text]) => text), ['\u0394', '\u2014', 'CVD', '+30']);
    const under = frame(c, { px: input.coords.xOfIdx(37), py: 100 }).views['delta readout'];
    assert.deepEqual(under.items.map(([text]) => text), ['\u0394', '+50', 'CVD', '+50']);
  });
});

test('the delta readout: which bar it reads, and the colour of its delta', async (t) => {
  // Bar 37 +50, bar 38 −20, bar 39 without trades. Under node the palette is not read from the page.
  Object.assign(palette, { up: 'up', down: 'down', muted: 'muted' });
  const cases = [
    { name: 'no pointer: the last bar in view', hover: () => null, want: [['\u2014', 'muted'], '+30'] },
    { name: 'over a bar with more sells: its delta in the down colour', hover: (x) => x(38), want: [['\u221220', 'down'], '+30'] },
    { name: 'over a bar with more buys: in the up colour', hover: (x) => x(37), want: [['+50', 'up'], '+50'] },
    { name: 'right of the newest bar: the newest bar', hover: (x, G) => x(39) + 3 * G.slotW, want: [['\u2014', 'muted'], '+30'] },
    { name: 'left of the plot: the last bar in view', hover: () => 4, want: [['\u2014', 'muted'], '+30'] },
  ];
  const read = withFlow([trade(37, 50, 1), trade(38, 20, -1)], () => {
    const c = chart('ES', [deltaPane, deltaReadout]);
    const { input } = frame(c);
    return cases.map((k) => {
      const px = k.hover((i) => input.coords.xOfIdx(i), input.G);
      const { items } = frame(c, px === null ? null : { px, py: 100 }).views['delta readout'];
      return [items[1], items[3][0]];
    });
  });
  for (const [i, k] of cases.entries()) await t.test(k.name, () => assert.deepEqual(read[i], k.want));
});

test('the CVD line', async (t) => {
  // Bars from 7:20 to 10:35: 9:30 (bar 26) starts the regular session's own CVD.
  const runsOf = (ticks) => withFlow(ticks, () => {
    const { input, views } = frame(chart('ES', [deltaPane]));
    const { top } = input.panes.delta;
    return views.delta.cvd.map((run) => run.filter((_, k) => k % 2 === 1).map((y) => Math.round(y - top)));
  });
  await t.test('breaks where the session starts without trades and resumes at its first trade', () => {
    const runs = runsOf([trade(5, 10, 1), trade(36, 5, 1)]);
    assert.deepEqual(runs.map((r) => r.length), [21, 4], 'bars 5 to 25, then 36 to 39');
  });
  await t.test('a flat CVD sits at the top of the pane', () => {
    assert.deepEqual(runsOf([trade(38, 7, 1)]), [[3, 3]]);
  });
});

test('the delta pane shows on intraday charts only', () => {
  withFlow([trade(37, 50, 1)], () => {
    const c = chart('ES', [deltaPane, deltaReadout]);
    Object.assign(c, { tf: 'D', tfSec: 86400, intraday: false });
    const { views } = frame(c);
    assert.deepEqual([views.delta, views['delta readout']], [null, null]);
  });
});

test('an SPX chart reads ES: the note before trades, then its readout names ES', () => {
  withFlow([], (flow) => {
    const c = chart('SPX', [deltaPane, deltaReadout]);
    let views = frame(c).views;
    assert.equal(views.delta.note, '\u0394 builds from ES trades while the app runs');
    assert.equal(views['delta readout'].items, null);
    flow.onTick(trade(39, 12000, -1));
    views = frame(c).views;
    assert.deepEqual(views['delta readout'].items.map(([text]) => text), ['\u0394', '\u221212.0K', 'CVD', '\u221212.0K', 'ES']);
  });
});

test('bubbles on an index chart sit at the noted index price, held in the candle, and answer the pointer', () => {
  const ticks = [
    { symbol: 'SPX', t: (T_NEWEST - 300 * 3 + 1) * 1000, price: 101.5, size: 0, side: 0 },
    trade(36, 60, 1, 6300),
    { symbol: 'SPX', t: (T_NEWEST - 300 * 2 + 1) * 1000, price: 150, size: 0, side: 0 },
    trade(37, 120, -1, 6301),
  ];
  withFlow(ticks, () => {
    const c = chart('SPX', [bigTrades]);
    const { input, views } = frame(c);
    const b = views['big trades'].bubbles;
    // Largest first: the sell at 150 held to the candle's high 102, then the buy at 101.5.
    assert.deepEqual(b.map((x) => [x.rec.s, x.x, x.y]),
      [[120, input.coords.xOfIdx(37), input.coords.y(102)], [60, input.coords.xOfIdx(36), input.coords.y(101.5)]]);
    assert.equal(b[0].r, Math.min(14, 4 + 0.9 * 10));
    assert.equal(b[1].r, Math.sqrt(0.5) * Math.min(14, 4 + 0.9 * 10));
    const hit = bigTrades.hit(views['big trades'], b[1].x + b[1].r + 2, b[1].y);
    assert.equal(hit.text, 'Buy 60 ES @ 6300.00 \u00b7 10:20:10');
    assert.equal(bigTrades.hit(views['big trades'], b[1].x + b[1].r + 4, b[1].y), null);
  });
});
