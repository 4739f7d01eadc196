// The volume pane under the price pane: a column per bar and the 20-bar average, its header with
// the hovered bar's figures, and the largest volume on the price axis. Split into the part that only
// closed bars decide (cached between ticks) and the newest bar's part.

import { slotColumns } from './candles.js';
import { formatVolume } from './countdown.js';
import { volumeY } from './geometry.js';
import { FONT_11, palette, withAlpha } from './palette.js';
import { NO_DASH } from './pen.js';

const AVG_BARS = 20;
const COLUMN_ALPHA = 0.45;
const AVG_ALPHA = 0.85;
const AVG_TEXT_ALPHA = 0.9;

// Largest volume of bars iFrom..iTo.
export function maxVolume(bars, vol, iFrom, iTo) {
  let m = 0;
  for (let i = iFrom; i <= iTo; i++) {
    const v = vol(bars[i]);
    if (v > m) m = v;
  }
  return m;
}

// The 20-bar average at each of bars from..to: the mean of the bar's volume and the 19 before it,
// over fewer at the start of the data. One running sum that starts 19 bars before `from`, so the
// cost follows the range, not the history.
export function volumeAverages(bars, vol, from, to) {
  const out = new Float64Array(Math.max(0, to - from + 1));
  if (to < from) return out;
  const start = Math.max(0, from - (AVG_BARS - 1));
  let sum = 0;
  for (let i = start; i <= to; i++) {
    sum += vol(bars[i]);
    if (i - AVG_BARS >= start) sum -= vol(bars[i - AVG_BARS]);
    if (i >= from) out[i - from] = sum / Math.min(AVG_BARS, i + 1);
  }
  return out;
}

// A column on whole device pixels, as wide as the candle body above it.
function column(ctx, f, i, v) {
  const { bodyLeft, bodyWidth } = slotColumns(f.x(i), f.slotW, f.dpr);
  const bottom = Math.round((f.top + f.hv) * f.dpr);
  const y = Math.min(bottom, Math.round(volumeY(v, f.vmax, f.top, f.hv) * f.dpr));
  ctx.fillRect(bodyLeft, y, bodyWidth, bottom - y);
}

// Columns filled one by one: the canvas's fast path for rectangles (one path of them is slower).
function columns(pen, f, from, to) {
  const ctx = pen.ctx;
  pen.devicePixels();
  for (const up of [true, false]) {
    pen.fill(withAlpha(up ? palette.up : palette.down, COLUMN_ALPHA));
    for (let i = from; i <= to; i++) {
      const b = f.bars[i];
      if (b.c >= b.o === up) column(ctx, f, i, f.vol(b));
    }
  }
  pen.cssPixels();
}

function averageLine(pen, f, from, to) {
  if (to <= from) return;
  const ctx = pen.ctx;
  const avg = volumeAverages(f.bars, f.vol, from, to);
  pen.stroke(withAlpha(palette.warn, AVG_ALPHA)).width(1.25).dash(NO_DASH);
  ctx.beginPath();
  for (let i = from; i <= to; i++) {
    const y = volumeY(avg[i - from], f.vmax, f.top, f.hv);
    if (i === from) ctx.moveTo(f.x(i), y);
    else ctx.lineTo(f.x(i), y);
  }
  ctx.stroke();
}

function clipPane(ctx, f) {
  ctx.save();
  ctx.beginPath();
  ctx.rect(8, f.top, f.cw, f.hv);
  ctx.clip();
}

// f: {bars, vol (bar -> volume), vmax, iFrom, iTo, n, top, hv, cw, slotW, x(i), dpr, proxy (the
// futures symbol an index borrows its volume from, or null)}
// The part decided by closed bars: separator, their columns and average, the axis figure.
export function drawVolumeStatic(pen, f) {
  const ctx = pen.ctx;
  pen.alpha(1).fill(palette.line);
  // A 1-px rule centred on top - 5.5.
  ctx.fillRect(8, f.top - 6, f.cw, 1);
  pen.font(FONT_11).align('left');
  if (!(f.vmax > 0)) {
    pen.fill(palette.muted).baseline('top');
    ctx.fillText(f.proxy ? `Vol: loading ${f.proxy} volume…` : 'Vol: none', 14, f.top);
    return;
  }
  const lastClosed = Math.min(f.iTo, f.n - 2);
  if (lastClosed >= f.iFrom) {
    clipPane(ctx, f);
    pen.forget();
    columns(pen, f, f.iFrom, lastClosed);
    averageLine(pen, f, f.iFrom, lastClosed);
    ctx.restore();
    pen.forget();
  }
  pen.font(FONT_11).fill(palette.muted).align('left').baseline('middle');
  ctx.fillText(formatVolume(f.vmax), 8 + f.cw + 8, f.top + 6);
}

// The newest bar's column and the last piece of the average; then the header for the hovered bar.
//   f also: hoverIndex (bar whose figures the header shows), vread (draws the volume read at x, y)
export function drawVolumeLive(pen, f) {
  if (!(f.vmax > 0)) return;
  const ctx = pen.ctx;
  const i = f.n - 1;
  if (i <= f.iTo && i >= f.iFrom) {
    clipPane(ctx, f);
    pen.forget();
    const b = f.bars[i];
    pen.devicePixels().fill(withAlpha(b.c >= b.o ? palette.up : palette.down, COLUMN_ALPHA));
    column(ctx, f, i, f.vol(b));
    pen.cssPixels();
    averageLine(pen, f, Math.max(f.iFrom, i - 1), i);
    ctx.restore();
    pen.forget();
  }
  const k = f.hoverIndex;
  const b = f.bars[k];
  const volText = formatVolume(f.vol(b));
  const avgText = `avg ${formatVolume(volumeAverages(f.bars, f.vol, k, k)[0])}`;
  pen.alpha(1).font(FONT_11).align('left').baseline('top').fill(palette.muted);
  ctx.fillText('Vol', 14, f.top);
  pen.fill(palette.text);
  ctx.fillText(volText, 40, f.top);
  const volW = pen.measure(volText);
  pen.fill(withAlpha(palette.warn, AVG_TEXT_ALPHA));
  ctx.fillText(avgText, 46 + volW, f.top);
  if (f.vread) {
    const avgW = pen.measure(avgText);
    f.vread(46 + volW + avgW + 14, f.top);
    pen.forget();
  }
}
