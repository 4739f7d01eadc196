// Every storage key of the page (written without the "qv." prefix): whether it is per window, its
// default, and the check that its stored value must pass. Stored values are outside input (older
// versions, other windows, hand edits): a value of the wrong type or out of range reads as the
// key's default, list items that fail are dropped, and only known fields are copied out of
// stored records. Pure: node tests it.

import { isNum } from './format.js';
import { listSymbol } from './symbols.js';
import { isTimeframe } from './timeframes.js';
import { SHOW_KEYS, defaultShow } from './show-flags.js';
import { defaultScriptCopies } from './default-scripts.js';

export const SNAP_PLACES = ['pictures', 'downloads', 'folder'];
export const BELL_KEYS = ['pd', 'pdl', 'pc', 'on', 'orb', 'em', 'op', 'hl', 'pw'];
export const MAX_CHARTS = 4;
// Compare lines per chart.
export const MAX_COMPARE = 2;
export const MAX_WATCH = 6;
// The side panel's cards, top to bottom.
export const CARD_NAMES = Object.freeze(['watch', 'market', 'levels', 'ind', 'trades', 'alerts', 'draw']);
export const MAX_BIG_TRADES = 1500;

// ---- value checks: each answers the cleaned value, or undefined when the value fails ----

// A plain object: not null, not an array.
export const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isSymbol = (v) => typeof v === 'string' && v.length > 0;

export const bool = (v) => (typeof v === 'boolean' ? v : undefined);
export const text = (v) => (typeof v === 'string' ? v : undefined);
export const symbol = (v) => (isSymbol(v) ? v : undefined);
export const number = (v) => (isNum(v) ? v : undefined);
export const oneOf = (values) => (v) => (values.includes(v) ? v : undefined);
export const wholeFrom = (lo) => (v) => (Number.isInteger(v) && v >= lo ? v : undefined);

// A record with the keys that pass keyOk and the values that pass check; other entries dropped.
export const recordOf = (check, keyOk = () => true) => (v) => {
  if (!isRecord(v)) return undefined;
  const out = {};
  for (const [k, item] of Object.entries(v)) {
    if (k === '__proto__' || !keyOk(k)) continue;
    const clean = check(item);
    if (clean !== undefined) out[k] = clean;
  }
  return out;
};

// A list of the items that pass check, at most max of them (the first ones).
export const listOf = (check, max = Infinity) => (v) => {
  if (!Array.isArray(v)) return undefined;
  const out = [];
  for (const item of v) {
    if (out.length >= max) break;
    const clean = check(item);
    if (clean !== undefined) out.push(clean);
  }
  return out;
};

const nonEmpty = (check) => (v) => {
  const clean = check(v);
  return clean !== undefined && clean.length > 0 ? clean : undefined;
};

export const showRecord = recordOf(bool, (k) => SHOW_KEYS.includes(k));

export const point = (v) => (isRecord(v) && isNum(v.t) && isNum(v.p) ? { t: v.t, p: v.p } : undefined);

// A chart's symbol opens with its leading "/" removed (an older version stored "/ES"), so one of
// slashes alone names nothing.
const chartSymbol = (v) => isSymbol(v) && v.replace(/^\/+/, '') !== '';

export function chartConfig(v) {
  if (!isRecord(v) || !chartSymbol(v.sym) || !isTimeframe(v.tf)) return undefined;
  const c = { sym: v.sym, tf: v.tf };
  if (v.cmp !== undefined) c.cmp = listOf(symbol, MAX_COMPARE)(v.cmp) ?? [];
  if (v.show !== undefined) c.show = showRecord(v.show) ?? {};
  if (v.scr !== undefined) c.scr = recordOf(bool)(v.scr) ?? {};
  return c;
}

const chartList = nonEmpty(listOf(chartConfig, MAX_CHARTS));

export const windowGeom = (v) =>
  isRecord(v) && isNum(v.x) && isNum(v.y) && isNum(v.w) && isNum(v.h) && v.w > 0 && v.h > 0
    ? { x: v.x, y: v.y, w: v.w, h: v.h }
    : undefined;

