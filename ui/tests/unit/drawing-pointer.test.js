import { test } from 'node:test';
import assert from 'node:assert/strict';
import { hitTest } from '../../src/drawings/hit-test.js';
import { snap } from '../../src/drawings/magnet.js';
import { screenPoints, toScreen } from '../../src/drawings/projection.js';
import {
  advancePending, chOff, dragTo, finishShape, followPointer, grab, isDrag, noteDrawing, startDrawing,
} from '../../src/drawings/shape-rules.js';
import { at, bar, coordsFor, near, run, weekend5 } from './support/drawing-coords.js';

const pt = (t, p) => ({ t, p });

// 1-minute bars: Friday 14:00-15:59, then Monday from 9:30; 1,000 in all, so 880 fit at the widest zoom.
const many = [...run(at('2025-07-11T14:00:00-04:00'), 120, 60), ...run(at('2025-07-14T09:30:00-04:00'), 880, 60)];
const N = many.length;
const zooms = [
  { name: 'zoomed out (1.5 px slots)', C: coordsFor(many, 60, { W: 1400, slotW: 1.5 }) },
  { name: 'default zoom', C: coordsFor(many, 60, { W: 1400 }) },
  { name: 'zoomed in (40 px slots)', C: coordsFor(many, 60, { W: 1400, slotW: 40 }) },
];
const tOf = (k) => many[k].t;

test('the magnet catches the bar under the pointer at every zoom', async (t) => {
  const k = N - 6;
  const b = many[k];
  for (const { name, C } of zooms) {
    const x = C.xOfIdx(k);
    const cases = [
      { name: '10 px above the high anchors at the high and the bar start', x, y: C.y(b.h) - 10,
        want: { t: b.t, p: b.h, snapped: true } },
      { name: '20 px above the high stays at the pointer', x, y: C.y(b.h) - 20, want: 'pointer' },
      { name: 'with the cursor tool it never acts', x, y: C.y(b.h), tool: 'cursor', want: 'pointer' },
      { name: 'switched off it never acts', x, y: C.y(b.h), magnet: false, want: 'pointer' },
      { name: 'past the newest bar there is no bar to catch', x: C.xOfIdx(N + 3), y: C.y(b.h), want: 'pointer' },
      { name: 'a hair left of the slot boundary takes this bar', x: x + C.G.slotW * 0.49, y: C.y(b.l) + 3,
        want: { t: b.t, p: b.l, snapped: true } },
      { name: 'a hair right of it takes the next bar', x: x + C.G.slotW * 0.51, y: C.y(many[k + 1].l) + 3,
        want: { t: many[k + 1].t, p: many[k + 1].l, snapped: true } },
    ];
    for (const c of cases) {
      await t.test(`${name}: ${c.name}`, () => {
        const got = snap(c.x, c.y, C, { magnet: c.magnet ?? true, tool: c.tool ?? 'trend' });
        const want = c.want === 'pointer' ? { t: C.tOfIdx(C.idxOfX(c.x)), p: C.pOfY(c.y) } : c.want;
        assert.deepEqual(got, want);
      });
    }
  }
  await t.test('a tie between two prices goes to the earlier of open, high, low, close', () => {
    const bars = [bar(1000, 10, 12, 7, 8), bar(1060, 9, 11, 7, 9)];
    // One px per price unit: y = 30 + (546 - p), exact.
    const C = coordsFor(bars, 60, { yManual: { lo: 0, hi: 546 } });
    // Halfway between the open (10) and the close (8): the open.
    assert.equal(snap(C.xOfIdx(0), C.y(9), C, { magnet: true, tool: 'rect' }).p, 10);
  });
  await t.test('a price is caught less than 14 px from the pointer, never at 14 px', () => {
    const bars = [bar(1000, 10, 40, 7, 8), bar(1060, 9, 11, 7, 9)];
    // One px per price unit, exact: the high (40) is 30 px above the open, so it is the nearest.
    const C = coordsFor(bars, 60, { yManual: { lo: 0, hi: 546 } });
    const x = C.xOfIdx(0);
    for (const [above, caught] of [[13.5, true], [14, false], [14.5, false]]) {
      const got = snap(x, C.y(40) - above, C, { magnet: true, tool: 'trend' });
      const want = caught ? { t: 1000, p: 40, snapped: true } : { t: C.tOfIdx(C.idxOfX(x)), p: 40 + above };
      assert.deepEqual(got, want, `${above} px above the high`);
    }
  });
});

