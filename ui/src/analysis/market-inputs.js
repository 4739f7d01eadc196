// What the market reading knows: the latest NYSE internals and SPX price, the SPX open and
// expected move, and the per-minute records of today's session. Missing values are null and stay
// apart from 0. Value times `t` are Unix seconds; the clock `nowMs` is milliseconds.

import { isNum } from '../core/format.js';
import { REGULAR_OPEN_MIN, isRegular, nyDate, nyMinute } from '../core/ny-time.js';
import { marketOpenAt } from './market-moods.js';

export const TICK_SYMBOL = 'TICK-NYSE';
export const ADD_SYMBOL = 'AD-NYSE';
export const VOLD_SYMBOL = 'VOLD-NYSE';
export const SPX_SYMBOL = 'SPX';
export const INTERNALS = [TICK_SYMBOL, ADD_SYMBOL, VOLD_SYMBOL];

export const SESSION_MINUTES = 390;
export const BURST_TICK = 1000;
export const RESTART_REASON = 'market reading got nothing for a minute';
// The feed watchdog restarts an internal silent for SILENT_MS, at most once per RESTART_GAP_MS.
export const SILENT_MS = 60000;
export const RESTART_GAP_MS = 120000;

const sessionIndex = (t) => nyMinute(t) - REGULAR_OPEN_MIN;
const emptyMinutes = () => new Array(SESSION_MINUTES).fill(null);

// The minute records are arrays indexed by session minute (0 is 9:30, 389 is 15:59):
// tickExtremes {h, l}, tickSums {s, n}, addAt (the last ADD of the minute) share `mapsDate`;
// spxMinutes {h, l, c} has its own `spxDate` (0 before its first entry).
export function createMarketInputs(startMs) {
  return {
    tick: null, add: null, vold: null, spx: null,
    open: null, em: null,
    error: '',
    burstMs: null, burstSign: 0,
    arrivedMs: new Map(INTERNALS.map((s) => [s, null])),
    restartMs: new Map(INTERNALS.map((s) => [s, null])),
    startMs,
    mapsDate: 0, tickExtremes: emptyMinutes(), tickSums: emptyMinutes(), addAt: emptyMinutes(),
    spxDate: 0, spxMinutes: emptyMinutes(),
  };
}

// The three TICK and ADD records turn over with the first value of a new New York date, even
// one from outside the session, so a pre-market value empties yesterday's histogram.
export function turnMaps(inputs, date) {
  if (date === inputs.mapsDate) return;
  inputs.mapsDate = date;
  inputs.tickExtremes = emptyMinutes();
  inputs.tickSums = emptyMinutes();
  inputs.addAt = emptyMinutes();
}

// Forgets every minute record, as before the first entry (date 0); the open and the expected move
// stay, since the next SPX price is then the day's first entry.
export function forgetMinutes(inputs) {
  turnMaps(inputs, 0);
  inputs.spxDate = 0;
  inputs.spxMinutes = emptyMinutes();
}

export function addTickValue(inputs, t, value) {
  if (!isNum(value)) return;
  turnMaps(inputs, nyDate(t));
  const i = sessionIndex(t);
  if (i < 0 || i >= SESSION_MINUTES) return;
  const ext = inputs.tickExtremes[i];
  if (ext) {
    ext.h = Math.max(ext.h, value);
    ext.l = Math.min(ext.l, value);
  } else {
    inputs.tickExtremes[i] = { h: value, l: value };
  }
  const sum = inputs.tickSums[i];
  if (sum) {
    sum.s += value;
    sum.n += 1;
  } else {
    inputs.tickSums[i] = { s: value, n: 1 };
  }
}

// `keepLive` leaves a minute that already has a value alone (history after live values).
export function addAddValue(inputs, t, value, keepLive = false) {
  if (!isNum(value)) return;
  turnMaps(inputs, nyDate(t));
  const i = sessionIndex(t);
  if (i < 0 || i >= SESSION_MINUTES) return;
  if (keepLive && inputs.addAt[i] !== null) return;
  inputs.addAt[i] = value;
}

// Regular-session prices only. A new date forgets the open, except on the very first entry,
// which keeps an open the levels brought in before it.
export function addSpxPrice(inputs, t, price) {
  if (!isNum(price) || !isRegular(t)) return;
  const date = nyDate(t);
  if (date !== inputs.spxDate) {
    if (inputs.spxDate !== 0) inputs.open = null;
    inputs.spxDate = date;
    inputs.spxMinutes = emptyMinutes();
  }
  const i = sessionIndex(t);
  const rec = inputs.spxMinutes[i];
  if (rec) {
    rec.h = Math.max(rec.h, price);
    rec.l = Math.min(rec.l, price);
    rec.c = price;
  } else {
    inputs.spxMinutes[i] = { h: price, l: price, c: price };
  }
}

