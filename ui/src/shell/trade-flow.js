// The window's one trade flow (analysis/trade-flow.js): the day's order flow and big trades, and
// the big-trade minimum of each flow symbol, kept in storage.

import { createTradeFlow } from '../analysis/trade-flow.js';
import { RawStore } from '../core/store.js';

let flow = null;

// Start-up, once the store is set up.
export function startTradeFlow() {
  flow = createTradeFlow({ storage: RawStore, schedule: (fn, ms) => setTimeout(fn, ms) });
  return flow;
}

export const tradeFlow = () => flow;
