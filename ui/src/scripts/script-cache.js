// The window's evaluation cache of script results, and the choice of what a chart draws.
//
// A script runs again only when its source, the chart's symbol, timeframe, number of bars, newest
// close or, when the chart gives one, the version of its bars has changed since a cached run;
// scrolling, zooming and pointer moves reuse the cached result.
//
// The cache holds one slot per chart and source: the key of the last run there and its outcome. A
// new run replaces the slot's outcome, so a live chart keeps one result per script rather than one
// per tick (plot series of many thousands of bars each).

import { runScript } from './engine.js';

// Emptied whole when a new entry is about to be added while it holds more than this.
export const CACHE_LIMIT = 400;
const NO_BAR = '-';

export function createScriptCache() {
  return new Map();
}

//   chart: {slot?, sym, tf, bars, barsVersion?, vwap?()}; slot tells the window's charts apart
export function scriptCacheKey(src, chart) {
  const bars = chart.bars ?? [];
  const n = bars.length;
  const newest = n > 0 ? String(bars[n - 1]?.c) : NO_BAR;
  const key = `${src}|${chart.sym}|${chart.tf}|${n}|${newest}`;
  return chart.barsVersion === undefined ? key : `${key}|${chart.barsVersion}`;
}

// The cached {result} or {error} of a script on a chart, running it on a miss. The chart's vwap()
// is asked for only when the script uses ta.vwap.
export function evalScript(cache, src, chart) {
  const key = scriptCacheKey(src, chart);
  const slot = `${chart.slot}|${src}`;
  const held = cache.get(slot);
  if (held?.key === key) return held.outcome;
  const run = runScript(src, chart.bars ?? [], () => chart.vwap?.());
  const outcome = run.error !== undefined ? { error: run.error } : { result: run.result };
  if (!held && cache.size > CACHE_LIMIT) cache.clear();
  cache.set(slot, { key, outcome });
  return outcome;
}

// What a chart draws from its scripts: the results of the scripts that are on (isOn(script)), in
// list order, failures dropped; `overlay` those on the price chart, `pane` the first of the others.
// When it holds the same results as `previous` (the chart's last answer), that answer itself, so
// that the chart's layers keyed on it stay cached.
export function scriptsFor(cache, scripts, chart, isOn, previous = null) {
  const overlay = [];
  let pane = null;
  for (const script of scripts) {
    if (!isOn(script)) continue;
    const { result } = evalScript(cache, script.src, chart);
    if (!result) continue;
    if (result.overlay) overlay.push(result);
    else if (!pane) pane = result;
  }
  const same = previous && previous.pane === pane && previous.overlay.length === overlay.length
    && overlay.every((r, i) => r === previous.overlay[i]);
  return same ? previous : { overlay, pane };
}
