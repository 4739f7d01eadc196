// Saved layouts' rules: the stored list as read, saving and deleting, the list's summaries, and
// what a layout opens: the charts and detached windows that still validate, and a record of what
// was left out so the page can say so. Pure.

import { MAX_COMPARE, bool, gridShare, isRecord, layoutKind, recordOf, showRecord, windowGeom } from '../core/pref-keys.js';
import { isTimeframe } from '../core/timeframes.js';
import { chartCount } from './layout-rules.js';
import { boxSymbol, listSymbol } from './symbol-rules.js';

// Kind and shares open as the window's own stored layout reads them (an unknown kind shows four
// charts; a share outside the drag's limits holds until the next drag).
const share = (v) => gridShare(v) ?? 0.5;

// The stored list as the menu shows it: every record with a name (trimmed, not empty), a later one
// of the same name replacing an earlier one as saving does. Its charts and windows are checked
// when it opens, so that a bad chart leaves out that chart, not the whole layout.
export function readSavedLayouts(stored) {
  if (!Array.isArray(stored)) return [];
  let out = [];
  for (const v of stored) {
    if (!isRecord(v) || typeof v.name !== 'string' || !v.name.trim()) continue;
    const name = v.name.trim();
    out = out.filter((l) => l.name !== name);
    out.push({
      name, kind: v.kind, col: v.col, row: v.row,
      charts: Array.isArray(v.charts) ? v.charts : [], pops: Array.isArray(v.pops) ? v.pops : [],
    });
  }
  return out;
}

// Saving under a name: the name trimmed (an empty one saves nothing: null); a layout of the same
// name goes, the new one is appended.
export function saveLayout(list, record) {
  const name = typeof record.name === 'string' ? record.name.trim() : '';
  if (!name) return null;
  return [...list.filter((l) => l.name !== name), { ...record, name }];
}

export const deleteLayout = (list, name) => list.filter((l) => l.name !== name);

// "2 charts · 2 windows", "1 chart".
export function layoutSummary(layout) {
  const n = chartCount(layout.kind);
  const pops = Array.isArray(layout.pops) ? layout.pops.length : 0;
  const windows = pops ? ` \u00b7 ${pops} window${pops > 1 ? 's' : ''}` : '';
  return `${n} chart${n > 1 ? 's' : ''}${windows}`;
}

export const NO_LAYOUTS_TEXT = 'None yet. Set up your charts and windows, then name it below.';

// One stored chart configuration as it opens. → {config (null: left out), leftOut: [{what, symbol}]}
// with what 'chart' (its symbol or timeframe fails) or 'compare' (one compared symbol fails and is
// dropped alone). Leading "/" are removed from the symbol.
function openChart(raw) {
  const symText = isRecord(raw) && typeof raw.sym === 'string' ? raw.sym : '';
  const sym = boxSymbol(symText);
  if (sym === null || !isTimeframe(raw.tf)) return { config: null, leftOut: [{ what: 'chart', symbol: symText }] };
  const config = { sym, tf: raw.tf, cmp: [] };
  const leftOut = [];
  for (const c of Array.isArray(raw.cmp) ? raw.cmp : []) {
    const s = listSymbol(c);
    if (s !== null && s !== sym && !config.cmp.includes(s) && config.cmp.length < MAX_COMPARE) config.cmp.push(s);
    else if (s === null) leftOut.push({ what: 'compare', symbol: typeof c === 'string' ? c : '' });
  }
  if (raw.show !== undefined) config.show = showRecord(raw.show) ?? {};
  if (raw.scr !== undefined) config.scr = recordOf(bool)(raw.scr) ?? {};
  return { config, leftOut };
}

// What opening a layout does in a window of `slots` charts.
// → {valid: {kind, col, row, charts: [config or null (that slot keeps what it shows)], pops:
//   [{config, linked, geom (null: centred)}]}, leftOut: [{what, slot?, window?, symbol}]}
// what: 'chart', 'compare', 'window' (a detached window whose chart fails) or 'kind'.
export function openableLayout(layout, slots) {
  const leftOut = [];
  const kindOk = layoutKind(layout.kind) !== undefined;
  if (!kindOk) leftOut.push({ what: 'kind', symbol: '' });
  const charts = [];
  const stored = Array.isArray(layout.charts) ? layout.charts : [];
  for (let slot = 0; slot < Math.min(stored.length, slots); slot++) {
    const r = openChart(stored[slot]);
    charts.push(r.config);
    for (const l of r.leftOut) leftOut.push({ ...l, slot });
  }
  const pops = [];
  (Array.isArray(layout.pops) ? layout.pops : []).forEach((p, window) => {
    const list = isRecord(p) && Array.isArray(p.charts) ? p.charts : [];
    if (!list.length) return;
    const r = openChart(list[0]);
    for (const l of r.leftOut) leftOut.push({ ...l, what: r.config ? l.what : 'window', window });
    if (r.config) pops.push({ config: r.config, linked: p.linked === true, geom: windowGeom(p.geom) ?? null });
  });
  return {
    valid: { kind: kindOk ? layout.kind : '2v', col: share(layout.col), row: share(layout.row), charts, pops },
    leftOut,
  };
}

// Past this many characters a left-out symbol is cut in the note.
const NOTE_SYMBOL_CHARS = 16;

function shown(symbol) {
  if (!symbol) return 'no symbol';
  return symbol.length > NOTE_SYMBOL_CHARS ? `${symbol.slice(0, NOTE_SYMBOL_CHARS)}\u2026` : symbol;
}

// The note after opening a layout with parts left out, or null when nothing was. Its texts hold
// stored symbols: write them as text.
export function leftOutNote(name, leftOut) {
  if (!leftOut.length) return null;
  const parts = leftOut.map((l) => {
    if (l.what === 'kind') return 'its chart arrangement (opened as two charts)';
    if (l.what === 'window') return `detached window ${l.window + 1} (${shown(l.symbol)})`;
    const where = l.window !== undefined ? `detached window ${l.window + 1}` : `chart ${l.slot + 1}`;
    if (l.what === 'compare') return `the compared symbol ${shown(l.symbol)} on ${where}`;
    return `${where} (${shown(l.symbol)})`;
  });
  return { title: `Layout \u201c${name}\u201d opened in part`, text: `Left out: ${parts.join('; ')}.` };
}
