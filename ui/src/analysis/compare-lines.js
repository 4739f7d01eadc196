// Comparison lines: the compare list and its input, and what the compare frame draws from the
// aligned series (compare-series.js): each series as its percentage change from its first value in
// view, on one scale that always holds 0 %, with the legend's read-out. Pixel placement, the
// session markers and the stacking of end tags are the chart's own (sessions.js, tags.js).

import { dateMD, timeHM, timeHMS } from '../core/ny-time.js';
import { MAX_COMPARE } from '../core/pref-keys.js';
import { tfChartLabel, tfSeconds } from '../core/timeframes.js';

// By series position: the chart's own symbol, then the first and second compare symbol.
export const compareColors = Object.freeze(['#e6e9ee', '#93b8ff', '#fdba74']);
export const compareLineWidths = Object.freeze([1.6, 1.25, 1.25]);
export const COMPARE_FULL = 'Compare holds 2 symbols. Remove one with its red \u00d7 first';

const SYMBOL = /^[A-Z0-9.]{1,10}$/;
// The scale's room above and below the lines, as a share of their span; a flat span gets 0.05 %.
const SCALE_PAD = 0.08;
const FLAT_PAD = 0.05;
const GRID_STEPS = [0.01, 0.02, 0.05, 0.1, 0.2, 0.25, 0.5, 1, 2, 5, 10];
const WIDEST_STEP = 20;
// At least this many grid steps fit, or one per 45 px of plot height when that is more.
const MIN_GRID_LINES = 4;
const GRID_PX = 45;

// "+1.25%", "−0.50%" (a true minus), "+0.00%".
export function fmtPct(x) {
  return `${x < 0 ? '\u2212' : '+'}${Math.abs(x).toFixed(2)}%`;
}

// What the compare button does: show the "full" hint, or open or close the input.
export function compareButton(count, inputOpen) {
  if (inputOpen) return 'close';
  return count >= MAX_COMPARE ? 'hint' : 'open';
}

// The list after Enter in the compare input, or null when the entry is dropped: trimmed, leading
// slashes removed, upper case, 1 to 10 of A-Z, 0-9 and "."; not the chart's symbol, not compared
// already, and only while fewer than two are compared.
export function addCompare(text, chartSym, cmp) {
  const sym = String(text).trim().replace(/^\/+/, '').toUpperCase();
  if (!SYMBOL.test(sym) || sym === chartSym || cmp.includes(sym) || cmp.length >= MAX_COMPARE) return null;
  return [...cmp, sym];
}

// What loadCmp sends: unsubscriptions of symbols no longer compared (their bars are dropped too),
// subscriptions of newly compared ones, and histories of those without bars yet.
//   subs: Set of subscribed compare symbols; loaded: Set of symbols that have bars
export function compareLoadPlan(cmp, subs, loaded) {
  return {
    unsubscribe: [...subs].filter((s) => !cmp.includes(s)),
    subscribe: cmp.filter((s) => !subs.has(s)),
    history: cmp.filter((s) => !loaded.has(s)),
  };
}

// One series as percentages over the bars F..V: {base, pct} with pct[i - F] the change of bar i
// from the base (NaN where the value is missing), or null when the line is left out: no value in
// view, or a base of 0 that would put every point at infinity.
export function percentLine(values, F, V) {
  let base = NaN;
  for (let i = F; i <= V; i++) {
    if (Number.isFinite(values[i])) {
      base = values[i];
      break;
    }
  }
  if (!Number.isFinite(base) || base === 0) return null;
  const pct = new Float64Array(V - F + 1);
  for (let i = F; i <= V; i++) {
    const p = (values[i] / base - 1) * 100;
    pct[i - F] = Number.isFinite(p) ? p : NaN;
  }
  return { base, pct };
}

// The percentage scale {lo, hi}: 0 and every percentage in view, padded; a manual range wins.
export function compareScale(lines, yManual = null) {
  if (yManual) return { lo: yManual.lo, hi: yManual.hi };
  let lo = 0;
  let hi = 0;
  for (const line of lines) {
    if (!line) continue;
    for (const p of line.pct) {
      if (p < lo) lo = p;
      if (p > hi) hi = p;
    }
  }
  const pad = hi > lo ? (hi - lo) * SCALE_PAD : FLAT_PAD;
  return { lo: lo - pad, hi: hi + pad };
}

export function pctGridStep(lo, hi, plotH) {
  const most = Math.max(MIN_GRID_LINES, plotH / GRID_PX);
  const listed = GRID_STEPS.find((step) => (hi - lo) / step <= most);
  if (listed !== undefined) return listed;
  // Steps of 20 closer than a pixel (a symbol up many times over, or one wild price) would be
  // drawn as a solid block, and without end for a span of 1e18; such spans take tenfold steps.
  let step = WIDEST_STEP;
  while ((hi - lo) / step > plotH && Number.isFinite(step)) step *= 10;
  return step;
}

// The grid lines: each multiple of step within lo..hi, {v, zero, text}; none for a scale or step
// that is not finite.
export function pctGridLines(lo, hi, step) {
  const out = [];
  if (!Number.isFinite(lo) || !Number.isFinite(hi) || !Number.isFinite(step) || !(step > 0)) return out;
  for (let k = Math.ceil(lo / step - 1e-9); k <= Math.floor(hi / step + 1e-9); k++) {
    const v = k * step;
    out.push({ v, zero: k === 0, text: fmtPct(v) });
  }
  return out;
}

// The end tag of each drawn line at its last percentage in view: {v, col, sym, text, i}. The
// chart's tag placer leaves out those outside the scale and pushes close ones apart.
export function compareEndTags(syms, lines, F) {
  const tags = [];
  lines.forEach((line, k) => {
    if (!line) return;
    for (let j = line.pct.length - 1; j >= 0; j--) {
      if (Number.isNaN(line.pct[j])) continue;
      tags.push({ v: line.pct[j], col: compareColors[k], sym: syms[k], text: fmtPct(line.pct[j]), i: F + j });
      return;
    }
  });
  return tags;
}

// A bar's time as the compare frame names it.
export function compareTimeLabel(t, tf) {
  if (tf === 'D' || tf === 'W') return dateMD(t);
  return tfSeconds(tf) < 60 ? timeHMS(t) : timeHM(t);
}

// The legend while comparing: one item per series {sym, col, text, raw, removable} and the
// trailer. F..V are the bars in view, H is the hovered bar (V without a pointer); raw (the close
// or the carried close, two decimals) shows only while hovering.
//   syms: own symbol first; values: per series, one entry per chart bar; lines: percentLine results
export function compareReadout({ tf, bars, syms, values, lines, F, V, H, hovering }) {
  const items = syms.map((sym, k) => {
    const p = lines[k] ? lines[k].pct[H - F] : NaN;
    const v = values[k][H];
    return {
      sym,
      col: compareColors[k],
      text: Number.isNaN(p) ? '\u2014' : fmtPct(p),
      raw: hovering && Number.isFinite(v) ? v.toFixed(2) : null,
      removable: k > 0,
    };
  });
  // A box too narrow for a plot shows no bar (F past V): there is no bar to name.
  let trailer = tfChartLabel(tf);
  if (F <= V) {
    trailer += ` \u00b7 % from ${compareTimeLabel(bars[F].t, tf)}`;
    if (hovering) trailer += ` \u00b7 ${compareTimeLabel(bars[H].t, tf)}`;
  }
  return { items, trailer };
}
