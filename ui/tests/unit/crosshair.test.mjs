// The crosshair's view: the price on the axis (the magnet's when it caught one) and the time of the
// bar under the pointer, as the pointer canvas paints them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createInputMemo, frameInput } from '../../src/chart/frame-input.js';
import { POINTER } from '../../src/chart/overlay.js';
import { crosshair } from '../../src/chart/overlays/crosshair.js';
import { widgetStub } from './support/widget.js';

const NOW_MS = Date.parse('2025-07-16T10:40:00-04:00');
const NEWEST_S = Date.parse('2025-07-16T10:35:00-04:00') / 1000;

// 40 bars of tfSec seconds up to 10:35, each 99 to 102.
function chart(tf, tfSec) {
  const bars = Array.from({ length: 40 }, (_, k) => ({ t: NEWEST_S - tfSec * (39 - k), o: 100, c: 101, h: 102, l: 99, v: 1 }));
  return widgetStub([crosshair], { tf, tfSec, bars });
}

// The crosshair's view with the pointer placed by place(coords, G) → hover.
function viewWith(c, place) {
  const memo = createInputMemo();
  const size = { W: 800, H: 500, dpr: 1 };
  const clock = { nowMs: NOW_MS, nowPerf: 0 };
  const first = frameInput(c, memo, size, clock);
  c.hover = place(first.coords);
  const input = frameInput(c, memo, size, clock);
  c.overlays.update(input, POINTER);
  return { view: c.overlays.entries[0].view, coords: input.coords };
}

test('the crosshair: the price on the axis and the time of the bar under the pointer', async (t) => {
  const cases = [
    {
      name: 'the magnet caught a high: the tag and the ring on that price',
      tf: '5', tfSec: 300, hover: (C) => ({ px: C.xOfIdx(30), py: C.y(101.6), snapP: 102 }),
      want: (C) => ({ price: { v: 102, y: C.y(102) }, ring: C.y(102), time: '7/16 9:50' }),
    },
    {
      name: 'without the magnet: the price under the pointer, no ring',
      tf: '5', tfSec: 300, hover: (C) => ({ px: C.xOfIdx(30), py: C.y(100.5) }),
      want: (C) => ({ price: { v: C.pOfY(C.y(100.5)), y: C.y(100.5) }, ring: null, time: '7/16 9:50' }),
    },
    {
      name: 'on the left half of a bar: still that bar\'s time',
      tf: '5', tfSec: 300, hover: (C) => ({ px: C.xOfIdx(29.6), py: C.y(100.5) }),
      want: (C) => ({ price: { v: C.pOfY(C.y(100.5)), y: C.y(100.5) }, ring: null, time: '7/16 9:50' }),
    },
    {
      name: 'a one-minute chart: hours and minutes',
      tf: '1', tfSec: 60, hover: (C) => ({ px: C.xOfIdx(38), py: C.y(100.5) }),
      want: (C) => ({ price: { v: C.pOfY(C.y(100.5)), y: C.y(100.5) }, ring: null, time: '7/16 10:34' }),
    },
    {
      name: 'a thirty-second chart: with seconds',
      tf: '30s', tfSec: 30, hover: (C) => ({ px: C.xOfIdx(38), py: C.y(100.5) }),
      want: (C) => ({ price: { v: C.pOfY(C.y(100.5)), y: C.y(100.5) }, ring: null, time: '7/16 10:34:30' }),
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const { view, coords } = viewWith(chart(c.tf, c.tfSec), c.hover);
      assert.deepEqual({ price: view.price, ring: view.ring, time: view.time }, c.want(coords));
    });
  }
});

test('the crosshair right of the newest bar shows no time and breaks nothing', () => {
  const { view } = viewWith(chart('5', 300), (C) => ({ px: C.xOfIdx(39.6), py: C.y(100.5) }));
  assert.equal(view.time, null);
});

// A pen whose context notes every point it paints: path points, rectangle corners, arc extremes and
// text boxes (7 px a character, 11 px high).
function notingPen() {
  const pts = [];
  let align = 'left';
  let baseline = 'alphabetic';
  const ctx = {
    beginPath() {}, stroke() {}, fill() {},
    moveTo: (x, y) => pts.push([x, y]),
    lineTo: (x, y) => pts.push([x, y]),
    arc: (x, y, r) => pts.push([x - r, y - r], [x + r, y + r]),
    fillRect: (x, y, w, h) => pts.push([x, y], [x + w, y + h]),
    fillText: (text, x, y) => {
      const w = 7 * text.length;
      const left = align === 'center' ? x - w / 2 : x;
      const top = baseline === 'top' ? y : baseline === 'middle' ? y - 5.5 : y - 11;
      pts.push([left, top], [left + w, top + 11]);
    },
  };
  const pen = new Proxy({}, {
    get(_, name) {
      if (name === 'ctx') return ctx;
      if (name === 'measure') return (text) => 7 * text.length;
      if (name === 'align') return (a) => { align = a; return pen; };
      if (name === 'baseline') return (b) => { baseline = b; return pen; };
      return () => pen;
    },
  });
  return { pen, pts };
}

test('the region a crosshair frame repaints holds everything the crosshair paints', async (t) => {
  const cases = [
    { name: 'caught by the magnet, over a bar', hover: (C) => ({ px: C.xOfIdx(30), py: C.y(101.6), snapP: 102 }) },
    { name: 'without the magnet', hover: (C) => ({ px: C.xOfIdx(20), py: C.y(100.5) }) },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const { view } = viewWith(chart('5', 300), c.hover);
      const { pen, pts } = notingPen();
      crosshair.draw(pen, view);
      const rects = crosshair.bounds(view);
      const inside = ([x, y]) => rects.some(([rx, ry, rw, rh]) => x >= rx - 0.5 && x <= rx + rw + 0.5 && y >= ry - 0.5 && y <= ry + rh + 0.5);
      assert.deepEqual(pts.filter((p) => !inside(p)), []);
    });
  }
});
