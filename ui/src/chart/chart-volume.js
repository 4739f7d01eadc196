// The volume a chart reads: its bars' own, or on an index chart (which has none) its future's,
// borrowed by asking the back end for the future's bars at the chart's timeframe, all hours, and
// matched by bar start. A frame that finds the borrowed volume missing or a minute old asks again,
// once a minute at most; the request goes out after the frame, never inside it, and its answer
// paints the chart again unless the chart has moved on to another symbol or timeframe.

import { indexProxy } from '../analysis/flow-symbols.js';
import { createProxyVolume, ownVolume, proxyKey } from '../analysis/volume-reading.js';
import { chartEnv } from './chart-env.js';

const proxies = new WeakMap();
const OWN = Object.freeze({ volOf: ownVolume, version: 0, proxy: null });
const noop = () => {};

function ask(chart, pv, proxy, tf, key) {
  chartEnv.api.history(proxy, tf, true).then((list) => {
    if (Array.isArray(list) && pv.take(key, list)) chart.schedule();
  }, noop);
}

// {volOf: bar → volume, or null while an index's borrowed volume is not in; version: changes
// whenever volOf reads other volumes; proxy: the future borrowed from, or null}.
export function chartVolumes(chart) {
  const proxy = Object.hasOwn(indexProxy, chart.sym) ? indexProxy[chart.sym] : null;
  if (!proxy) return OWN;
  let pv = proxies.get(chart);
  if (!pv) proxies.set(chart, (pv = createProxyVolume()));
  const { tf } = chart;
  const key = proxyKey(proxy, tf, !!chart.show.eth);
  if (pv.want(key, chartEnv.now())) queueMicrotask(() => ask(chart, pv, proxy, tf, key));
  return { volOf: pv.accessor(), version: pv.version(), proxy };
}