// Drawings near the newest bars (in view at every zoom). Each hit case takes one with a pointer
// position made from its screen points s and the coordinates C; want: null (no hit), 'body' (the
// drawing, no point grabbed) or the index of the grabbed point.
const level = (k0, k1) => [pt(tOf(N - k0), 5000), pt(tOf(N - k1), 5000)];
const D = {
  trend: { type: 'trend', pts: level(20, 4) },
  extended: { type: 'trend', ext: { r: true }, pts: level(30, 10) },
  short: { type: 'trend', pts: level(6, 4) },
  dot: { type: 'trend', pts: level(6, 6) },
  ray: { type: 'ray', pts: level(8, 7) },
  rayLeft: { type: 'ray', pts: level(4, 8) },
  // Its origin 2,000 bars past the newest, right of the plot at every zoom.
  rayBeyond: { type: 'ray', pts: [pt(tOf(N - 1) + 2000 * 60, 5000), pt(tOf(N - 1) + 2001 * 60, 5000)] },
  hline: { type: 'hline', pts: [pt(tOf(N - 8), 5000)] },
  rect: { type: 'rect', pts: [pt(tOf(N - 9), 5004), pt(tOf(N - 8), 4996)] },
  long: { type: 'long', pts: [pt(tOf(N - 9), 5000), pt(tOf(N - 8), 5004), pt(tOf(N - 8), 4998)] },
  channel: { type: 'channel', pts: [pt(tOf(N - 14), 5000), pt(tOf(N - 4), 5002), pt(tOf(N - 9), 4990)] },
  channelUp: { type: 'channel', pts: [pt(tOf(N - 14), 5000), pt(tOf(N - 4), 5002), pt(tOf(N - 9), 5010)] },
  upright: { type: 'channel', pts: [pt(tOf(N - 9), 5000), pt(tOf(N - 9), 5010), pt(tOf(N - 9), 5005)] },
  note: { type: 'text', text: 'x', pts: [pt(tOf(N - 9), 5000)] },
  measured: { type: 'text', text: 'x', _w: 20, pts: [pt(tOf(N - 9), 5000)] },
};
const hitCases = [
  { name: 'trend: on the line between its points', d: D.trend, at: (s) => mid(s[0], s[1], 0.5), want: 'body' },
  { name: 'trend: 5 px off the line', d: D.trend, at: (s) => mid(s[0], s[1], 0.5, 5), want: 'body' },
  { name: 'trend: 6 px off the line', d: D.trend, at: (s) => mid(s[0], s[1], 0.5, -6), want: null },
  { name: 'trend extended right: beyond its end point', d: D.extended, at: (s) => ({ x: s[1].x + 30, y: s[1].y }), want: null },
  { name: 'trend extended right: between its points', d: D.extended, at: (s) => ({ x: s[1].x - 12, y: s[1].y + 4 }), want: 'body' },
  { name: 'trend: the end two bars from the start is the one grabbed on it', d: D.short, at: (s) => s[1], want: 1 },
  { name: 'trend: the start is grabbed on the start', d: D.short, at: (s) => s[0], want: 0 },
  { name: 'trend with both points on one spot: near it grabs the first', d: D.dot, at: (s) => ({ x: s[0].x + 7, y: s[0].y }), want: 0 },
  { name: 'trend with both points on one spot: 9 px away is off it', d: D.dot, at: (s) => ({ x: s[0].x, y: s[0].y - 9 }), want: null },
  { name: 'ray: on its way to the plot edge', d: D.ray, at: (s, C) => ({ x: 8 + C.cw - 3, y: s[0].y + 4 }), want: 'body' },
  { name: 'ray: not over the price axis', d: D.ray, at: (s, C) => ({ x: 8 + C.cw + 20, y: s[0].y }), want: null },
  { name: 'ray pointing left: not beyond its second point', d: D.rayLeft, at: (s) => ({ x: s[1].x - 20, y: s[1].y }), want: null },
  { name: 'ray starting right of the plot: not on the plot behind its origin', d: D.rayBeyond,
    at: (s, C) => ({ x: 8 + C.cw - 3, y: s[0].y }), want: null },
  { name: 'horizontal line: anywhere across, within 6 px', d: D.hline, at: (s, C) => ({ x: 20, y: C.y(5000) - 5.9 }), want: 'body' },
  { name: 'horizontal line: on its point it is taken whole, no point is grabbed', d: D.hline, at: (s) => s[0], want: 'body' },
  { name: 'horizontal line: 6 px away', d: D.hline, at: (s, C) => ({ x: 20, y: C.y(5000) + 6 }), want: null },
  { name: 'rectangle one bar wide: the box is at least 34 px', d: D.rect,
    at: (s) => ({ x: Math.min(s[0].x, s[1].x) + 36, y: (s[0].y + s[1].y) / 2 }), want: 'body' },
  { name: 'rectangle: 4 px above its top is outside', d: D.rect,
    at: (s) => ({ x: Math.min(s[0].x, s[1].x) + 20, y: Math.min(s[0].y, s[1].y) - 4 }), want: null },
  { name: 'long: the stop is grabbed on the stop', d: D.long, at: (s) => s[2], want: 2 },
  { name: 'channel: inside the band', d: D.channel, at: (s) => mid(s[0], s[1], 0.3, 12), want: 'body' },
  { name: 'channel: 4 px beyond the base line, away from the band', d: D.channel, at: (s) => mid(s[0], s[1], 0.7, -4), want: 'body' },
  { name: 'channel: 6 px beyond the base line', d: D.channel, at: (s) => mid(s[0], s[1], 0.7, -6), want: null },
  { name: 'channel: right of its base', d: D.channel, at: (s) => ({ x: s[1].x + 10, y: s[1].y + 5 }), want: null },
  { name: 'channel with its width above the base: inside the band', d: D.channelUp, at: (s) => mid(s[0], s[1], 0.3, -12), want: 'body' },
  { name: 'channel: left of its base', d: D.channel, at: (s) => ({ x: s[0].x - 10, y: s[0].y + 5 }), want: null },
  { name: 'channel with a vertical base: only its points', d: D.upright, at: (s) => ({ x: s[0].x, y: s[0].y - 12 }), want: null },
  { name: 'note not drawn yet: 80 px wide', d: D.note, at: (s) => ({ x: s[0].x + 82, y: s[0].y }), want: 'body' },
  { name: 'note measured 20 px wide', d: D.measured, at: (s) => ({ x: s[0].x + 26, y: s[0].y }), want: null },
  { name: 'note: on its point there is no handle', d: D.note, at: (s) => ({ x: s[0].x, y: s[0].y - 14 }), want: 'body' },
];

