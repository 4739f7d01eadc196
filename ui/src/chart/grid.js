// The price-axis strip, the price grid with its labels, the round-number lines and the time axis.

import { dateMD, nyDate, timeHM, timeHMS } from '../core/ny-time.js';
import { gridPrices, gridStep, labelStride, roundStep } from './geometry.js';
import { EM_BAND, FONT_11, palette, withAlpha } from './palette.js';
import { NO_DASH, lineStartPx, lineWidthPx } from './pen.js';

const ROUND_DASH = [1, 3];
// Time labels closer than this to either end of the plot are left out.
const LABEL_EDGE_PX = 20;

// Fills from x to the box's right edge over the whole height, with a rule at its left.
export function axisStrip(pen, x, W, H) {
  const ctx = pen.ctx;
  pen.fill(palette.sunken);
  ctx.fillRect(x, 0, W - x, H);
  pen.fill(palette.line);
  ctx.fillRect(Math.round(x), 0, 1, H);
}

// A grid line on whole device pixels at each grid price, and its label on the axis.
//   f: {cw, ch, lo, hi, y(p), dpr}
export function drawPriceGrid(pen, f) {
  const ctx = pen.ctx;
  const { step, decimals } = gridStep(f.lo, f.hi, f.ch);
  const prices = gridPrices(f.lo, f.hi, step);
  if (!prices.length) return;
  const right = 8 + f.cw;
  const left = Math.round(8 * f.dpr);
  const width = Math.round(right * f.dpr) - left;
  const line = lineWidthPx(f.dpr);
  pen.devicePixels().alpha(1).fill(palette.grid);
  for (const p of prices) ctx.fillRect(left, lineStartPx(f.y(p), f.dpr), width, line);
  pen.cssPixels().font(FONT_11).fill(palette.muted).align('left').baseline('middle');
  for (const p of prices) ctx.fillText(p.toFixed(decimals), right + 8, f.y(p));
}

export function drawRoundNumbers(pen, f) {
  const ctx = pen.ctx;
  const step = roundStep(f.lo, f.hi);
  const prices = gridPrices(f.lo, f.hi, step);
  if (!prices.length) return;
  pen.stroke(palette.lineStrong).width(1).dash(ROUND_DASH);
  ctx.beginPath();
  for (const p of prices) {
    const y = Math.round(f.y(p)) + 0.5;
    ctx.moveTo(8, y);
    ctx.lineTo(8 + f.cw, y);
  }
  ctx.stroke();
  pen.dash(NO_DASH);
}

// The expected move around the open, shaded across the plot.
export function drawEmBand(pen, f, open, em) {
  const top = f.y(open + em);
  pen.alpha(1).fill(EM_BAND);
  pen.ctx.fillRect(8, top, f.cw, f.y(open - em) - top);
}

const LEVEL_ALPHA = 0.5;
const BROKEN_LEVEL_ALPHA = 0.2;

// Key-level lines inside the range, dimmed when price has broken them.
//   lines: [{v, col, dash, code}]; broken: set of codes or null
export function drawLevelLines(pen, f, lines, broken) {
  const ctx = pen.ctx;
  pen.alpha(1).width(1);
  for (const l of lines) {
    if (!(l.v >= f.lo && l.v <= f.hi)) continue;
    const y = Math.round(f.y(l.v)) + 0.5;
    pen.stroke(withAlpha(l.col, broken?.has(l.code) ? BROKEN_LEVEL_ALPHA : LEVEL_ALPHA)).dash(l.dash ?? NO_DASH);
    ctx.beginPath();
    ctx.moveTo(8, y);
    ctx.lineTo(8 + f.cw, y);
    ctx.stroke();
  }
  pen.dash(NO_DASH);
}

// Labels of the time axis: bar index and text. Intraday labels show the time, except the first label
// after a change of New York date, which shows the date; the leftmost always shows the time. Daily
// and weekly charts always show dates.
//   f: {bars, iFrom, iTo, slotW, cw, intraday, tfSec, x(i)}
export function timeLabels(f) {
  const out = [];
  const stride = labelStride(f.slotW);
  const first = Math.ceil(f.iFrom / stride) * stride;
  const timeText = f.tfSec < 60 ? timeHMS : timeHM;
  let lastDate = null;
  for (let i = first; i <= f.iTo; i += stride) {
    const x = f.x(i);
    if (x < 8 + LABEL_EDGE_PX || x > 8 + f.cw - LABEL_EDGE_PX) continue;
    const t = f.bars[i].t;
    let text;
    if (!f.intraday) {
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

export function drawTimeAxis(pen, f, H) {
  const ctx = pen.ctx;
  const labels = timeLabels(f);
  if (!labels.length) return;
  pen.font(FONT_11).fill(palette.muted).align('center').baseline('top');
  for (const l of labels) ctx.fillText(l.text, l.x, H - 18);
}
