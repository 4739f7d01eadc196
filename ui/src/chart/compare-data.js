// What the compare frame shows, worked out with the frame input while the chart compares symbols:
// each series aligned on the chart's bars (kept per chart between frames), as percentages from its
// first value in view, the percentage scale, the hovered bar and the legend's read-out.

import { compareReadout, compareScale, percentLine } from '../analysis/compare-lines.js';
import { createCompareSeries } from '../analysis/compare-series.js';
import { recordKind } from './overlay.js';

const COMPARE_SERIES = recordKind('compare series', createCompareSeries);
const NO_BARS = Object.freeze([]);

// input: the frame input with G set (iFrom..iTo in view) and coords; cmp: the compare symbols;
// cmpBars: their bar lists by symbol; yManual: a manual range in percent, or null.
// → {syms, values, lines, F, V, H, hovering, lo, hi, readout}
export function compareData(input, cmp, cmpBars, yManual) {
  const { bars, G, hover } = input;
  const aligned = input.record(COMPARE_SERIES).update({
    bars,
    version: input.versions.bars,
    // A compare list is replaced when its history comes or merges, and only grows in place.
    cmp: cmp.map((sym) => ({ sym, bars: cmpBars.get(sym) ?? NO_BARS, version: 0 })),
  });
  const syms = [input.sym, ...cmp];
  const values = [aligned.own, ...aligned.series.map((s) => s.values)];
  const F = G.iFrom;
  const V = G.iTo;
  const lines = values.map((v) => percentLine(v, F, V));
  const { lo, hi } = compareScale(lines, yManual);
  const hovering = !!hover;
  const H = hovering ? Math.max(F, Math.min(V, Math.round(input.coords.idxOfX(hover.px)))) : V;
  const readout = compareReadout({ tf: input.tf, bars, syms, values, lines, F, V, H, hovering });
  return { syms, values, lines, F, V, H, hovering, lo, hi, readout };
}