// A point a share u of the way from a to b, moved dy px down.
function mid(a, b, u, dy = 0) {
  return { x: a.x + (b.x - a.x) * u, y: a.y + (b.y - a.y) * u + dy };
}

test('hit testing every drawing type and its points at every zoom', async (t) => {
  for (const { name, C } of zooms) {
    for (const c of hitCases) {
      await t.test(`${name}: ${c.name}`, () => {
        const d = { id: 1, color: '#93b8ff', ...c.d };
        const p = c.at(screenPoints(d, C), C);
        const hit = hitTest([d], p.x, p.y, C);
        if (c.want === null) assert.equal(hit, null);
        else assert.deepEqual(hit, c.want === 'body' ? { drawing: d } : { drawing: d, end: c.want });
      });
    }
  }
});

test('the drawing on top is found first', () => {
  const { C } = zooms[1];
  const box = (id) => ({ id, type: 'rect', color: '#93b8ff', pts: [pt(tOf(N - 9), 5004), pt(tOf(N - 5), 4996)] });
  const under = box(1);
  const over = box(2);
  const p = toScreen(pt(tOf(N - 7), 5000), C);
  assert.equal(hitTest([under, over], p.x, p.y, C).drawing, over);
  assert.equal(hitTest([over, under], p.x, p.y, C).drawing, under);
});

test('placing drawings with clicks', async (t) => {
  const C = coordsFor(weekend5, 300);
  const T = (k) => weekend5[k].t;
  await t.test('a trend line follows the pointer, then the next press finishes it', () => {
    const d = startDrawing('trend', pt(T(2), 5000));
    followPointer(d, pt(T(9), 5004));
    assert.deepEqual(d.pts, [pt(T(2), 5000), pt(T(9), 5004)]);
    assert.equal(advancePending(d), true);
    assert.equal(finishShape(d, C), true);
  });
  await t.test('a channel takes its width point on the second press and keeps its width when finished', () => {
    const d = startDrawing('channel', pt(T(1), 5000));
    followPointer(d, pt(T(9), 5008));
    assert.equal(advancePending(d), false);
    assert.equal(finishShape({ ...d, pts: d.pts.slice(0, 2) }, C), false, 'never finished without a width');
    followPointer(d, pt(T(3), 4994));
    const width = chOff(d, C);
    assert.equal(finishShape(d, C), true);
    assert.ok(near(chOff(d, C), width));
    // The middle of the base in bars (index 5), not in time: the weekend gap lies between.
    assert.ok(near(C.idxOfT(d.pts[2].t), 5));
  });
  await t.test('a position finished less than 3 bars wide is widened to 24 bars', () => {
    const cases = [[1, 28], [2, 28], [3, 7]];
    for (const [bars, want] of cases) {
      const d = startDrawing('long', pt(T(4), 5000));
      followPointer(d, pt(T(4 + bars), 5006));
      finishShape(d, C);
      assert.ok(near(C.idxOfT(d.pts[1].t), want) && d.pts[1].t === d.pts[2].t, `${bars} bars: ${C.idxOfT(d.pts[1].t)}`);
    }
  });
  await t.test('a horizontal line is complete on its press and a blank note makes nothing', () => {
    assert.deepEqual(startDrawing('hline', pt(T(3), 5001)), { id: 0, type: 'hline', color: '#fde68a', pts: [pt(T(3), 5001)] });
    assert.equal(noteDrawing('   ', pt(T(3), 5001)), null);
    assert.equal(noteDrawing(' note ', pt(T(3), 5001)).text, 'note');
  });
  await t.test('more than 6 px from the press is a drag', () => {
    assert.equal(isDrag({ x: 10, y: 10 }, { x: 16, y: 10 }), false);
    assert.equal(isDrag({ x: 10, y: 10 }, { x: 15, y: 15 }), true);
  });
});

