// What the price-structure overlays share: when they draw, the right edge of the candle area, their
// 9-px label font, and a per-chart memo of an engine's answer, so that frames which change nothing
// the engine reads (a pointer move, a countdown second) ask it nothing.

import { sameKey } from '../overlay.js';
import { monoFont } from '../palette.js';

export const FONT_9 = `9px ${monoFont}`;

// Intraday charts outside clean view.
export const onIntraday = (input) => input.intraday && !input.clean;

// Right edge of the candle area: the plot less the session-profile lane.
export const candleRight = (G) => 8 + G.cw - G.prof;

// A per-chart memo: {deps, out}.
export const createMemo = () => ({ deps: null, out: null });

// The answer for deps (compared with Object.is), worked out by compute() only when they changed.
export function remember(memo, deps, compute) {
  if (memo.deps === null || !sameKey(memo.deps, deps)) {
    memo.out = compute();
    memo.deps = deps;
  }
  return memo.out;
}
