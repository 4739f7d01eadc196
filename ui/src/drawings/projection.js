// Where drawings fall on a chart: points of time and price to CSS px and back, and the lines that run
// on to the plot's edges.
//
// Everything here works on the chart's coordinates of one frame, a record the chart builds from its
// geometry (times are Unix seconds, indices fractional bar positions, x and y CSS px of the chart box):
/**
 * @typedef {object} Coords
 * @property {Array<{t:number,o:number,h:number,l:number,c:number}>} bars  oldest first (the magnet reads them)
 * @property {number} cw            plot width; the plot runs from x = 8 to 8 + cw
 * @property {(t:number) => number} idxOfT   time to index: across gaps, and one slot per timeframe beyond the bars
 * @property {(i:number) => number} tOfIdx   its inverse
 * @property {(i:number) => number} xOfIdx
 * @property {(x:number) => number} idxOfX
 * @property {(p:number) => number} y        price to y in the main pane
 * @property {(y:number) => number} pOfY
 */

export const PLOT_LEFT = 8;
// Extended lines end just outside the plot, so the main pane's clip cuts them at its edges.
const EXT_LEFT = 6;
const EXT_RIGHT_GAP = 2;
// A ray is drawn this far beyond the plot's right edge; the clip cuts it there.
const RAY_BEYOND = 50;

// A text note's box around its baseline's left end (x, y): from x − left to x + its width + right
// across, from y − above to y + below down. A note not measured by a frame yet counts this wide.
export const NOTE_BOX = Object.freeze({ left: 4, right: 4, above: 15, below: 5, unmeasuredW: 80 });

export const plotRight = (cw) => PLOT_LEFT + cw;

// A time past the newest bar lies one slot per timeframe period beyond it, a time inside a gap of
// the bars at the end of the slot of the bar before the gap.
export const toScreen = (pt, C) => ({ x: C.xOfIdx(C.idxOfT(pt.t)), y: C.y(pt.p) });

export const screenPoints = (d, C) => d.pts.map((pt) => toScreen(pt, C));

export const fromScreen = (x, y, C) => ({ t: C.tOfIdx(C.idxOfX(x)), p: C.pOfY(y) });

// The line between two screen points, run on to the extension edges on the sides `ext` names. The
// left point is the one with the smaller x (on equal x, a); the slope is 0 for a vertical pair.
export function extendedSegment(a, b, ext, cw) {
  const [l, r] = b.x < a.x ? [b, a] : [a, b];
  const m = r.x === l.x ? 0 : (r.y - l.y) / (r.x - l.x);
  const edgeL = EXT_LEFT;
  const edgeR = plotRight(cw) + EXT_RIGHT_GAP;
  return {
    x1: ext?.l ? edgeL : l.x,
    y1: ext?.l ? l.y + (edgeL - l.x) * m : l.y,
    x2: ext?.r ? edgeR : r.x,
    y2: ext?.r ? l.y + (edgeR - l.x) * m : r.y,
  };
}

// The x span of a box-like drawing (rectangle, Fibonacci) with its points at xa and xb: their span,
// or an extension edge.
export function boxSpan(xa, xb, ext, cw) {
  return {
    x1: ext?.l ? EXT_LEFT : Math.min(xa, xb),
    x2: ext?.r ? plotRight(cw) + EXT_RIGHT_GAP : Math.max(xa, xb),
  };
}

// A ray from a through b to `endX`; only the segment a-b when b is not right of a.
function rayTo(a, b, endX) {
  const dx = b.x - a.x;
  if (!(dx > 0)) return { x1: a.x, y1: a.y, x2: b.x, y2: b.y };
  return { x1: a.x, y1: a.y, x2: endX, y2: a.y + ((endX - a.x) * (b.y - a.y)) / dx };
}

// As drawn: on past the plot's right edge.
export const rayLine = (a, b, cw) => rayTo(a, b, plotRight(cw) + RAY_BEYOND);

// As hit: up to the plot's right edge (never back behind its origin).
export const rayHitSegment = (a, b, cw) => rayTo(a, b, Math.max(plotRight(cw), a.x));

// A channel's width in px: how far its third point lies below its base line (negative: above), the
// base taken at the third point's own x.
export function channelOffsetPx(s0, s1, s2) {
  const u = s1.x === s0.x ? 0 : (s2.x - s0.x) / (s1.x - s0.x);
  return s2.y - (s0.y + (s1.y - s0.y) * u);
}

export const shiftedY = (seg, dy) => ({ x1: seg.x1, y1: seg.y1 + dy, x2: seg.x2, y2: seg.y2 + dy });
