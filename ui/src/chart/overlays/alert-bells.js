// The chart's alerts: a small bell on the price axis, 9 px from the canvas's right edge, at the
// price of each alert of the symbol that lies in the visible range. Drawn over the axis tags, so
// on the pointer canvas, which lies above them.

import { POINTER } from '../overlay.js';
import { palette } from '../palette.js';

// How far the bell sits from the canvas's right edge, and the box that holds one.
const EDGE_PX = 9;
const HALF_W = 5;
const HALF_H = 6;

// The rows of the bells in view, in CSS px.
function bellRows(input) {
  const { G, coords } = input;
  const rows = [];
  for (const p of input.alertPrices) if (p >= G.lo && p <= G.hi) rows.push(coords.y(p));
  return rows;
}

// The bell glyph centred near (x, y): a closed outline and a clapper, filled.
export function drawBell(ctx, x, y) {
  ctx.beginPath();
  ctx.moveTo(x - 4, y + 3);
  ctx.lineTo(x - 3, y + 1.5);
  ctx.lineTo(x - 3, y - 1.5);
  ctx.quadraticCurveTo(x - 3, y - 5, x, y - 5);
  ctx.quadraticCurveTo(x + 3, y - 5, x + 3, y - 1.5);
  ctx.lineTo(x + 3, y + 1.5);
  ctx.lineTo(x + 4, y + 3);
  ctx.closePath();
  ctx.fill();
  ctx.beginPath();
  ctx.arc(x, y + 4.3, 1.3, 0, Math.PI * 2);
  ctx.fill();
}

export const alertBells = {
  name: 'alert bells',
  layer: POINTER,
  active: (input) => input.alertPrices.length > 0,
  // Half-pixel rows: a line alert's price moves with the clock, its bell only now and then.
  key: (input) => [input.versions.geometry, input.W, ...bellRows(input).map((y) => Math.round(y * 2))],
  build: (input) => ({ x: input.W - EDGE_PX, rows: bellRows(input) }),
  draw(pen, view) {
    pen.alpha(1).fill(palette.warn);
    for (const y of view.rows) drawBell(pen.ctx, view.x, y);
  },
  bounds: (view) => view.rows.map((y) => [view.x - HALF_W, y - HALF_H, 2 * HALF_W, 2 * HALF_H]),
};
