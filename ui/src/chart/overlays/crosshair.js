// The crosshair under the pointer: dashed lines through all panes, the price on the axis (the
// magnet's price when it snapped) and the hovered bar's time on the time axis. On the pointer
// canvas: a pointer move repaints this and nothing else.

import { dateMD, timeHM, timeHMS } from '../../core/ny-time.js';
import { barsKey, POINTER } from '../overlay.js';
import { FONT_11, palette } from '../palette.js';
import { NO_DASH } from '../pen.js';
import { axisTag } from '../tags.js';

const DASH = [3, 3];
const RING_RADIUS = 4;
// Half the widest time label ("12/31 16:05:30" in 11 px monospace, with its box's padding).
const TIME_HALF_W = 60;

// Text of a bar's time under the crosshair.
export function crosshairTime(t, intraday, tfSec) {
  if (!intraday) return dateMD(t);
  return `${dateMD(t)} ${tfSec < 60 ? timeHMS(t) : timeHM(t)}`;
}

export const crosshair = {
  name: 'crosshair',
  layer: POINTER,
  active: (input) => !!input.hover,
  key: (input) => [...barsKey(input), input.hover.px, input.hover.py, input.hover.snapP],
  build(input) {
    const { G, coords, bars } = input;
    const { px, py, snapP } = input.hover;
    const snapped = typeof snapP === 'number';
    const view = { px, py, cw: G.cw, W: G.W, H: G.H, price: null, ring: null, time: null };
    if (py <= 30 + G.ch) {
      view.price = { v: snapped ? snapP : coords.pOfY(py), y: snapped ? coords.y(snapP) : py };
    }
    if (snapped) view.ring = coords.y(snapP);
    const k = Math.round(coords.idxOfX(px));
    if (k >= 0 && k < bars.length) view.time = crosshairTime(bars[k].t, input.intraday, input.tfSec);
    return view;
  },
  // The two lines, the price tag, the ring, and the time label with room for any date and time.
  bounds(view) {
    const rects = [[0, view.py, view.W, 1], [view.px, 30, 1, view.H - 54]];
    if (view.price) rects.push([8 + view.cw, view.price.y - 9, view.W - 8 - view.cw, 18]);
    if (view.ring !== null) rects.push([view.px - RING_RADIUS - 1, view.ring - RING_RADIUS - 1, 2 * RING_RADIUS + 2, 2 * RING_RADIUS + 2]);
    if (view.time) rects.push([view.px - TIME_HALF_W, view.H - 22, 2 * TIME_HALF_W, 18]);
    return rects;
  },
  draw(pen, view) {
    const ctx = pen.ctx;
    const { px, py } = view;
    pen.alpha(1).stroke(palette.muted).width(1).dash(DASH);
    ctx.beginPath();
    ctx.moveTo(8, py + 0.5);
    ctx.lineTo(8 + view.cw, py + 0.5);
    ctx.moveTo(px + 0.5, 30);
    ctx.lineTo(px + 0.5, view.H - 24);
    ctx.stroke();
    pen.dash(NO_DASH);
    if (view.price) axisTag(pen, view.cw, view.price.v, palette.raised, palette.text, view.price.y);
    if (view.ring !== null) {
      pen.stroke(palette.accent).width(1);
      ctx.beginPath();
      ctx.arc(px, view.ring, RING_RADIUS, 0, 2 * Math.PI);
      ctx.stroke();
    }
    if (view.time) {
      pen.font(FONT_11);
      const w = pen.measure(view.time) + 12;
      pen.fill(palette.raised);
      ctx.fillRect(px - w / 2, view.H - 22, w, 18);
      pen.fill(palette.text).align('center').baseline('top');
      ctx.fillText(view.time, px, view.H - 19);
    }
  },
};
