// The stored form of a symbol's day of trade flow, kept small because local storage is shared with
// drawings, alerts and layouts and holds only a few megabytes. Stored text is outside input (other
// windows, older builds, hand edits): what does not pass every check reads as no store at all.
//
// In memory a day is its number of days since 1 January 1970 on the New York calendar (`dayN`,
// as nyDayNumber gives it); stored, it is the New York date as y*10000 + mo*100 + d.
//
// Minute delta, key "delta." + symbol:
//   {day, t0, m}  t0 the first minute's start (Unix s, a multiple of 60); m one entry per minute
//                 from t0 on: the minute's signed size, or null for a minute without trades.
// Big trades, key "big." + symbol, one column per field, in the order the trades qualified:
//   {day, t, p, s, q}  t the first trade's time in ms: the first entry whole, every later one the
//                      difference to the entry before; p the price; s the size times the side
//                      (+ buy, − sell); q index symbol → that index's price when the trade
//                      qualified, or null where the trade carries none for it.

import { isNum } from '../core/format.js';
import { MAX_BIG_TRADES, isRecord } from '../core/pref-keys.js';
import { nyDayNumber } from './ny-day.js';

// A New York day has at most 25 hours.
export const MAX_DELTA_MINUTES = 1500;

const DAY_MS = 86400000;

export function dateOfDay(dayN) {
  const d = new Date(dayN * DAY_MS);
  return d.getUTCFullYear() * 10000 + (d.getUTCMonth() + 1) * 100 + d.getUTCDate();
}

// NaN for a number that is not a real date.
export function dayOfDate(date) {
  if (!Number.isInteger(date) || date < 19700101 || date > 99991231) return NaN;
  const y = Math.floor(date / 10000);
  const mo = Math.floor(date / 100) % 100;
  const d = date % 100;
  const ms = Date.UTC(y, mo - 1, d);
  return dateOfDay(ms / DAY_MS) === date ? ms / DAY_MS : NaN;
}

const numberOrNull = (v) => v === null || isNum(v);

function parseJson(text) {
  if (typeof text !== 'string' || text === '') return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

// store: {dayN, m: Map minute start → signed size}
export function serialiseDeltaDay(store) {
  const starts = [...store.m.keys()];
  const t0 = starts.length ? Math.min(...starts) : 0;
  const last = starts.length ? Math.max(...starts) : -60;
  const m = new Array((last - t0) / 60 + 1).fill(null);
  for (const [t, v] of store.m) m[(t - t0) / 60] = v;
  return JSON.stringify({ day: dateOfDay(store.dayN), t0, m });
}

// The store, or null when the text is missing or fails a check.
export function parseDeltaDay(text) {
  const v = parseJson(text);
  if (!isRecord(v) || !Number.isInteger(v.t0) || v.t0 % 60 !== 0 || !Array.isArray(v.m)) return null;
  const dayN = dayOfDate(v.day);
  if (Number.isNaN(dayN) || v.m.length > MAX_DELTA_MINUTES || !v.m.every(numberOrNull)) return null;
  const m = new Map();
  v.m.forEach((d, i) => {
    if (d !== null) m.set(v.t0 + 60 * i, d);
  });
  if (m.size) {
    const ends = [v.t0, v.t0 + 60 * (v.m.length - 1)];
    if (ends.some((t) => nyDayNumber(t) !== dayN)) return null;
  }
  return { dayN, m };
}

// log: {dayN, list of {t (Unix s with the ms as fraction), p, s, side, q?}}
export function serialiseBigLog(log) {
  const t = [];
  const p = [];
  const s = [];
  const q = {};
  let prevMs = 0;
  log.list.forEach((rec, i) => {
    const ms = Math.round(rec.t * 1000);
    t.push(ms - prevMs);
    prevMs = ms;
    p.push(rec.p);
    s.push(rec.s * rec.side);
    if (!rec.q) return;
    for (const [index, price] of Object.entries(rec.q)) {
      if (!Object.hasOwn(q, index)) q[index] = new Array(log.list.length).fill(null);
      q[index][i] = price;
    }
  });
  return JSON.stringify({ day: dateOfDay(log.dayN), t, p, s, q });
}

// The log, or null when the text is missing or fails a check. Every trade must lie on the log's
// own day.
export function parseBigLog(text) {
  const v = parseJson(text);
  if (!isRecord(v) || !isRecord(v.q)) return null;
  const dayN = dayOfDate(v.day);
  const { t, p, s } = v;
  if (Number.isNaN(dayN) || ![t, p, s].every(Array.isArray)) return null;
  const n = t.length;
  if (n > MAX_BIG_TRADES || p.length !== n || s.length !== n) return null;
  if (!t.every(Number.isInteger) || !p.every(isNum) || !s.every((x) => isNum(x) && x !== 0)) return null;
  const columns = Object.entries(v.q);
  if (!columns.every(([k, col]) => k !== '__proto__' && Array.isArray(col) && col.length === n && col.every(numberOrNull))) {
    return null;
  }
  const list = [];
  let ms = 0;
  for (let i = 0; i < n; i++) {
    ms += t[i];
    const rec = { t: ms / 1000, p: p[i], s: Math.abs(s[i]), side: Math.sign(s[i]) };
    if (nyDayNumber(rec.t) !== dayN) return null;
    for (const [index, col] of columns) {
      if (col[i] === null) continue;
      rec.q ??= {};
      rec.q[index] = col[i];
    }
    list.push(rec);
  }
  return { dayN, list };
}
