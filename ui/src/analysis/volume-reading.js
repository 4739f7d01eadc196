// The volume a chart reads (an index borrows its future's), relative volume against the same time
// of day in earlier sessions, how many of eight large stocks are up on the day, and the one word
// that combines the two. Missing values are null; clocks are arguments (nowMs in ms, nowS in s).

import { REGULAR_CLOSE_MIN } from '../core/ny-time.js';
import { inRegularSession, nyDayNumber, nyMinuteOfDay } from './ny-day.js';

// A chart asks again for its future's volume this long after its last request ...
export const PROXY_REFRESH_MS = 60000;
// ... a symbol's RVOL this long after its last answer, and the breadth closes this often.
export const RVOL_REFRESH_MS = 180000;
export const BREADTH_RELOAD_MS = 300000;
export const BREADTH_STOCKS = Object.freeze(['NVDA', 'MSFT', 'AAPL', 'AMZN', 'GOOGL', 'META', 'AVGO', 'TSLA']);
// RVOL compares with this many earlier sessions at most.
export const RVOL_SESSIONS = 10;
export const RVOL_UNUSUAL = 2;
export const RVOL_STRONG = 1.5;
export const UP_STRONG = 6;
export const UP_WEAK = 3;

export const ownVolume = (bar) => bar.v;

// A chart's borrowed volume, {key, at, v} with key = proxy|timeframe|ext. `version` changes
// whenever the map is replaced, so engines that cache on volumes know to start over.
export function createProxyVolume() {
  let key = '';
  let atMs = 0;
  let v = new Map();
  let version = 0;
  const accessor = (bar) => v.get(bar.t) ?? 0;
  return {
    // Whether to request the proxy's bars now: for another key, or PROXY_REFRESH_MS after the
    // last request. A new key empties the map.
    want(nextKey, nowMs) {
      if (nextKey === key && nowMs - atMs <= PROXY_REFRESH_MS) return false;
      if (nextKey !== key && v.size) {
        v = new Map();
        version++;
      }
      key = nextKey;
      atMs = nowMs;
      return true;
    },
    // An answer for `forKey`; dropped (false) when the chart has moved on to another key.
    take(forKey, bars) {
      if (forKey !== key) return false;
      v = new Map(bars.map((b) => [b.t, b.v]));
      version++;
      return true;
    },
    // bar → volume, 0 for a bar the future has no bar for; null until the first answer.
    accessor: () => (v.size ? accessor : null),
    version: () => version,
  };
}

export const proxyKey = (proxy, tf, ext) => `${proxy}|${tf}|${ext}`;

// RVOL from 5-minute regular-session bars: the latest session's volume up to the current minute
// (the whole session unless it is today and the session is open) over the mean of the same
// stretch of the most recent ten sessions before it, sessions without volume left out.
export function relativeVolume(bars, nowS) {
  const days = [];
  for (const b of bars) {
    if (!inRegularSession(b.t)) continue;
    const day = nyDayNumber(b.t);
    if (!days.length || days[days.length - 1].day !== day) days.push({ day, bars: [] });
    days[days.length - 1].bars.push(b);
  }
  if (!days.length) return null;
  const latest = days[days.length - 1];
  const live = latest.day === nyDayNumber(nowS) && inRegularSession(nowS);
  const cut = live ? nyMinuteOfDay(nowS) : REGULAR_CLOSE_MIN;
  const volumeOf = (d) => d.bars.reduce((sum, b) => (nyMinuteOfDay(b.t) < cut ? sum + b.v : sum), 0);
  const earlier = days.slice(-1 - RVOL_SESSIONS, -1).map(volumeOf).filter((v) => v !== 0);
  if (!earlier.length) return null;
  const baseline = earlier.reduce((a, b) => a + b, 0) / earlier.length;
  return baseline > 0 ? volumeOf(latest) / baseline : null;
}

// Page-wide RVOL values per symbol, refreshed at most every RVOL_REFRESH_MS with one request at a
// time.
export function createRvolCache() {
  const entries = new Map();
  const entry = (sym) => {
    if (!entries.has(sym)) entries.set(sym, { v: null, at: null, busy: false });
    return entries.get(sym);
  };
  return {
    // {v, request}: the cached value at once, and whether to start a request for 5-minute
    // regular-session bars now (the symbol is then under way until settle).
    read(sym, nowMs) {
      const e = entry(sym);
      const request = !e.busy && (e.at === null || nowMs - e.at > RVOL_REFRESH_MS);
      if (request) e.busy = true;
      return { v: e.v, request };
    },
    // The answer's bars, or null for a failure (the old value stays).
    settle(sym, bars, nowMs) {
      const e = entry(sym);
      if (bars) e.v = relativeVolume(bars, nowMs / 1000);
      e.at = nowMs;
      e.busy = false;
    },
  };
}

// The eight stocks' previous closes and latest prices.
export function createBreadth() {
  const stocks = new Map(BREADTH_STOCKS.map((s) => [s, { prev: null, last: null }]));
  return {
    onTick({ symbol, price }) {
      const s = stocks.get(symbol);
      if (s && Number.isFinite(price)) s.last = price;
    },
    // A stock's daily bars: the previous close is the close before today's bar, or the newest
    // close when there is no bar of today yet; the newest close stands in for a price not seen.
    takeDaily(symbol, bars, nowS) {
      const s = stocks.get(symbol);
      if (!s || !bars.length) return;
      const newest = bars[bars.length - 1];
      if (nyDayNumber(newest.t) === nyDayNumber(nowS)) s.prev = bars.length > 1 ? bars[bars.length - 2].c : null;
      else s.prev = newest.c;
      s.last ??= newest.c;
    },
    // How many are above their previous close; null while any lacks a price or a close.
    count() {
      let up = 0;
      for (const s of stocks.values()) {
        if (s.last === null || !s.prev) return null;
        if (s.last > s.prev) up++;
      }
      return up;
    },
  };
}

export function volumeRead(rv, up) {
  let word = null;
  if (rv !== null && up !== null) {
    if (rv >= RVOL_STRONG && up >= UP_STRONG) word = 'Bullish';
    else if (rv >= RVOL_STRONG && up <= UP_WEAK) word = 'Bearish';
    else word = 'Usual';
  }
  return { rv, up, word };
}

const SEP = '  \u00b7  ';
const WORD_COLORS = { Bullish: 'up', Bearish: 'down', Usual: 'muted' };

// The label as runs of text drawn one after the other: {text, color} with color a palette name or
// a colour; `tag` marks the unusual RVOL drawn bold on an amber box.
export function volumeReadRuns({ rv, up, word }) {
  const runs = [];
  if (rv !== null && rv >= RVOL_UNUSUAL) {
    runs.push({ text: `RVOL ${rv.toFixed(1)} unusual`, color: '#111317', tag: true });
  } else {
    runs.push({ text: 'RVOL ', color: 'muted' }, { text: rv === null ? '\u2026' : rv.toFixed(1), color: 'text' });
  }
  runs.push({ text: SEP, color: 'muted' });
  if (up === null) runs.push({ text: '\u2026/8 up', color: 'muted' });
  else runs.push({ text: `${up}/8 up`, color: up >= UP_STRONG ? 'up' : up <= UP_WEAK ? 'down' : 'text' });
  if (word !== null) runs.push({ text: SEP, color: 'muted' }, { text: word, color: WORD_COLORS[word] });
  return runs;
}