export function alertRecord(v) {
  if (!isRecord(v) || !isSymbol(v.sym) || typeof v.label !== 'string' || !isNum(v.id) || !isNum(v.made)) {
    return undefined;
  }
  const a = { sym: v.sym, label: v.label };
  if (isNum(v.price)) {
    a.price = v.price;
  } else {
    const line = isRecord(v.line) ? { a: point(v.line.a), b: point(v.line.b) } : null;
    if (!line || !line.a || !line.b) return undefined;
    a.line = line;
  }
  a.id = v.id;
  a.made = v.made;
  return a;
}

export const firedAlert = (v) =>
  isRecord(v) && isSymbol(v.sym) && typeof v.label === 'string' && typeof v.up === 'boolean' &&
  isNum(v.price) && typeof v.at === 'string' && isNum(v.id)
    ? { sym: v.sym, label: v.label, up: v.up, price: v.price, at: v.at, id: v.id }
    : undefined;

export const scriptRecord = (v) =>
  isRecord(v) && isSymbol(v.id) && typeof v.on === 'boolean' && typeof v.src === 'string'
    ? { id: v.id, on: v.on, src: v.src }
    : undefined;

function bigTrade(v) {
  if (!isRecord(v) || !isNum(v.t) || !isNum(v.p) || !isNum(v.s) || !isNum(v.side)) return undefined;
  const b = { t: v.t, p: v.p, s: v.s, side: v.side };
  if (v.q !== undefined) b.q = recordOf(number)(v.q) ?? {};
  return b;
}

function bigLog(v) {
  if (!isRecord(v) || !Number.isInteger(v.day) || !Array.isArray(v.list)) return undefined;
  // The log keeps the newest trades.
  return { day: v.day, list: listOf(bigTrade)(v.list.slice(-MAX_BIG_TRADES)) };
}

const deltaPair = (v) => (Array.isArray(v) && v.length === 2 && isNum(v[0]) && isNum(v[1]) ? [v[0], v[1]] : undefined);

const deltaLog = (v) =>
  isRecord(v) && Number.isInteger(v.day) && Array.isArray(v.m) ? { day: v.day, m: listOf(deltaPair)(v.m) } : undefined;

// A share of the grid. One outside 0.2 to 0.8 (a hand edit) is used as stored until the next drag
// limits it; only one that leaves a track no room, or all of it, is none.
export const gridShare = (v) => (isNum(v) && v > 0 && v < 1 ? v : undefined);

// Any other kind of text shows four charts in the grid's default flow.
export const layoutKind = text;

// Saved layouts are checked when one opens (shell/saved-layouts-rules.js), so that a chart or a
// window that no longer validates is left out alone and reported; here only records with a name.
const namedRecord = (v) => (isRecord(v) && typeof v.name === 'string' ? v : undefined);

// A stored watchlist as the page may use it: each entry read as the add box reads it, entries that
// fail or repeat dropped, at most MAX_WATCH. Anything but a list reads as empty.
export function cleanWatchlist(stored) {
  if (!Array.isArray(stored)) return [];
  const out = [];
  for (const item of stored) {
    const s = listSymbol(item);
    if (s !== null && !out.includes(s)) out.push(s);
    if (out.length === MAX_WATCH) break;
  }
  return out;
}

// A stored folding map with only known cards and true or false values.
export const cleanFolded = (stored) => recordOf(bool, (k) => CARD_NAMES.includes(k))(stored) ?? {};

// Half up, for values that are non-negative halves on paper: price x 3 / 100 is 13.5 for 450, but
// price x 0.0003 x 100 comes out as 13.499999999999998, so the slack takes a value within a
// billionth below the half as the half.
const roundHalfUp = (x) => Math.floor(x + 0.5 + 1e-9);

