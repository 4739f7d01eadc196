// The rules that give a drawing its shape: how it starts, follows the pointer while it is placed,
// is finished, is moved whole and is reshaped by one of its points. They change the drawing in place;
// C is the chart's coordinates (projection.js).

import { cleanNoteText } from './drawing-record.js';
import { fromScreen } from './projection.js';
import { toolOf } from './tools.js';

// A press and its release further apart than this (straight-line px) are a drag, not a click.
export const DRAG_PX = 6;
// A position finished with its target less than this many bars right of the entry is widened...
const POSITION_MIN_BARS = 3;
// ...to this many bars.
const POSITION_WIDE_BARS = 24;
// A position placed with its target at the entry's price gets this share of the price as distance.
const POSITION_MIN_SHARE = 0.001;

const copy = (pt) => ({ t: pt.t, p: pt.p });

export const isDrag = (press, release) => Math.hypot(release.x - press.x, release.y - press.y) > DRAG_PX;

// A new drawing of a tool at a point: a horizontal line is complete at once; the other tools start
// pending with a second point on the first, which the pointer then moves. `id` 0 until finished.
export function startDrawing(tool, point) {
  const d = { id: 0, type: tool, color: toolOf(tool).color, pts: [point] };
  if (tool === 'hline') return d;
  d.pts.push(copy(point));
  if (tool === 'long' || tool === 'short') fixPos(d);
  return d;
}

// A text note from what was typed, or null when nothing was (the note input then stores nothing).
export function noteDrawing(raw, point) {
  const text = cleanNoteText(raw);
  return text === null ? null : { id: 0, type: 'text', color: toolOf('text').color, text, pts: [point] };
}

// The point the pointer moves while a drawing is pending: a channel's last, else point 1.
export function followPointer(d, point) {
  d.pts[d.type === 'channel' ? d.pts.length - 1 : 1] = point;
  if (d.type === 'long' || d.type === 'short') fixPos(d);
}

// A press, or the release of a drag, on a pending drawing. A channel with only its base gets its
// width point (a copy of the base's end); answers whether the drawing is now to be finished.
export function advancePending(d) {
  if (d.type === 'channel' && d.pts.length === 2) {
    d.pts.push(copy(d.pts[1]));
    return false;
  }
  return true;
}

// Long and short: the target lies above the entry of a long (below for a short) whichever side the
// pointer is on; the stop starts on the other side at half the distance; both at the later time.
export function fixPos(d) {
  const entry = d.pts[0];
  const n = Math.abs(d.pts[1].p - entry.p) || entry.p * POSITION_MIN_SHARE;
  const s = d.type === 'long' ? 1 : -1;
  const t = Math.max(d.pts[1].t, entry.t);
  d.pts[1] = { t, p: entry.p + s * n };
  d.pts[2] = { t, p: entry.p - (s * n) / 2 };
}

// A channel's width: its third point's distance in price from the base line at its own bar position.
export function chOff(d, C) {
  const [a, b, w] = d.pts;
  const i0 = C.idxOfT(a.t);
  const i1 = C.idxOfT(b.t);
  const f = i1 === i0 ? 0 : (C.idxOfT(w.t) - i0) / (i1 - i0);
  return w.p - (a.p + (b.p - a.p) * f);
}

// Puts the width point back at the middle of the base line, keeping the width.
export function normCh(d, C, off = chOff(d, C)) {
  const [a, b] = d.pts;
  d.pts[2] = { t: C.tOfIdx((C.idxOfT(a.t) + C.idxOfT(b.t)) / 2), p: (a.p + b.p) / 2 + off };
}

// The last shape rules before a drawing is kept; false when it cannot be finished yet (a channel
// without its width point stays pending).
export function finishShape(d, C) {
  if (d.type === 'long' || d.type === 'short') {
    fixPos(d);
    const i0 = C.idxOfT(d.pts[0].t);
    if (C.idxOfT(d.pts[1].t) - i0 < POSITION_MIN_BARS) {
      const t = C.tOfIdx(i0 + POSITION_WIDE_BARS);
      d.pts[1].t = t;
      d.pts[2].t = t;
    }
  } else if (d.type === 'channel') {
    if (d.pts.length < 3) return false;
    normCh(d, C);
  }
  return true;
}

// Reshaping by point k. A position's target and stop keep one common time (the right edge); a
// channel keeps its width when its base moves and re-centres its width point.
export function dragEnd(d, k, point, C) {
  if (d.type === 'long' || d.type === 'short') {
    d.pts[k] = point;
    if (k === 1 || k === 2) d.pts[3 - k] = { t: point.t, p: d.pts[3 - k].p };
  } else if (d.type === 'channel') {
    if (k === 2) {
      d.pts[2] = point;
      normCh(d, C);
    } else {
      const w = chOff(d, C);
      d.pts[k] = point;
      normCh(d, C, w);
    }
  } else {
    d.pts[k] = point;
  }
}

// A press on a drawing with the cursor: what moving and reshaping start from. `end` is the grabbed
// point's index, absent to move the whole drawing.
export function grab(d, x, y, C, end) {
  return { drawing: d, end, i: C.idxOfX(x), p: C.pOfY(y), pts: d.pts.map(copy), idx: d.pts.map((pt) => C.idxOfT(pt.t)) };
}

// The pointer at (x, y) during the gesture. A whole drawing moves by bars, not by time, so it keeps
// its length in bars across a night or a weekend. The magnet never acts here.
export function dragTo(g, x, y, C) {
  const d = g.drawing;
  if (g.end !== undefined) {
    dragEnd(d, g.end, fromScreen(x, y, C), C);
    return;
  }
  const di = C.idxOfX(x) - g.i;
  const dp = C.pOfY(y) - g.p;
  g.pts.forEach((pt, k) => {
    d.pts[k] = { t: C.tOfIdx(g.idx[k] + di), p: pt.p + dp };
  });
}
