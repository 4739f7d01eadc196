// Made-up bars, key levels, fills and ticks of the browser preview, all computed from
// previewPrice so that they agree with each other. Nothing is cached between calls.

import { DAY_S, barStart, createNyReader, isRegular, nyOffset } from '../core/ny-time.js';
import { tfSeconds } from '../core/timeframes.js';
import {
  previewBase, previewHash, previewKind, previewOpenFor, previewPrice, previewPricer, previewSeed,
} from './preview-price.js';

// How far back history reaches per timeframe code, in seconds.
const SPAN_S = {
  '1s': 1800, '15s': 4 * 3600, '30s': 8 * 3600,
  1: 10 * DAY_S, 2: 20 * DAY_S, 5: 60 * DAY_S, 15: 182 * DAY_S, 60: 365 * DAY_S,
  D: 1095 * DAY_S, W: 1095 * DAY_S,
};

// Fills of SPX: New York minute of the day and the fill.
const SPX_FILLS = [
  [10 * 60 + 32, { buy: true, qty: 2, price: 12.4, what: 'SPX 7705C' }],
  [11 * 60 + 7, { buy: false, qty: 2, price: 18.1, what: 'SPX 7705C' }],
];

const mod = (x, n) => ((x % n) + n) % n;

export const nowSeconds = () => Math.floor(Date.now() / 1000);

// How previewBars reads the New York clock: the time module itself, minute by minute (what
// createNyReader must agree with), or the fast reader for long walks.
export const directNy = () => ({ offset: nyOffset, barStart });

// How previewBars reads prices: previewPrice itself at every time (what previewPricer must agree
// with), or the pricer that keeps its hashes along a walk.
export const directPrices = (symbol) => (t) => previewPrice(symbol, t);

function tickRound(v) {
  return v > 1000 ? Math.round(v / 0.25) * 0.25 : Math.round(v / 0.01) * 0.01;
}

// Bars of a symbol and timeframe code up to `now` (whole Unix seconds), ascending; the last one
// is still forming. An unknown code gives an empty list.
export function previewBars(symbol, tf, ext, now = nowSeconds(), ny = createNyReader(), price = previewPricer(symbol)) {
  if (!Object.hasOwn(SPAN_S, tf)) return [];
  const daily = tf === 'D' || tf === 'W';
  const length = tfSeconds(tf);
  const step = daily ? 900 : length < 60 ? 1 : 60;
  const sessionExt = daily ? false : ext;
  const base = previewBase(symbol);
  const kind = previewKind(symbol);
  const bars = [];
  let last = null;
  // The price at the end of one sample is the price at the start of the next.
  let endTime = NaN;
  let endPrice = 0;
  for (let o = Math.floor((now - SPAN_S[tf]) / step) * step; o < now; o += step) {
    const offset = ny.offset(o);
    const minute = Math.floor(mod(o + offset, DAY_S) / 60);
    if (!previewOpenFor(kind, o, sessionExt, minute)) continue;
    // In time order, which suits the pricer: start, middle, end.
    const p = o === endTime ? endPrice : price(o);
    const r = price(o + step / 2);
    endTime = Math.min(o + step, now);
    endPrice = price(endTime);
    const q = endPrice;
    const hi = Math.max(p, q, r);
    const lo = Math.min(p, q, r);
    // barStart, with the offset already read (weeks need more than that).
    const b = tf === 'W' ? ny.barStart(o, length) : o - mod(o + offset, length);
    // Volume is heavier near the open and the close of the regular session.
    const s = minute - 570;
    const e = s < 0 || s > 390 ? 0.3 : 0.6 + 1.4 * ((s - 195) / 195) * ((s - 195) / 195);
    const x = Math.round((1 + (hi - lo) / base * 4000) * e * 100);
    if (last && last.t === b) {
      last.h = Math.max(last.h, tickRound(hi));
      last.l = Math.min(last.l, tickRound(lo));
      last.c = tickRound(q);
      last.v += x;
    } else {
      last = { t: b, o: tickRound(p), h: tickRound(hi), l: tickRound(lo), c: tickRound(q), v: x };
      bars.push(last);
    }
  }
  return bars;
}

