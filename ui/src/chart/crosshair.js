// The crosshair under the pointer: dashed lines through all panes, the price on the axis (the
// magnet's price when it snapped), and the hovered bar's time on the time axis.

import { dateMD, timeHM, timeHMS } from '../core/ny-time.js';
import { FONT_11, palette } from './palette.js';
import { NO_DASH } from './pen.js';
import { axisTag } from './tags.js';

const DASH = [3, 3];

// Text of a bar's time under the crosshair.
export function crosshairTime(t, intraday, tfSec) {
  if (!intraday) return dateMD(t);
  return `${dateMD(t)} ${tfSec < 60 ? timeHMS(t) : timeHM(t)}`;
}

// f: {hover {px, py, snapP?}, W, H, cw, ch, y(p), pOfY(y), idxOfX(x), bars, intraday, tfSec}
export function drawCrosshair(pen, f) {
  const ctx = pen.ctx;
  const { px, py, snapP } = f.hover;
  const snapped = typeof snapP === 'number';
  pen.alpha(1).stroke(palette.muted).width(1).dash(DASH);
  ctx.beginPath();
  ctx.moveTo(8, py + 0.5);
  ctx.lineTo(8 + f.cw, py + 0.5);
  ctx.moveTo(px + 0.5, 30);
  ctx.lineTo(px + 0.5, f.H - 24);
  ctx.stroke();
  pen.dash(NO_DASH);
  if (py <= 30 + f.ch) {
    const price = snapped ? snapP : f.pOfY(py);
    const ty = snapped ? f.y(snapP) : py;
    axisTag(pen, f.cw, price, palette.raised, palette.text, ty);
  }
  if (snapped) {
    pen.stroke(palette.accent).width(1);
    ctx.beginPath();
    ctx.arc(px, f.y(snapP), 4, 0, 2 * Math.PI);
    ctx.stroke();
  }
  const k = Math.round(f.idxOfX(px));
  if (k >= 0 && k < f.bars.length) {
    const text = crosshairTime(f.bars[k].t, f.intraday, f.tfSec);
    pen.font(FONT_11);
    const w = pen.measure(text) + 12;
    pen.fill(palette.raised);
    ctx.fillRect(px - w / 2, f.H - 22, w, 18);
    pen.fill(palette.text).align('center').baseline('top');
    ctx.fillText(text, px, f.H - 19);
  }
}
