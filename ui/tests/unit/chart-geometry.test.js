import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  clampRight, frameGeometry, gridPrices, gridStep, idxOfT, idxOfX, keptRight, labelStride, paneLayout, priceOfY,
  priceRange, roundStep, scriptPaneScale, tOfIdx, visibleRange, xOfIdx, yOfPrice,
} from '../../src/chart/geometry.js';
import { countdownText } from '../../src/chart/countdown.js';

// Times are written with their New York offset: -04:00 in daylight time, -05:00 otherwise.
const at = (iso) => Date.parse(iso) / 1000;
const bar = (t, o, h, l, c, v = 0) => ({ t, o, h, l, c, v });
const flat = (t, p) => bar(t, p, p, p, p);

// A 5-minute chart: Friday 15:50 and 15:55, then Monday 9:30 and 9:35.
const weekend = [
  flat(at('2025-07-11T15:50:00-04:00'), 1),
  flat(at('2025-07-11T15:55:00-04:00'), 1),
  flat(at('2025-07-14T09:30:00-04:00'), 1),
  flat(at('2025-07-14T09:35:00-04:00'), 1),
];

test('time to index across gaps and beyond the bars', async (t) => {
  const cases = [
    { name: 'no bars', bars: [], t: at('2025-07-14T10:00:00-04:00'), idx: 0 },
    { name: 'a bar start is its index', bars: weekend, t: weekend[2].t, idx: 2 },
    { name: 'Friday and Monday sit in adjacent slots', bars: weekend, t: weekend[1].t, idx: 1 },
    { name: 'Saturday lands at the end of the Friday slot', bars: weekend, t: at('2025-07-12T12:00:00-04:00'), idx: 1.999 },
    { name: 'inside a bar, proportionally', bars: weekend, t: weekend[2].t + 150, idx: 2.5 },
    { name: 'future times get a slot per timeframe', bars: weekend, t: weekend[3].t + 1800, idx: 9 },
    { name: 'before the oldest bar, negative', bars: weekend, t: weekend[0].t - 600, idx: -2 },
  ];
  for (const c of cases) {
    await t.test(c.name, () => assert.ok(Math.abs(idxOfT(c.bars, 300, c.t) - c.idx) < 1e-9, `${idxOfT(c.bars, 300, c.t)}`));
  }
});

test('index to time inverts time to index outside gaps', () => {
  assert.equal(tOfIdx([], 300, 3), 0);
  // Whole indices, the newest bar's included, are the bars' starts.
  weekend.forEach((b, i) => assert.equal(tOfIdx(weekend, 300, i), b.t));
  const span = [];
  for (let s = weekend[0].t; s < weekend[3].t + 900; s += 37) {
    if (s >= weekend[1].t + 300 && s < weekend[2].t) continue;   // the weekend gap
    span.push(s);
  }
  span.push(weekend[0].t - 600);
  for (const s of span) assert.ok(Math.abs(tOfIdx(weekend, 300, idxOfT(weekend, 300, s)) - s) < 1e-6, `t ${s}`);
  // A position inside a gap's slot stays inside the slot's bar, short of the next bar.
  assert.ok(tOfIdx(weekend, 300, 1.9995) < weekend[2].t);
});

test('pixels and prices map both ways through the frame geometry', () => {
  const G = { anchor: 500, slotW: 10, lo: 100, hi: 200, ch: 400 };
  const n = 50;
  assert.equal(xOfIdx(G, n, 0, 49), 500);
  assert.equal(xOfIdx(G, n, 3, 49), 530);
  assert.equal(xOfIdx(G, n, -2.5, 49), 475);
  assert.equal(idxOfX(G, n, 3, 530), 49);
  assert.equal(yOfPrice(G, 200), 30);
  assert.equal(yOfPrice(G, 100), 430);
  assert.equal(priceOfY(G, 230), 150);
});

test('pane layout', async (t) => {
  const cases = [
    { name: 'main pane only', panes: {}, ch: 546, hv: 0 },
    { name: 'volume', panes: { volume: true }, ch: 546 - 87 - 10, hv: 87 },
    { name: 'volume, delta and script', panes: { volume: true, delta: true, script: true }, ch: 546 - (87 + 10) - (66 + 10) - (120 + 10), hv: 87 },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const l = paneLayout(1000, 600, c.panes);
      assert.equal(l.cw, 926);
      assert.equal(l.ch, c.ch);
      assert.equal(l.hv, c.hv);
    });
  }
  const all = paneLayout(1000, 600, { volume: true, delta: true, script: true });
  assert.equal(all.volTop, 30 + all.ch + 10);
  assert.equal(all.deltaTop, all.volTop + all.hv + 10);
  assert.equal(all.scriptTop, all.deltaTop + all.hd + 10);
});