// The near distance of a level bell when none is stored, from the symbol's price: 0.3 point per
// thousand in quarter points from 1,000 up (at least 0.25), 0.03 % to the cent below (at least
// 0.05), and 2 without a price (none, or 0).
export function nearDefault(price) {
  if (!isNum(price) || price === 0) return 2;
  if (price >= 1000) return Math.max(0.25, roundHalfUp((roundHalfUp(price / 1000) * 12) / 10) / 4);
  return Math.max(0.05, roundHalfUp((price * 3) / 100) / 100);
}

const DEFAULT_CHARTS = [['SPX', '5'], ['ES', '1'], ['ES', '5'], ['SPY', '5']];
const DEFAULT_WATCH = ['SPX', 'ES', 'SPY', 'QQQ', 'NVDA', 'VIX'];

// ---- the key table ----
// name (or prefix, ending in "."), per window, default (a function of the read's context:
// detached, price), check.
const KEYS = [
  ['show', false, defaultShow, (v) => { const r = showRecord(v); return r && { ...defaultShow(), ...r }; }],
  ['scripts', false, defaultScriptCopies, listOf(scriptRecord)],
  // Each record is checked by the drawings store (drawings/drawing-record.js).
  ['drawings.', false, () => [], (v) => (Array.isArray(v) ? v : undefined)],
  ['bells', false, () => ({ pd: true, pdl: true, on: true, orb: true }), recordOf(bool, (k) => BELL_KEYS.includes(k))],
  ['near.', false, (ctx) => nearDefault(ctx.price), (v) => (isNum(v) && v > 0 ? v : undefined)],
  ['alerts', false, () => [], listOf(alertRecord)],
  ['alertFired', false, () => null, firedAlert],
  ['bigMin', false, () => ({}), recordOf(wholeFrom(1))],
  // The trade flow reads and writes these two through RawStore in its own compact form
  // (analysis/flow-stored.js checks it); readPref never reads them.
  ['big.', false, () => ({ day: 0, list: [] }), bigLog],
  ['delta.', false, () => ({ day: 0, m: [] }), deltaLog],
  ['snapMark', false, () => true, bool],
  ['snapPlace', false, () => 'pictures', oneOf(SNAP_PLACES)],
  ['snapDir', false, () => '', text],
  ['snapTold', false, () => false, bool],
  ['charts', true, () => DEFAULT_CHARTS.map(([sym, tf]) => ({ sym, tf })), chartList],
  ['layout', true, () => '2v', layoutKind],
  ['col', true, () => 0.5, gridShare],
  ['row', true, () => 0.5, gridShare],
  ['active', true, () => 0, wholeFrom(0)],
  ['prevSym.', true, () => '', text],
  ['nopanel', true, (ctx) => !!ctx.detached, bool],
  ['linked', true, () => false, bool],
  ['geom', true, () => null, windowGeom],
  ['stacked1', false, () => false, bool],
  ['linkSym', false, () => '', text],
  ['watch', false, () => [...DEFAULT_WATCH], (v) => (Array.isArray(v) ? cleanWatchlist(v) : undefined)],
  ['folded', false, () => ({}), cleanFolded],
  ['market', false, () => true, bool],
  ['bnrBell', false, () => true, bool],
  ['layouts', false, () => [], listOf(namedRecord)],
  ['closePops', false, () => null, number],
  // A count of connection-settings saves; its change tells the other windows to subscribe again.
  ['settingsSaved', false, () => 0, wholeFrom(0)],
].map(([name, perWindow, def, check]) => ({ name, perWindow, def, check }));

// The table entry of a key name: exact, or the prefix entry a suffixed name belongs to
// ("drawings.SPX", "near.ES", "prevSym.2").
export function prefKey(name) {
  return KEYS.find((k) => (k.name.endsWith('.') ? name.startsWith(k.name) && name.length > k.name.length : k.name === name)) ?? null;
}

export const PREF_KEYS = KEYS;

// The value a stored (already parsed) value reads as; `stored` undefined means absent.
export function cleanPref(name, stored, ctx = {}) {
  const key = prefKey(name);
  if (!key) throw new Error(`no storage key ${name}`);
  if (stored !== undefined) {
    const clean = key.check(stored);
    if (clean !== undefined) return clean;
  }
  return key.def(ctx);
}
