// Made-up prices for the browser preview and the market strip's made-up mode. Deterministic:
// the same symbol and time always give the same price. All 32-bit steps work on unsigned numbers
// (inputs reduced to their low 32 bits, products modulo 2^32).

import { DAY_S, REGULAR_CLOSE_MIN, REGULAR_OPEN_MIN, nyMinute } from '../core/ny-time.js';

// Base price per symbol; any other symbol gets 50 + (seed mod 400).
export const PREVIEW_BASE = {
  SPX: 7700, ES: 7725, MES: 7725, SPY: 768, QQQ: 611, NDX: 26800, NQ: 26900, NVDA: 212, VIX: 15.5,
  DJI: 46500, DJIA: 46500, INDU: 46500, DOW: 46500, YM: 46700,
};

// Symbols of one seed group share the slow movement of the group's symbol.
const SEED_GROUP = {
  ES: 'SPX', MES: 'SPX', SPY: 'SPX', NQ: 'NDX', QQQ: 'NDX', YM: 'DJI', DJIA: 'DJI', INDU: 'DJI', DOW: 'DJI',
};

const INDEX_SYMBOLS = ['SPX', 'NDX', 'RUT', 'VIX', 'DJI', 'DJIA', 'INDU', 'DOW'];
const FUTURE_SYMBOLS = ['ES', 'MES', 'NQ', 'MNQ', 'YM', 'RTY', 'CL', 'GC'];

// period in seconds, amplitude as a share of the base price; slowest last.
const NOISE_LAYERS = [
  [600, 0.0005], [3600, 0.0013], [14400, 0.0024], [86400, 0.006], [604800, 0.016], [3456000, 0.04],
];

export function previewKind(symbol) {
  if (INDEX_SYMBOLS.includes(symbol)) return 'index';
  if (FUTURE_SYMBOLS.includes(symbol)) return 'future';
  return 'stock';
}

function fnv1a(text) {
  let h = 2166136261;
  for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 16777619) >>> 0;
  return h;
}

export function previewSeed(symbol) {
  return fnv1a(Object.hasOwn(SEED_GROUP, symbol) ? SEED_GROUP[symbol] : symbol);
}

export function previewBase(symbol) {
  return Object.hasOwn(PREVIEW_BASE, symbol) ? PREVIEW_BASE[symbol] : 50 + (previewSeed(symbol) % 400);
}

// A number from -1 to 1. `^` and Math.imul reduce their inputs to the low 32 bits.
export function previewHash(a, b) {
  let x = a ^ b;
  x = Math.imul(x, 2654435761); x ^= x >>> 15;
  x = Math.imul(x, 2246822519); x ^= x >>> 13;
  x = Math.imul(x, 3266489917); x ^= x >>> 16;
  return (x >>> 0) / 4294967295 * 2 - 1;
}

export function valueNoise(seed, x) {
  const i = Math.floor(x);
  const f = x - i;
  const w = f * f * (3 - 2 * f);
  return previewHash(seed, i) * (1 - w) + previewHash(seed, i + 1) * w;
}

// Per-symbol constants of previewPrice, kept because a year of hour bars asks for 1.5 million
// prices of one symbol.
const constants = new Map();

function symbolConstants(symbol) {
  let c = constants.get(symbol);
  if (!c) {
    let g = 7;
    for (let i = 0; i < symbol.length; i++) g = (Math.imul(g, 31) + symbol.charCodeAt(i)) >>> 0;
    c = { seed: previewSeed(symbol), g, base: previewBase(symbol) };
    if (constants.size > 1000) constants.clear();
    constants.set(symbol, c);
  }
  return c;
}

// The made-up price of a symbol at Unix time t in seconds (a fraction allowed).
export function previewPrice(symbol, t) {
  const { seed, g, base } = symbolConstants(symbol);
  let n = 0;
  for (let k = 0; k < NOISE_LAYERS.length; k++) {
    const [period, amplitude] = NOISE_LAYERS[k];
    n += amplitude * valueNoise(seed + 7919 * k, t / period);
  }
  n += 0.00025 * valueNoise(g, t / 180) + 0.00008 * valueNoise(g + 1, t / 20);
  return base * (1 + n);
}

// previewPrice of one symbol for many times in a row, close together (a walk over a span of
// history): the same prices, but each noise layer keeps the hashes at the two ends of its current
// cell until a time leaves it, so the slow layers cost almost nothing.
export function previewPricer(symbol) {
  const { seed, g, base } = symbolConstants(symbol);
  const cell = (layerSeed, period, amplitude) => ({ seed: layerSeed, period, amplitude, i: NaN, h0: 0, h1: 0 });
  const layers = NOISE_LAYERS.map(([period, amplitude], k) => cell(seed + 7919 * k, period, amplitude));
  const slow = cell(g, 180, 0.00025);
  const fast = cell(g + 1, 20, 0.00008);
  // valueNoise(c.seed, x), with the cell's hashes kept.
  const noise = (c, x) => {
    const i = Math.floor(x);
    if (i !== c.i) {
      c.h0 = i === c.i + 1 ? c.h1 : previewHash(c.seed, i);
      c.h1 = previewHash(c.seed, i + 1);
      c.i = i;
    }
    const f = x - i;
    const w = f * f * (3 - 2 * f);
    return c.h0 * (1 - w) + c.h1 * w;
  };
  return (t) => {
    let n = 0;
    for (const c of layers) n += c.amplitude * noise(c, t / c.period);
    n += slow.amplitude * noise(slow, t / slow.period) + fast.amplitude * noise(fast, t / fast.period);
    return base * (1 + n);
  };
}

// UTC weekday (0 Sunday) of t - 4 h: a fixed four hours behind UTC, not the zone's offset.
function fixedEasternWeekday(t) {
  const day = Math.floor((t - 14400) / DAY_S);
  return (((day + 4) % 7) + 7) % 7;   // 1 January 1970 was a Thursday
}

// Whether the symbol trades at t. `minute` is nyMinute(t), passed by callers that already have it.
export function previewOpen(symbol, t, ext, minute = nyMinute(t)) {
  return previewOpenFor(previewKind(symbol), t, ext, minute);
}

// previewOpen for a symbol of the given kind (previewKind).
export function previewOpenFor(kind, t, ext, minute) {
  const w = fixedEasternWeekday(t);
  const m = minute;
  if (kind === 'future') {
    // Closed Saturday, Sunday before 18:00, Friday from 17:00 and the daily 17:00 to 18:00 break.
    return !(w === 6 || (w === 0 && m < 1080) || (w === 5 && m >= 1020) || (m >= 1020 && m < 1080));
  }
  if (w === 0 || w === 6) return false;
  if (kind === 'index' || !ext) return m >= REGULAR_OPEN_MIN && m < REGULAR_CLOSE_MIN;
  return m >= 240 && m < 1200;
}