const series = (n, from = 100) => Array.from({ length: n }, (_, i) => bar(1e9 + 60 * i, from + i, from + i + 1, from + i - 1, from + i));

test('scroll limits and the bars in view at the zoom extremes', async (t) => {
  // W 1000: plot 926 wide, anchor 78 px left of its right edge.
  const cases = [
    { name: 'live edge, narrowest slots', n: 2000, slotW: 1.5, right: 0, expRight: 0, iFrom: 2000 - 1 - 566, iTo: 1999 },
    { name: 'live edge, widest slots', n: 2000, slotW: 40, right: 0, expRight: 0, iFrom: 1999 - 22, iTo: 1999 },
    { name: 'into the past stops with bar 1 at the anchor', n: 2000, slotW: 7, right: 5000, expRight: 1998, iFrom: 0, iTo: 13 },
    { name: 'forward stops at 80% of the room left of the anchor', n: 2000, slotW: 8, right: -500, expRight: -84.8, iFrom: 1999 + 84.8 - 106 | 0, iTo: 1999 },
    { name: 'one bar is held one slot left of the anchor', n: 1, slotW: 7, right: 0, expRight: -1, iFrom: 0, iTo: 0 },
    { name: 'few bars scrolled into the future', n: 3, slotW: 7, right: -50, expRight: -50, iFrom: 0, iTo: 2 },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const { G, right } = frameGeometry({ W: 1000, H: 600, bars: series(c.n), slotW: c.slotW, right: c.right });
      assert.ok(Math.abs(right - c.expRight) < 1e-9, `right ${right}`);
      assert.equal(G.iFrom, c.iFrom);
      assert.equal(G.iTo, c.iTo);
      assert.equal(G.anchor, 8 + 926 - 78);
    });
  }
  // A plot narrower than the free room: the lower bound wins.
  assert.ok(clampRight(0, 10, 50, 78, 7) > 0);
  const r = visibleRange(10, clampRight(0, 10, 50, 78, 7), 50, 78, 7);
  assert.ok(r.iFrom >= 0 && r.iTo <= 9);
});

test('a plot narrower than the free room scrolls back only while it is that narrow', async (t) => {
  // W 120: plot 46 wide, 78 of free room right of the anchor.
  const cases = [
    { name: 'at the live edge', right: 0, kept: 0 },
    { name: 'pulled into the future', right: -3, kept: -3 },
    { name: 'scrolled past bar 1', right: 500, kept: 98 },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const { G, right, kept } = frameGeometry({ W: 120, H: 400, bars: series(100), slotW: 7, right: c.right });
      assert.ok(right > 0, `this frame is scrolled back: ${right}`);
      assert.ok(G.iFrom <= G.iTo + 1 && G.iTo <= 99);
      assert.equal(kept, c.kept);
    });
  }
  // Wide, the clamp is kept as it is used.
  for (const r of [0, -3, -500, 500]) assert.equal(keptRight(r, 100, 926, 78, 7), clampRight(r, 100, 926, 78, 7));
  // A box narrower than the price axis: nothing in view, and nothing out of range.
  const { G } = frameGeometry({ W: 40, H: 400, bars: series(100), slotW: 7, right: 0 });
  assert.equal(G.iFrom, G.iTo + 1);
  assert.ok(G.iTo <= 99);
});

