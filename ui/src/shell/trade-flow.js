// The window's one trade flow (analysis/trade-flow.js): the day's order flow and big trades of
// every tick, and the big-trade minimum of each flow symbol, kept in storage. It hears each tick
// before the charts do, saves what changed every few seconds, and asks a chart for a frame when
// the flow it shows changed.

import { flowSymbol } from '../analysis/flow-symbols.js';
import { createTradeFlow, SAVE_EVERY_MS } from '../analysis/trade-flow.js';
import { chartEnv } from '../chart/chart-env.js';
import { addTickListener } from '../core/events.js';
import { RawStore } from '../core/store.js';
import { tellNotSaved, writeMakingRoom } from './storage-room.js';

let flow = null;

// Trade flow may push out only trade flow of other days; a write that still fails is dropped (the
// page goes on from memory and writes again at the next save).
const flowStorage = {
  read: (name) => RawStore.read(name),
  write(name, text) {
    const res = writeMakingRoom(name, text);
    if (!res.ok) throw res.error;
  },
};

// Whether a change of `sym`'s flow shows on the chart.
const showsFlow = (chart, sym) =>
  chart.awake && !chart.clean && chart.intraday && (chart.show.big || chart.show.delta) && flowSymbol(chart.sym) === sym;

// Start-up, once the store is set up and before the charts listen to ticks. charts() answers the
// window's charts.
export function startTradeFlow(charts = () => []) {
  flow = createTradeFlow({
    storage: flowStorage,
    schedule: (fn, ms) => setTimeout(fn, ms),
    // The minimums are the user's own; the day's flow is written again at the next save.
    onWriteFailure: (name) => {
      if (name === 'bigMin') tellNotSaved();
    },
  });
  chartEnv.flow = flow;
  addTickListener((tick) => flow.onTick(tick));
  flow.onFlowChange((sym) => {
    for (const chart of charts()) if (showsFlow(chart, sym)) chart.schedule();
  });
  setInterval(() => flow.save(), SAVE_EVERY_MS);
  return flow;
}

export const tradeFlow = () => flow;
