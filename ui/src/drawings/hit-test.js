// Which drawing lies under the pointer, and which of its points it grabs. Lines are tested without
// their extensions, so an extended line is picked only between its own points.

import { channelOffsetPx, NOTE_BOX, rayHitSegment, screenPoints } from './projection.js';

// Reach of the pointer, in px, per kind of target.
const HANDLE_PX = 8;
const LINE_PX = 6;
const BOX_PAD_PX = 4;
// A box is at least this wide for the hit test (a position is drawn at least 30 px wide).
const BOX_MIN_W = 34;
const CHANNEL_PX = 5;

const BOX_TYPES = ['rect', 'fib', 'long', 'short', 'vp'];

// Distance from (x, y) to the segment a-b; to a itself when the segment has no length.
export function segmentDistance(x, y, x1, y1, x2, y2) {
  const dx = x2 - x1;
  const dy = y2 - y1;
  const len2 = dx * dx + dy * dy;
  const u = len2 > 0 ? Math.min(1, Math.max(0, ((x - x1) * dx + (y - y1) * dy) / len2)) : 0;
  return Math.hypot(x - (x1 + u * dx), y - (y1 + u * dy));
}

// The point within reach nearest to (x, y), the earlier on a tie; -1 when none is. Zoomed out, a
// drawing's points can lie a few px apart, and the one under the pointer must still be the one grabbed.
function nearestHandle(s, x, y) {
  let end = -1;
  let best = HANDLE_PX;
  for (let k = 0; k < s.length; k++) {
    const dist = Math.hypot(s[k].x - x, s[k].y - y);
    if (dist < best || (end < 0 && dist === best)) {
      end = k;
      best = dist;
    }
  }
  return end;
}

function onBox(s, x, y) {
  let x1 = Infinity;
  let x2 = -Infinity;
  let y1 = Infinity;
  let y2 = -Infinity;
  for (const pt of s) {
    x1 = Math.min(x1, pt.x);
    x2 = Math.max(x2, pt.x);
    y1 = Math.min(y1, pt.y);
    y2 = Math.max(y2, pt.y);
  }
  const right = Math.max(x2, x1 + BOX_MIN_W) + BOX_PAD_PX;
  return x > x1 - BOX_PAD_PX && x < right && y > y1 - BOX_PAD_PX && y < y2 + BOX_PAD_PX;
}

function onChannel(s, x, y) {
  if (s.length < 3 || s[1].x === s[0].x) return false;
  const u = (x - s[0].x) / (s[1].x - s[0].x);
  if (u < 0 || u > 1) return false;
  const base = s[0].y + (s[1].y - s[0].y) * u;
  const f = channelOffsetPx(s[0], s[1], s[2]);
  return y > Math.min(base, base + f) - CHANNEL_PX && y < Math.max(base, base + f) + CHANNEL_PX;
}

// One drawing whose points are at s on screen: a hit result {drawing, end?} or null.
export function hitOne(d, s, x, y, cw) {
  if (d.type !== 'text' && d.type !== 'hline') {
    const end = nearestHandle(s, x, y);
    if (end >= 0) return { drawing: d, end };
  }
  let on = false;
  if (d.type === 'hline') {
    on = Math.abs(s[0].y - y) < LINE_PX;
  } else if (d.type === 'trend') {
    on = segmentDistance(x, y, s[0].x, s[0].y, s[1].x, s[1].y) < LINE_PX;
  } else if (d.type === 'ray') {
    const r = rayHitSegment(s[0], s[1], cw);
    on = segmentDistance(x, y, r.x1, r.y1, r.x2, r.y2) < LINE_PX;
  } else if (BOX_TYPES.includes(d.type)) {
    on = onBox(s, x, y);
  } else if (d.type === 'channel') {
    on = onChannel(s, x, y);
  } else if (d.type === 'text') {
    const { x: x0, y: y0 } = s[0];
    const w = d._w ?? NOTE_BOX.unmeasuredW;
    on = x > x0 - NOTE_BOX.left && x < x0 + w + NOTE_BOX.right && y > y0 - NOTE_BOX.above && y < y0 + NOTE_BOX.below;
  }
  return on ? { drawing: d } : null;
}

// The topmost drawing under (x, y): the list is tried from its end (painted last, on top). The
// caller answers null itself when the chart has no geometry or compares symbols.
export function hitTest(drawings, x, y, C) {
  for (let k = drawings.length - 1; k >= 0; k--) {
    const d = drawings[k];
    const hit = hitOne(d, screenPoints(d, C), x, y, C.cw);
    if (hit) return hit;
  }
  return null;
}
