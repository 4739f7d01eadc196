import { test } from 'node:test';
import assert from 'node:assert/strict';
import { idxOfX } from '../../src/chart/geometry.js';
import {
  axisRange, axisSlot, contextOffers, doubleClickAction, hoverAt, panView, pointerCursor, regionOf, wheelZoom,
} from '../../src/chart/pointer-rules.js';

// A 1000 x 600 box: plot 926 wide, main pane 500 high (30..530), time axis below 576, anchor 78 px
// left of the plot's right edge; prices 100..200.
const G = { W: 1000, H: 600, cw: 926, ch: 500, lo: 100, hi: 200, slotW: 10, anchor: 856 };
const N = 500;
const close = (a, b, eps = 1e-9) => Math.abs(a - b) <= eps;

test('the regions of the chart box and the crosshair there', async (t) => {
  const cases = [
    { name: 'plot', x: 400, y: 200, region: 'main', hover: true },
    { name: 'the plot\'s bottom row still belongs to the main pane', x: 400, y: 530, region: 'main', hover: true },
    { name: 'lower pane', x: 400, y: 531, region: 'pane', hover: true },
    { name: 'the plot\'s right edge column is still the plot', x: 934, y: 200, region: 'main', hover: true },
    { name: 'price axis, also low down', x: 935, y: 590, region: 'price', hover: false },
    { name: 'time axis', x: 400, y: 577, region: 'time', hover: false },
    { name: 'top margin', x: 400, y: 20, region: 'main', hover: false },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      assert.equal(regionOf(c.x, c.y, G), c.region);
      assert.equal(hoverAt(c.x, c.y, G) !== null, c.hover);
    });
  }
  await t.test('the magnet\'s price rides along only when it caught one', () => {
    assert.deepEqual(hoverAt(400, 200, G, 150.25), { px: 400, py: 200, snapP: 150.25 });
    assert.deepEqual(hoverAt(400, 200, G), { px: 400, py: 200 });
  });
});

test('the wheel keeps the bar under the pointer and stops at the zoom and scroll limits', async (t) => {
  const under = (g, right, x) => idxOfX(g, N, right, x);
  const cases = [
    { name: 'zoom in over a candle', slotW: 10, right: 0, x: 300, deltaY: -100, slot: 11.2 },
    { name: 'zoom out over a candle', slotW: 10, right: 0, x: 300, deltaY: 100, slot: 8.9 },
    { name: 'zoom in scrolled back', slotW: 10, right: 120.5, x: 500, deltaY: -1, slot: 11.2 },
    { name: 'over the price axis the newest bar stays at the anchor', slotW: 10, right: 0, x: 950, deltaY: -1, slot: 11.2, anchored: true },
    { name: 'over the free room likewise', slotW: 10, right: 0, x: 900, deltaY: 1, slot: 8.9, anchored: true },
    { name: 'near the widest slots it stops at 40', slotW: 39, right: 0, x: 300, deltaY: -1, slot: 40 },
    { name: 'near the narrowest it stops at 1.5', slotW: 1.6, right: 0, x: 300, deltaY: 1, slot: 1.5 },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const z = wheelZoom({ G: { ...G, slotW: c.slotW }, n: N, slotW: c.slotW, right: c.right, x: c.x, deltaY: c.deltaY });
      assert.ok(close(z.slotW, c.slot), `${z.slotW}`);
      const u = Math.min(c.x, G.anchor);
      const before = under({ ...G, slotW: c.slotW }, c.right, u);
      assert.ok(close(under({ ...G, slotW: z.slotW }, z.right, u), before, 1e-6), 'the same bar under the pointer');
      if (c.anchored) assert.ok(close(z.right, 0, 1e-9));
    });
  }
  await t.test('a wheel that turns neither up nor down zooms neither way', () => {
    // The web view delivers a tilted wheel, and Shift with the wheel, as a sideways turn alone:
    // deltaX set, deltaY 0.
    for (const deltaY of [0, -0]) assert.equal(wheelZoom({ G, n: N, slotW: 10, right: 0, x: 300, deltaY }), null);
  });
  await t.test('at either bound the wheel changes nothing', () => {
    assert.equal(wheelZoom({ G: { ...G, slotW: 40 }, n: N, slotW: 40, right: 0, x: 300, deltaY: -1 }), null);
    assert.equal(wheelZoom({ G: { ...G, slotW: 1.5 }, n: N, slotW: 1.5, right: 0, x: 300, deltaY: 1 }), null);
  });
  await t.test('zooming in at the oldest bar keeps the scroll within bar 1 at the anchor', () => {
    // Scrolled back until bar 1 sits at the anchor, the pointer far left over no bar: keeping that
    // empty slot under the pointer would scroll further back than the limit.
    const z = wheelZoom({ G, n: N, slotW: 10, right: N - 2, x: 20, deltaY: -1 });
    assert.equal(z.right, N - 2);
  });
  await t.test('zooming in pulled forward keeps the newest bar within 80% of the room left of the anchor', () => {
    const room = G.cw + 8 - G.anchor;
    const pulled = (-0.8 * (G.cw - room)) / 10;
    const z = wheelZoom({ G, n: N, slotW: 10, right: pulled, x: 20, deltaY: -1 });
    assert.ok(z.right >= (-0.8 * (G.cw - room)) / z.slotW - 1e-9, `${z.right}`);
  });
});

