// The EMA trend: a 9-bar and a 21-bar exponential moving average of the closes, the trend word of
// a bar against them, the trend series of a chart (kept up to date from its newest bar) and the
// trend word of a whole bar list for the trend row.

import { createFoldCursor } from './bar-fold.js';

export const FAST_LENGTH = 9;
export const SLOW_LENGTH = 21;
const FAST_K = 2 / (FAST_LENGTH + 1);
const SLOW_K = 2 / (SLOW_LENGTH + 1);
// A bar list shorter than this reads as mixed in the trend row.
const TREND_MIN_BARS = SLOW_LENGTH + 1;

const emaStep = (prev, close, k) => close * k + prev * (1 - k);

// "up" when fast > slow and the close is above slow, "dn" when fast < slow and the close is below
// slow, else "fl" (mixed).
export function trendOf(close, fast, slow) {
  if (fast > slow && close > slow) return 'up';
  if (fast < slow && close < slow) return 'dn';
  return 'fl';
}

// The trend series of a chart: {fast, slow}, one value each per bar, both starting at the first
// close and running over every bar without restarting. update() answers the engine's own record,
// brought up to date in place; `version` changes whenever bars other than the newest were edited.
export function createTrendEngine() {
  const cursor = createFoldCursor();
  const out = { fast: [], slow: [] };
  // The two averages after the bar before the newest.
  let baseFast = NaN;
  let baseSlow = NaN;
  return {
    update(bars, { version } = {}) {
      const n = bars.length;
      const start = cursor.from(bars, version);
      let fast = baseFast;
      let slow = baseSlow;
      for (let i = start; i < n; i++) {
        if (i === n - 1) {
          baseFast = fast;
          baseSlow = slow;
        }
        const c = bars[i].c;
        if (i === 0) {
          fast = c;
          slow = c;
        } else {
          fast = emaStep(fast, c, FAST_K);
          slow = emaStep(slow, c, SLOW_K);
        }
        out.fast[i] = fast;
        out.slow[i] = slow;
      }
      out.fast.length = n;
      out.slow.length = n;
      return out;
    },
  };
}

// The trend word of a bar list at its last bar: "fl" below 22 bars.
export function seriesTrend(bars) {
  const n = Array.isArray(bars) ? bars.length : 0;
  if (n < TREND_MIN_BARS) return 'fl';
  let fast = bars[0].c;
  let slow = fast;
  for (let i = 1; i < n; i++) {
    fast = emaStep(fast, bars[i].c, FAST_K);
    slow = emaStep(slow, bars[i].c, SLOW_K);
  }
  return trendOf(bars[n - 1].c, fast, slow);
}