// The bars of the current second, kept while the clock stays in it: a page that starts asks for
// the same bars many times over (each chart's history, hour bars, trend row and levels).
const recent = { now: NaN, lists: new Map() };

function barsOfNow(symbol, tf, ext, now) {
  if (recent.now !== now) {
    recent.now = now;
    recent.lists.clear();
  }
  const key = `${symbol}|${tf}|${ext}`;
  let list = recent.lists.get(key);
  if (!list) {
    list = previewBars(symbol, tf, ext, now);
    recent.lists.set(key, list);
  }
  return list;
}

// The answer to `history`: previewBars, as a list of its own, since a chart puts live prices into
// the bars it is given.
export function previewHistory(symbol, tf, ext, now = nowSeconds()) {
  return barsOfNow(symbol, tf, !!ext, now).map((bar) => ({ ...bar }));
}

const highest = (bars) => (bars.length ? Math.max(...bars.map((b) => b.h)) : null);
const lowest = (bars) => (bars.length ? Math.min(...bars.map((b) => b.l)) : null);

export function previewLevels(symbol, now = nowSeconds()) {
  const levels = {
    pdh: null, pdl: null, pc: null, onh: null, onl: null, orh: null, orl: null,
    open: null, hod: null, lod: null, pwh: null, pwl: null, em: null,
    on_source: symbol === 'SPX' ? 'ES' : null,
  };
  const days = barsOfNow(symbol, 'D', false, now);
  const minutes = barsOfNow(symbol, '1', true, now);
  const last = days.at(-1);
  const prev = days.at(-2);
  if (!prev) return levels;
  const base = previewBase(symbol);
  const session = minutes.filter((b) => isRegular(b.t) && b.t >= last.t);
  const sessionStart = session.length ? session[0].t : Infinity;
  const openRange = session.filter((b) => b.t < sessionStart + 900);
  // From 16:00 of the day before up to today's session.
  const overnight = minutes.filter((b) => !isRegular(b.t) && b.t > prev.t + 57600 && b.t < sessionStart);
  const week = days.slice(-10, -5);
  levels.pdh = prev.h;
  levels.pdl = prev.l;
  levels.pc = prev.c;
  levels.onh = overnight.length ? highest(overnight) : prev.c + base * 0.002;
  levels.onl = overnight.length ? lowest(overnight) : prev.c - base * 0.003;
  if (session.length >= 15) {
    levels.orh = highest(openRange);
    levels.orl = lowest(openRange);
  }
  if (session.length) {
    levels.open = session[0].o;
    levels.hod = highest(session);
    levels.lod = lowest(session);
    levels.em = Math.round(base * 0.05) / 10;
  }
  levels.pwh = highest(week);
  levels.pwl = lowest(week);
  return levels;
}

// Today's fills of a symbol whose time has passed: two option fills of SPX, none elsewhere.
export function previewFills(symbol, now = Date.now() / 1000) {
  if (symbol !== 'SPX') return [];
  const day = barStart(now, DAY_S);
  return SPX_FILLS
    .map(([minute, fill]) => ({ t: day + minute * 60, ...fill }))
    .filter((fill) => fill.t < now);
}

// The made-up tick of a symbol at nowMs: mostly small trades, now and then a big one.
export function previewTick(symbol, nowMs) {
  const i = Math.abs(previewHash(previewSeed(symbol) + 77, Math.floor(nowMs / 250))) * 1000;
  const size = i < 25 ? Math.round(50 + 8 * i) : Math.round(1 + (i % 9));
  return { symbol, t: nowMs, price: previewPrice(symbol, nowMs / 1000), size, side: 0 };
}
