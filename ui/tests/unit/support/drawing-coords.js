// Test support: a chart's coordinates for the drawing modules, built from the chart's own geometry
// the way the chart builds them for a frame, and a few bar series with session gaps.

import { frameGeometry, idxOfT, idxOfX, priceOfY, tOfIdx, xOfIdx, yOfPrice } from '../../../src/chart/geometry.js';
import { at } from './bars.js';

export { at };

export const bar = (t, o, h, l, c) => ({ t, o, h, l, c, v: 100 });

// Consecutive bars of tfS seconds from `from`, `count` of them, around `price`.
export function run(from, count, tfS, price = 5000) {
  const out = [];
  for (let k = 0; k < count; k++) {
    const o = price + Math.sin(k) * 2;
    const c = price + Math.sin(k + 1) * 2;
    out.push(bar(from + k * tfS, o, Math.max(o, c) + 1, Math.min(o, c) - 1, c));
  }
  return out;
}

// A 5-minute chart: Friday 15:30 to 15:55, then Monday 9:30 to 10:25.
export const weekend5 = [
  ...run(at('2025-07-11T15:30:00-04:00'), 6, 300),
  ...run(at('2025-07-14T09:30:00-04:00'), 12, 300),
];

// Coordinates of one frame over `bars` (tf seconds per bar) in a W x H chart box.
export function coordsFor(bars, tf, { W = 1000, H = 600, slotW = 7, right = 0, yManual = null } = {}) {
  const { G, right: r } = frameGeometry({ W, H, bars, slotW, right, yManual });
  const n = bars.length;
  return {
    bars, G, cw: G.cw,
    idxOfT: (t) => idxOfT(bars, tf, t),
    tOfIdx: (i) => tOfIdx(bars, tf, i),
    xOfIdx: (i) => xOfIdx(G, n, r, i),
    idxOfX: (x) => idxOfX(G, n, r, x),
    y: (p) => yOfPrice(G, p),
    pOfY: (y) => priceOfY(G, y),
  };
}

export const near = (a, b, eps = 1e-6) => Math.abs(a - b) <= eps;
