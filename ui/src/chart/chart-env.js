// The chart widget's clock, timers, animation frames and back end; tests and the benchmark hand in
// their own.

import { BackendApi } from '../core/bridge.js';

export const chartEnv = {
  api: BackendApi,
  now: () => Date.now(),
  perfNow: () => globalThis.performance.now(),
  setInterval: (fn, ms) => globalThis.setInterval(fn, ms),
  clearInterval: (id) => globalThis.clearInterval(id),
  requestFrame: (fn) => globalThis.requestAnimationFrame(fn),
  // The window's one trade flow (analysis/trade-flow.js), set at start-up; null draws no flow.
  flow: null,
  // The page's volume read of a flow symbol, (flowSym) → {rv, up, word}, set at start-up.
  volumeRead: null,
};
