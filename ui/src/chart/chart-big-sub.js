// An index chart's subscription of its future, whose trades give the chart its delta and big
// trades (the chart's own subscription brings a future's or a stock's). Kept beside the widget, one
// per chart: it follows the chart's flags after every load, on sleep and when `big` or `delta` is
// flipped.

import { flowSubscription } from '../analysis/flow-symbols.js';
import { chartEnv } from './chart-env.js';

const subs = new WeakMap();
const noop = () => {};

// The future the chart holds now, or null.
export const bigSub = (chart) => subs.get(chart) ?? null;

export function syncBig(chart) {
  const want = flowSubscription({
    symbol: chart.sym, awake: chart.awake, intraday: chart.intraday, big: !!chart.show.big, delta: !!chart.show.delta,
  });
  const held = bigSub(chart);
  if (want === held) return;
  if (held) chartEnv.api.unsubscribe(held, true).catch(noop);
  subs.set(chart, want);
  if (want) chartEnv.api.subscribe(want, true).catch(noop);
}

// The back end forgot every subscription (a settings save): the next sync subscribes again.
export function forgetBigSub(chart) {
  subs.delete(chart);
}