test('dragging the axes and panning', async (t) => {
  await t.test('the price axis dragged down by 100 px widens the range e^0.6 times about its middle', () => {
    const r = axisRange({ lo: 100, hi: 200, clientY: 300 }, 400);
    assert.ok(close((r.hi - r.lo) / 100, Math.exp(0.6)));
    assert.ok(close((r.hi + r.lo) / 2, 150));
    const up = axisRange({ lo: 100, hi: 200, clientY: 300 }, 200);
    assert.ok(close((up.hi - up.lo) / 100, Math.exp(-0.6)), 'dragged up it narrows');
  });
  await t.test('the time axis widens the bars to the right, within 1.5 and 40 px', () => {
    assert.ok(close(axisSlot({ slotW: 7, clientX: 100 }, 200), 7 * Math.exp(0.6)));
    assert.equal(axisSlot({ slotW: 7, clientX: 100 }, 2000), 40);
    assert.equal(axisSlot({ slotW: 7, clientX: 2000 }, 0), 1.5);
  });
  await t.test('a pan right shows older bars; an automatic range stays automatic', () => {
    const v = panView({ right: 3, yManual: null, clientX: 100, clientY: 100 }, 150, 40, G);
    assert.deepEqual(v, { right: 8, yManual: null });
  });
  await t.test('a manual range follows the pointer up and down', () => {
    const v = panView({ right: 0, yManual: { lo: 100, hi: 200 }, clientX: 100, clientY: 100 }, 80, 150, G);
    assert.equal(v.right, -2);
    assert.deepEqual(v.yManual, { lo: 110, hi: 210 });
  });
});

test('the pointer cursor shows what a press would do', () => {
  const cases = [
    ['price', 'trend', true, 'ns-resize'],
    ['time', 'cursor', false, 'ew-resize'],
    ['main', 'rect', true, 'crosshair'],
    ['main', 'cursor', true, 'move'],
    ['main', 'cursor', false, ''],
    ['pane', 'cursor', false, ''],
  ];
  for (const [region, tool, over, want] of cases) assert.equal(pointerCursor(region, tool, over), want, `${region} ${tool} ${over}`);
});

test('a double-click resets what it lands on: the price axis its range, the time axis the live edge, a pane the size', () => {
  assert.deepEqual(['price', 'time', 'main', 'pane'].map(doubleClickAction), ['auto-range', 'live-edge', 'maximize', 'maximize']);
});

test('the context menu offers the drawing, the nearest key level within 7 px and the price', async (t) => {
  const yOf = (p) => 30 + ((G.hi - p) / (G.hi - G.lo)) * G.ch;
  const pOfY = (y) => G.hi - ((y - 30) / G.ch) * (G.hi - G.lo);
  const hline = { type: 'hline', pts: [{ t: 1000, p: 150.5 }] };
  const trend = { type: 'trend', pts: [{ t: 1000, p: 140 }, { t: 1600, p: 160 }] };
  const vertical = { type: 'ray', pts: [{ t: 1000, p: 140 }, { t: 1000, p: 160 }] };
  const lines = [{ v: 151, code: 'PDH' }, { v: 150.8, code: 'ONH' }, { v: 120, code: 'PDL' }];
  const at = yOf(150.5);
  const cases = [
    { name: 'a horizontal line, then the nearest level, then the price', x: 400, y: at, drawing: hline, lines,
      want: [{ label: 'line 150.50', price: 150.5 }, { label: 'ONH 150.80', price: 150.8 }, { label: '150.50', price: 150.5 }] },
    { name: 'a trend line by its two points', x: 400, y: yOf(130), drawing: trend, lines,
      want: [{ label: 'trend line', line: { a: { t: 1000, p: 140 }, b: { t: 1600, p: 160 } } }, { label: '130.00', price: 130 }] },
    { name: 'the nearest level wins, whatever the order of the lines', x: 400, y: at, drawing: null, lines: [lines[1], lines[0]],
      want: [{ label: 'ONH 150.80', price: 150.8 }, { label: '150.50', price: 150.5 }] },
    { name: 'a ray by its two points, like a trend line', x: 400, y: yOf(130), drawing: { ...trend, type: 'ray' }, lines: [],
      want: [{ label: 'trend line', line: { a: { t: 1000, p: 140 }, b: { t: 1600, p: 160 } } }, { label: '130.00', price: 130 }] },
    { name: 'a ray whose points share a time offers nothing of itself', x: 400, y: yOf(130), drawing: vertical, lines: [],
      want: [{ label: '130.00', price: 130 }] },
    { name: 'on the price axis the drawing is not offered, the level is', x: 950, y: at, drawing: hline, lines,
      want: [{ label: 'ONH 150.80', price: 150.8 }, { label: '150.50', price: 150.5 }] },
    { name: 'a level 7 px away is too far', x: 400, y: yOf(120) + 7, drawing: null, lines,
      want: [{ label: pOfY(yOf(120) + 7).toFixed(2), price: Math.round(pOfY(yOf(120) + 7) * 100) / 100 }] },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      assert.deepEqual(contextOffers({ x: c.x, y: c.y, G, drawing: c.drawing, lines: c.lines, yOf, pOfY }), c.want);
    });
  }
  await t.test('the offered trend points are copies', () => {
    const [offer] = contextOffers({ x: 400, y: 100, G, drawing: trend, lines: [], yOf, pOfY });
    offer.line.a.p = 0;
    assert.equal(trend.pts[0].p, 140);
  });
});
