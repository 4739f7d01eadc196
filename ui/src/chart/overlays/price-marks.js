// What the price-structure overlays share: when they draw, the right edge of the candle area, their
// 9-px label font, and a per-chart memo of an engine's answer, so that frames which change nothing
// the engine reads (a pointer move, a countdown second) ask it nothing, and an answer equal to the
// last one is the last one: an overlay keyed on it builds its view again only when it changes.

import { sameKey } from '../overlay.js';
import { monoFont } from '../palette.js';

export const FONT_9 = `9px ${monoFont}`;

// Intraday charts outside clean view.
export const onIntraday = (input) => input.intraday && !input.clean;

// Right edge of the candle area: the plot less the session-profile lane.
export const candleRight = (G) => 8 + G.cw - G.prof;

// A 1-px outline of a box, on whole pixels plus 0.5 so that it stays crisp.
export function outlineBox(ctx, left, top, width, height) {
  const x0 = Math.round(left);
  const y0 = Math.round(top);
  ctx.strokeRect(x0 + 0.5, y0 + 0.5, Math.round(left + width) - x0, Math.round(top + height) - y0);
}

// A per-chart memo: {deps, out}.
export const createMemo = () => ({ deps: null, out: null });

// The answer for deps (compared with Object.is), worked out by compute() only when they changed;
// a fresh answer that same(last, fresh) finds equal gives the last one back.
export function remember(memo, deps, compute, same) {
  if (memo.deps !== null && sameKey(memo.deps, deps)) return memo.out;
  const out = compute();
  if (memo.deps === null || !same(memo.out, out)) memo.out = out;
  memo.deps = deps;
  return memo.out;
}

// Whether two lists of records hold the same values in these fields, in the same order.
export const sameRecords = (fields) => (a, b) => a.length === b.length
  && a.every((x, i) => fields.every((f) => Object.is(x[f], b[i][f])));
