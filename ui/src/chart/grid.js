// The price-axis strip, the price grid with its labels and the time axis.

import { dateMD, nyDate, timeHM, timeHMS } from '../core/ny-time.js';
import { gridPrices, gridStep, labelStride } from './geometry.js';
import { FONT_11, palette } from './palette.js';
import { NO_DASH, lineStartPx, lineWidthPx } from './pen.js';

// Time labels closer than this to either end of the plot are left out.
const LABEL_EDGE_PX = 20;

// Fills from x to the box's right edge over the whole height, with a rule at its left.
export function axisStrip(pen, x, W, H) {
  const ctx = pen.ctx;
  pen.alpha(1).fill(palette.sunken);
  ctx.fillRect(x, 0, W - x, H);
  pen.fill(palette.line);
  ctx.fillRect(Math.round(x), 0, 1, H);
}

// A grid line on whole device pixels at each grid price, and its label on the axis.
//   input: the frame input (G, coords, dpr)
export function drawPriceGrid(pen, input) {
  const { G, dpr } = input;
  const y = input.coords.y;
  const ctx = pen.ctx;
  const { step, decimals } = gridStep(G.lo, G.hi, G.ch);
  const prices = gridPrices(G.lo, G.hi, step);
  if (!prices.length) return;
  const right = 8 + G.cw;
  const left = Math.round(8 * dpr);
  const width = Math.round(right * dpr) - left;
  const line = lineWidthPx(dpr);
  pen.devicePixels().alpha(1).fill(palette.grid);
  for (const p of prices) ctx.fillRect(left, lineStartPx(y(p), dpr), width, line);
  pen.cssPixels().font(FONT_11).fill(palette.muted).align('left').baseline('middle');
  for (const p of prices) ctx.fillText(p.toFixed(decimals), right + 8, y(p));
}

// 1-px lines across the plot: rows [{y, colour, dash}] (y in CSS px, as drawn).
export function strokeAcross(pen, rows, cw) {
  const ctx = pen.ctx;
  pen.alpha(1).width(1);
  for (const row of rows) {
    pen.stroke(row.colour).dash(row.dash);
    ctx.beginPath();
    ctx.moveTo(8, row.y);
    ctx.lineTo(8 + cw, row.y);
    ctx.stroke();
  }
  pen.dash(NO_DASH);
}

// Labels of the time axis: bar index and text. Intraday labels show the time, except the first label
// after a change of New York date, which shows the date; the leftmost always shows the time. Daily
// and weekly charts always show dates.
//   axis: {bars, iFrom, iTo, slotW, cw, intraday, tfSec, x(i)}
export function timeLabels(axis) {
  const out = [];
  const stride = labelStride(axis.slotW);
  const first = Math.ceil(axis.iFrom / stride) * stride;
  const timeText = axis.tfSec < 60 ? timeHMS : timeHM;
  let lastDate = null;
  for (let i = first; i <= axis.iTo; i += stride) {
    const x = axis.x(i);
    if (x < 8 + LABEL_EDGE_PX || x > 8 + axis.cw - LABEL_EDGE_PX) continue;
    const t = axis.bars[i].t;
    let text;
    if (!axis.intraday) {
      text = dateMD(t);
    } else {
      const date = nyDate(t);
      text = lastDate !== null && date !== lastDate ? dateMD(t) : timeText(t);
      lastDate = date;
    }
    out.push({ x, text });
  }
  return out;
}

export function drawTimeAxis(pen, input) {
  const { G } = input;
  const labels = timeLabels({
    bars: input.bars, iFrom: G.iFrom, iTo: G.iTo, slotW: G.slotW, cw: G.cw, intraday: input.intraday,
    tfSec: input.tfSec, x: input.coords.xOfIdx,
  });
  if (!labels.length) return;
  pen.font(FONT_11).fill(palette.muted).align('center').baseline('top');
  for (const l of labels) pen.ctx.fillText(l.text, l.x, G.H - 18);
}