test('automatic and manual price range', async (t) => {
  const lvl = (...vs) => vs.map((v) => ({ v }));
  const tenWide = [bar(0, 101, 110, 100, 105), bar(60, 105, 108, 102, 104)];
  const cases = [
    { name: 'one bar', bars: [bar(0, 10, 12, 8, 11)], lo: 8 - 0.24, hi: 12 + 0.24 },
    { name: 'flat bars: the price plus and minus one', bars: [flat(0, 50), flat(60, 50)], lo: 49, hi: 51 },
    { name: 'flat bars at zero', bars: [flat(0, 0), flat(60, 0)], lo: -1, hi: 1 },
    { name: 'flat bars: a line within 0.6 of a thousandth of the price is taken in', bars: [flat(0, 5000), flat(60, 5000)], lines: lvl(5002.9), lo: 5000 - 0.174, hi: 5002.9 + 0.174 },
    { name: 'a line 0.5 spans out is taken in', bars: tenWide, lines: lvl(115), lo: 100 - 0.9, hi: 115 + 0.9 },
    { name: 'a line 0.7 spans out is not', bars: tenWide, lines: lvl(117), lo: 100 - 0.6, hi: 110 + 0.6 },
    { name: 'a line near a taken line is taken too', bars: tenWide, lines: lvl(115, 119), lo: 100 - 1.14, hi: 119 + 1.14 },
    { name: 'the order of the list decides', bars: tenWide, lines: lvl(119, 115), lo: 100 - 0.9, hi: 115 + 0.9 },
    { name: 'below the bars', bars: tenWide, lines: lvl(95), lo: 95 - 0.9, hi: 110 + 0.9 },
    { name: 'a manual range replaces everything', bars: tenWide, lines: lvl(115), yManual: { lo: 1, hi: 2 }, lo: 1, hi: 2 },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const r = priceRange(c.bars, 0, c.bars.length - 1, c.lines ?? [], c.yManual ?? null);
      assert.ok(Math.abs(r.lo - c.lo) < 1e-9 && Math.abs(r.hi - c.hi) < 1e-9, `${r.lo}..${r.hi}`);
    });
  }
  // An empty range in view falls back to the newest bar.
  assert.deepEqual(priceRange(tenWide, 5, 4, [], null), { lo: 102 - 0.36, hi: 108 + 0.36 });
  // Only the bars in view count.
  const r = priceRange([bar(0, 1, 1000, 1, 1), ...tenWide], 1, 2, [], null);
  assert.ok(r.hi < 111);
});

test('price grid step and label decimals', async (t) => {
  const cases = [
    { name: 'step 2.5, one decimal', lo: 5000, hi: 5020, ch: 400, step: 2.5, decimals: 1, has: '5002.5' },
    { name: 'step 0.25, two decimals', lo: 10, hi: 12, ch: 400, step: 0.25, decimals: 2, has: '10.75' },
    { name: 'step 5, none', lo: 5000, hi: 5040, ch: 400, step: 5, decimals: 0, has: '5005' },
    { name: 'at least three lines on a short pane', lo: 0, hi: 30, ch: 60, step: 10, decimals: 0, has: '20' },
    { name: 'step 0.5, one decimal', lo: 1, hi: 5, ch: 400, step: 0.5, decimals: 1, has: '4.5' },
    // A price axis dragged to a few cents: labels never carry more than two decimals.
    { name: 'step 0.005, still two decimals', lo: 100, hi: 100.03, ch: 400, step: 0.005, decimals: 2, has: '100.01' },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const g = gridStep(c.lo, c.hi, c.ch);
      assert.ok(Math.abs(g.step - c.step) < 1e-12, `step ${g.step}`);
      assert.equal(g.decimals, c.decimals);
      const labels = gridPrices(c.lo, c.hi, g.step).map((p) => p.toFixed(g.decimals));
      assert.ok(labels.includes(c.has), labels.join(' '));
      assert.ok(gridPrices(c.lo, c.hi, g.step).every((p) => p >= c.lo && p <= c.hi));
    });
  }
  // The price axis dragged until its range is two units of the last place wide: the step's
  // multiples near 5000 are then no longer whole numbers apart, and no line can be placed.
  await t.test('a range narrower than the prices can tell apart has no grid lines', () => {
    const hi = 5000 + 2 * 2 ** -40;
    const g = gridStep(5000, hi, 400);
    assert.ok(g.step > 0);
    assert.deepEqual(gridPrices(5000, hi, g.step), []);
  });
});

test('round-number step, label stride', () => {
  assert.equal(roundStep(100, 109), 1);
  assert.equal(roundStep(100, 140), 5);
  assert.equal(roundStep(100, 150), 5, 'a span of exactly ten steps takes that step');
  assert.equal(roundStep(5000, 5240), 25);
  assert.equal(roundStep(0, 1e6), 1000);
  assert.equal(labelStride(7), 12);
  assert.equal(labelStride(40), 2);
  assert.equal(labelStride(100), 1);
});

