// The bars a fixed-range volume profile ("vp") covers and the box they make, from the volume
// profile engine: the box's edges are the drawing's two times, its top the highest high and its
// bottom the lowest low of those bars; the drawing's points follow the box, so its handles sit on the
// box's corners.

import { fixedRangeProfile } from '../analysis/volume-profile.js';

// {from, to, hi, lo} (bar indices, prices), or null when fewer than two bars lie in the range.
export function fixedRange(d, C) {
  const r = fixedRangeProfile(C.bars, d.pts[0].t, d.pts[1].t, null);
  return r && { from: r.from, to: r.to, hi: r.high, lo: r.low };
}

// Puts the earlier point on the range's high and the later on its low, in memory only: this is
// worked out again on every frame and is not a change of the user's (nothing is stored). Answers
// the range, or null when the profile covers too few bars (its points then stay as they are).
export function settleFixedRange(d, C) {
  const range = fixedRange(d, C);
  if (!range) return null;
  const [a, b] = d.pts;
  const earlier = a.t <= b.t ? a : b;
  const later = earlier === a ? b : a;
  earlier.p = range.hi;
  later.p = range.lo;
  return range;
}

// Whether the profile reaches the newest bar, whose high and low still change with every price.
export const reachesNewest = (d, C) => C.bars.length > 0 && Math.max(d.pts[0].t, d.pts[1].t) >= C.bars[C.bars.length - 1].t;
