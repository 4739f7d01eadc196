// The window's stored chart configurations, what each chart is made from, and the one-time switch
// of the main window to a single chart at first start.

import { PrefStore, readPref, writePref } from '../core/store.js';

export const cleanSymbol = (sym) => String(sym).replace(/^\/+/, '');

// Main window only, once: a first start shows one chart, and a stored side-by-side pair of an
// older version opens stacked.
export function migrateStacked() {
  if (PrefStore.get('stacked1', undefined) !== undefined) return;
  writePref('stacked1', true);
  const stored = PrefStore.get('layout', undefined);
  if (stored === undefined) writePref('layout', '1');
  else if (stored === '2') writePref('layout', '2v');
}

export function readChartConfigs() {
  return readPref('charts');
}

// The chart's constructor arguments from its stored configuration: the global show flags with the
// chart's own over them.
export function chartArgs(config, globalShow) {
  return {
    sym: cleanSymbol(config.sym),
    tf: config.tf,
    cmp: [...(config.cmp ?? [])],
    show: { ...globalShow, ...(config.show ?? {}) },
    scr: { ...(config.scr ?? {}) },
  };
}

export function chartConfigOf(chart) {
  return { sym: chart.sym, tf: chart.tf, cmp: [...chart.cmp], show: { ...chart.show }, scr: { ...chart.scriptsOn } };
}
