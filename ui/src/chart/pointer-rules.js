// Where a pointer is on a chart and what it does there: regions, the pan, the axis drags, the wheel
// zoom, the crosshair position, the pointer cursor and the context menu's offers. Pure: positions in
// CSS px of the chart box, G the geometry of the last frame (geometry.js).

import { alertOffers } from '../analysis/alert-list.js';
import { idxOfX, keptRight } from './geometry.js';

export const SLOT_MIN_PX = 1.5;
export const SLOT_MAX_PX = 40;
export const SLOT_DEFAULT_PX = 7;
// Axis drags scale by e^(rate × px dragged).
const AXIS_RATE = 0.006;
const WHEEL_IN = 1.12;
const WHEEL_OUT = 0.89;
// A key-level line is offered when its height is less than this many px from the pointer.
const LEVEL_REACH_PX = 7;

const clampSlot = (w) => Math.min(SLOT_MAX_PX, Math.max(SLOT_MIN_PX, w));
const plotRight = (G) => 8 + G.cw;

// The price axis lies right of the plot over the whole height; the time axis along the bottom; the
// main pane above the lower panes (volume, delta, script).
export function regionOf(x, y, G) {
  if (x > plotRight(G)) return 'price';
  if (y > G.H - 24) return 'time';
  return y <= 30 + G.ch ? 'main' : 'pane';
}

// Dragging the price axis: down widens the range about its middle, up narrows it.
// press: {lo, hi, clientY} at the press.
export function axisRange(press, clientY) {
  const m = (press.lo + press.hi) / 2;
  const h = ((press.hi - press.lo) / 2) * Math.exp(AXIS_RATE * (clientY - press.clientY));
  return { lo: m - h, hi: m + h };
}

// Dragging the time axis: right widens the bars. press: {slotW, clientX}.
export function axisSlot(press, clientX) {
  return clampSlot(press.slotW * Math.exp(AXIS_RATE * (clientX - press.clientX)));
}

// A pan: dragging right shows older bars; a manual price range follows the pointer up and down,
// an automatic one never changes. press: {right, yManual, clientX, clientY}; slotW and ch of G.
export function panView(press, clientX, clientY, G) {
  const right = press.right + (clientX - press.clientX) / G.slotW;
  const m = press.yManual;
  if (!m) return { right, yManual: null };
  const dp = ((clientY - press.clientY) / G.ch) * (m.hi - m.lo);
  return { right, yManual: { lo: m.lo + dp, hi: m.hi + dp } };
}

// The wheel: the bar under the pointer stays under it (right of the anchor the anchor stays, so the
// live edge keeps its place); the slot width stays within its bounds and the scroll within the
// frame's limits. {slotW, right} of the chart, n bars, x the pointer, deltaY the wheel's. Answers
// the new {slotW, right}, or null when the slot width is already at its bound or the wheel turned
// sideways only (a tilted wheel, or Shift with the wheel, arrives with deltaY 0).
export function wheelZoom({ G, n, slotW, right, x, deltaY }) {
  if (deltaY === 0) return null;
  const u = Math.min(x, G.anchor);
  const i = idxOfX(G, n, right, u);
  const next = clampSlot(slotW * (deltaY < 0 ? WHEEL_IN : WHEEL_OUT));
  if (next === slotW) return null;
  const room = plotRight(G) - G.anchor;
  return { slotW: next, right: keptRight(n - 1 - i - (G.anchor - u) / next, n, G.cw, room, next) };
}

// The crosshair's position: none over the price axis, above the top margin or on the time axis.
// snapP: the price the magnet caught, or null.
export function hoverAt(x, y, G, snapP = null) {
  if (x > plotRight(G) || y < 30 || y > G.H - 24) return null;
  return snapP === null ? { px: x, py: y } : { px: x, py: y, snapP };
}

// The pointer cursor while no gesture runs: what a press there would do.
export function pointerCursor(region, tool, overDrawing) {
  if (region === 'price') return 'ns-resize';
  if (region === 'time') return 'ew-resize';
  if (tool !== 'cursor') return 'crosshair';
  return overDrawing ? 'move' : '';
}

// What a double-click resets: the price axis its manual range, the time axis the zoom and scroll;
// on the plot it maximizes the chart.
export function doubleClickAction(region) {
  if (region === 'price') return 'auto-range';
  if (region === 'time') return 'live-edge';
  return 'maximize';
}

// The alert offers of a right-click at (x, y), in order: the drawing under it (a horizontal line by
// its price, a trend line or ray by its two points), the nearest key-level line within 7 px, and the
// price under the pointer. drawing: the hit drawing or null; lines: the key-level lines {v, code}.
export function contextOffers({ x, y, G, drawing, lines, yOf, pOfY }) {
  const onPlot = drawing && x <= plotRight(G);
  let level = null;
  let nearPx = LEVEL_REACH_PX;
  for (const l of lines) {
    const px = Math.abs(yOf(l.v) - y);
    if (px < nearPx) {
      level = l;
      nearPx = px;
    }
  }
  return alertOffers({
    hline: onPlot && drawing.type === 'hline' ? drawing : null,
    trend: onPlot && (drawing.type === 'trend' || drawing.type === 'ray') ? drawing : null,
    level,
    price: pOfY(y),
  });
}