test('moving and reshaping drawings', async (t) => {
  const C = coordsFor(weekend5, 300);
  const T = (k) => weekend5[k].t;
  await t.test('a drawing moved across the weekend keeps its length in bars', () => {
    const d = { id: 1, type: 'trend', color: '#93b8ff', pts: [pt(T(3), 5000), pt(T(8), 5002)] };
    const from = toScreen(d.pts[0], C);
    const g = grab(d, from.x, from.y, C);
    // Four bars on, the Friday point lands on Monday.
    dragTo(g, from.x + 4 * C.G.slotW, from.y, C);
    assert.ok(near(d.pts[0].t, T(7), 1e-3) && near(d.pts[1].t, T(12), 1e-3));
    dragTo(g, from.x + 2.5 * C.G.slotW, from.y - 10, C);
    assert.ok(near(C.idxOfT(d.pts[1].t) - C.idxOfT(d.pts[0].t), 5));
    assert.ok(d.pts[0].t > T(5) && d.pts[0].t < T(6), 'half a slot into the gap stays before Monday');
    assert.ok(near(d.pts[0].p - d.pts[1].p, -2) && d.pts[0].p > 5000);
  });
  await t.test('a drag in several moves ends where one move to the same spot would', () => {
    const made = () => ({ id: 1, type: 'rect', color: '#93b8ff', pts: [pt(T(3), 5000), pt(T(6), 4990)] });
    const from = toScreen(pt(T(4), 4995), C);
    const once = made();
    dragTo(grab(once, from.x, from.y, C), from.x + 3 * C.G.slotW, from.y - 30, C);
    const steps = made();
    const g = grab(steps, from.x, from.y, C);
    for (const k of [1, 2, 3]) dragTo(g, from.x + k * C.G.slotW, from.y - 10 * k, C);
    assert.deepEqual(steps.pts, once.pts);
  });
  await t.test('a position\'s target drag takes the stop to its time; the entry moves alone', () => {
    const d = { id: 1, type: 'long', color: '#93b8ff', pts: [pt(T(2), 5000), pt(T(7), 5010), pt(T(7), 4995)] };
    const target = toScreen(pt(T(9), 5012), C);
    dragTo(grab(d, 0, 0, C, 1), target.x, target.y, C);
    assert.ok(near(d.pts[1].t, T(9), 1e-3) && near(d.pts[2].t, T(9), 1e-3) && d.pts[2].p === 4995);
    const entry = toScreen(pt(T(3), 5001), C);
    dragTo(grab(d, 0, 0, C, 0), entry.x, entry.y, C);
    assert.ok(near(d.pts[0].t, T(3), 1e-3) && near(d.pts[1].t, T(9), 1e-3));
  });
  await t.test('a channel whose base end moves keeps its width; its width point goes back to the middle', () => {
    const d = { id: 1, type: 'channel', color: '#c4a7ff', pts: [pt(T(1), 5000), pt(T(9), 5008), pt(T(5), 4998)] };
    const width = chOff(d, C);
    const end = toScreen(pt(T(12), 5003), C);
    dragTo(grab(d, 0, 0, C, 1), end.x, end.y, C);
    assert.ok(near(chOff(d, C), width, 1e-6));
    assert.ok(near(C.idxOfT(d.pts[2].t), (1 + 12) / 2, 1e-6));
    const wide = toScreen(pt(T(8), 4990), C);
    dragTo(grab(d, 0, 0, C, 2), wide.x, wide.y, C);
    assert.ok(near(C.idxOfT(d.pts[2].t), 6.5, 1e-6));
    assert.ok(chOff(d, C) < width - 5, 'wider after the width point was pulled down');
  });
});