function arrived(inputs, symbol, nowMs) {
  inputs.arrivedMs.set(symbol, nowMs);
  inputs.error = '';
}

// One value of one of the four symbols; any other symbol, and a value that is not a finite
// number, is ignored.
export function takeValue(inputs, symbol, t, value, nowMs) {
  if (!isNum(value)) return;
  switch (symbol) {
    case SPX_SYMBOL:
      inputs.spx = value;
      addSpxPrice(inputs, t, value);
      break;
    case TICK_SYMBOL:
      arrived(inputs, symbol, nowMs);
      inputs.tick = value;
      addTickValue(inputs, t, value);
      if (Math.abs(value) >= BURST_TICK) {
        inputs.burstMs = nowMs;
        inputs.burstSign = Math.sign(value);
      }
      break;
    case ADD_SYMBOL:
      arrived(inputs, symbol, nowMs);
      inputs.add = value;
      addAddValue(inputs, t, value);
      break;
    case VOLD_SYMBOL:
      arrived(inputs, symbol, nowMs);
      inputs.vold = value;
      break;
    default:
      break;
  }
}

// A failed subscription or a "down" feed event. Only the internals report; SPX waits quietly.
export function takeFailure(inputs, symbol, text) {
  if (INTERNALS.includes(symbol)) inputs.error = `IBKR: ${text}`;
}

// The SPX key levels: a field that is missing or null keeps the value held.
export function takeLevels(inputs, levels) {
  if (!levels) return;
  if (isNum(levels.open)) inputs.open = levels.open;
  if (isNum(levels.em)) inputs.em = levels.em;
}

// Whether the 120-s levels check should ask for the SPX levels now.
export function needsLevels(inputs, nowMs) {
  return inputs.open === null || inputs.em === null || inputs.spxDate !== nyDate(nowMs / 1000);
}

// One-minute SPX bars: today's highs, lows and then closes, so a bar's close replaces the
// minute's last price; the last bar's close stands in for a price not yet seen.
export function addSpxHistory(inputs, bars, nowMs) {
  const today = nyDate(nowMs / 1000);
  for (const b of bars) {
    if (nyDate(b.t) !== today) continue;
    addSpxPrice(inputs, b.t, b.h);
    addSpxPrice(inputs, b.t, b.l);
    addSpxPrice(inputs, b.t, b.c);
  }
  const last = bars[bars.length - 1];
  if (inputs.spx === null && last && nyDate(last.t) === today) inputs.spx = last.c;
}

// One-minute TICK bars of the last session in the answer (before the open, yesterday's), each as
// three values. An answer older than the day the records already hold is not merged: it would
// put back a day that live values have already replaced.
export function addTickHistory(inputs, bars) {
  const last = bars[bars.length - 1];
  if (!last) return;
  const date = nyDate(last.t);
  if (date >= inputs.mapsDate) {
    for (const b of bars) {
      if (nyDate(b.t) !== date) continue;
      addTickValue(inputs, b.t, b.h);
      addTickValue(inputs, b.t, b.l);
      addTickValue(inputs, b.t, b.c);
    }
  }
  if (inputs.tick === null) inputs.tick = last.c;
}

// One-minute ADD bars of today fill only the minutes that no live value has reached.
export function addAddHistory(inputs, bars, nowMs) {
  const today = nyDate(nowMs / 1000);
  for (const b of bars) {
    if (nyDate(b.t) === today) addAddValue(inputs, b.t, b.c, true);
  }
}

// The feed watchdog, run every 10 s: the internals to restart now, each marked as restarted.
// Silence counts from the last value, or from the start when that is later.
export function feedsToRestart(inputs, nowMs) {
  if (!marketOpenAt(nowMs / 1000)) return [];
  const due = [];
  for (const symbol of INTERNALS) {
    const since = Math.max(inputs.arrivedMs.get(symbol) ?? inputs.startMs, inputs.startMs);
    const restart = inputs.restartMs.get(symbol);
    if (nowMs - since >= SILENT_MS && (restart === null || nowMs - restart >= RESTART_GAP_MS)) {
      inputs.restartMs.set(symbol, nowMs);
      due.push(symbol);
    }
  }
  return due;
}