// Steps of 1000 closer than a pixel would be drawn as a solid block, and a wild price (a 1e18
// print) would ask for 1e15 lines: such ranges take tenfold steps.
test('round-number lines on a range too wide for steps of 1000', async (t) => {
  const cases = [
    ['steps of 1000 a pixel or more apart stay', 0, 3e5, 400, 1000],
    ['a million wide on 400 px takes steps of 10,000', 0, 1e6, 400, 10000],
    ['a wild print of 1e18', 5000, 1e18, 400, 1e16],
  ];
  for (const [name, lo, hi, h, want] of cases) {
    await t.test(name, () => {
      const step = roundStep(lo, hi, h);
      assert.equal(step, want);
      const lines = gridPrices(lo, hi, step);
      assert.ok(lines.length > 0 && lines.length <= h, `${lines.length} lines`);
    });
  }
  await t.test('a range that overflowed to infinity has no lines', () => {
    assert.deepEqual(gridPrices(5000, Infinity, roundStep(5000, Infinity, 400)), []);
  });
});

test('script pane scale', () => {
  const r = { plots: [{ data: [NaN, 1, 5, 100] }], hlines: [{ v: 0 }] };
  assert.deepEqual(scriptPaneScale(r, 0, 2), { lo: -0.5, hi: 5.5 });
  assert.deepEqual(scriptPaneScale({ plots: [{ data: [7, 7] }], hlines: [] }, 0, 1), { lo: 6, hi: 8 });
  assert.equal(scriptPaneScale({ plots: [{ data: [NaN, undefined] }], hlines: [] }, 0, 1), null);
  // A division by zero on one bar leaves the scale to the values that can be drawn.
  const infinite = { plots: [{ data: [1, Infinity, 5, -Infinity] }], hlines: [{ v: 3 }, { v: -Infinity }] };
  assert.deepEqual(scriptPaneScale(infinite, 0, 3), { lo: 0.6, hi: 5.4 });
  assert.equal(scriptPaneScale({ plots: [{ data: [Infinity] }], hlines: [] }, 0, 0), null);
});

test('bar countdown', async (t) => {
  const base = { awake: true, comparing: false, replaying: false };
  const cases = [
    { name: '5-minute bar at 10:07:30', tf: 300, newest: '2025-07-16T10:05:00-04:00', now: '2025-07-16T10:07:30-04:00', text: '2:30' },
    { name: 'hour bars start on the hour', tf: 3600, newest: '2025-07-16T10:00:00-04:00', now: '2025-07-16T10:15:00-04:00', text: '45:00' },
    { name: 'a fraction of a second rounds up', tf: 60, newest: '2025-07-16T10:05:00-04:00', now: '2025-07-16T10:05:54.2-04:00', text: '0:06' },
    { name: 'hours when an hour or more is left', tf: 14400, newest: '2025-07-16T08:00:00-04:00', now: '2025-07-16T08:57:51-04:00', text: '3:02:09' },
    { name: 'ten seconds past the minute keep their two digits', tf: 300, newest: '2025-07-16T10:05:00-04:00', now: '2025-07-16T10:05:50-04:00', text: '4:10' },
    { name: '15-second bars count down', tf: 15, newest: '2025-07-16T10:05:00-04:00', now: '2025-07-16T10:05:04-04:00', text: '0:11' },
    { name: 'no countdown for one-second bars', tf: 1, newest: '2025-07-16T10:05:00-04:00', now: '2025-07-16T10:05:00.5-04:00', text: '' },
    { name: 'none for daily bars', tf: 86400, newest: '2025-07-16T00:00:00-04:00', now: '2025-07-16T10:00:00-04:00', text: '' },
    { name: 'none when the newest bar is from yesterday', tf: 300, newest: '2025-07-15T15:55:00-04:00', now: '2025-07-16T10:07:30-04:00', text: '' },
    { name: 'none while comparing', tf: 300, newest: '2025-07-16T10:05:00-04:00', now: '2025-07-16T10:07:30-04:00', text: '', over: { comparing: true } },
    { name: 'none in replay', tf: 300, newest: '2025-07-16T10:05:00-04:00', now: '2025-07-16T10:07:30-04:00', text: '', over: { replaying: true } },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      assert.equal(countdownText({ ...base, ...c.over, tfSec: c.tf, newestT: at(c.newest), nowS: at(c.now) }), c.text);
    });
  }
});

