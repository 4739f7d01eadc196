// Live bars and the feed watchdog of a chart. Every tick goes into the newest bar of its symbol, or
// opens the bar of its New York aligned bucket; once a second the watchdog decides whether the
// chart's prices are live, quiet, down or not expected, and asks the back end to restart a quiet
// feed. The rules are pure functions; onTick, onFeed and feedCheck apply them to a chart widget and
// take their clocks and the back-end call from an injectable environment.

import { barStart, isRegular, nyMinute, nyWeekday } from '../core/ny-time.js';
import { BackendApi } from '../core/bridge.js';

export const indexSymbols = Object.freeze(['SPX', 'NDX', 'RUT', 'VIX', 'DJX']);
export const futureSymbols = Object.freeze(['ES', 'MES', 'NQ', 'MNQ', 'YM', 'MYM', 'RTY', 'M2K', 'CL', 'GC']);
const INDEX_SET = new Set(indexSymbols);
const FUTURE_SET = new Set(futureSymbols);
// Dow names that trade the index's hours whatever the extended-hours flag says.
const DOW_NAMES = new Set(['DJI', 'DJIA', 'INDU', 'DOW']);

// The flash of the last-price tag lasts 220 ms (tags.js); the frame that ends it comes a little after.
export const FLASH_REDRAW_MS = 230;

// Feed watchdog timing, in ms of the page clock.
const CLOSED_AFTER_MS = 15 * 60 * 1000;
const QUIET_REGULAR_MS = 30 * 1000;
const QUIET_OTHER_MS = 90 * 1000;
const RESTART_EVERY_MS = 120 * 1000;

// Minutes of the New York day.
const M_0400 = 240;
const M_0930 = 570;
const M_1600 = 960;
const M_1700 = 1020;
const M_1800 = 1080;
const M_2000 = 1200;

// Whether prices of a symbol are expected at t (Unix seconds), with extended hours on or off.
// Futures trade around the clock from Sunday 18:00 to Friday 17:00 with a daily break 17:00-18:00.
// There is no holiday calendar: the watchdog's 15-minute rule covers holidays.
export function sessionOpen(symbol, ext, t) {
  const day = nyWeekday(t);
  const m = nyMinute(t);
  if (FUTURE_SET.has(symbol)) {
    if (day === 6) return false;
    if (day === 0 && m < M_1800) return false;
    if (day === 5 && m >= M_1700) return false;
    return !(m >= M_1700 && m < M_1800);
  }
  if (day === 0 || day === 6) return false;
  if (INDEX_SET.has(symbol) || DOW_NAMES.has(symbol) || !ext) return m >= M_0930 && m < M_1600;
  return m >= M_0400 && m < M_2000;
}

// Session filter of intraday charts: outside the regular session an index's ticks, and any
// non-future's ticks while extended hours are off, stay out of the bars. The regular session is
// held on weekdays only: the broker repeats the last price when a feed starts on a weekend, and
// a bar from it would stand where the history has none.
export function tickInSession(symbol, ext, intraday, t) {
  if (!intraday || FUTURE_SET.has(symbol)) return true;
  if (isRegular(t)) {
    const day = nyWeekday(t);
    if (day !== 0 && day !== 6) return true;
  }
  return ext && !INDEX_SET.has(symbol);
}

// Puts a price into a bar list in place at the tick's bucket start. Answers what happened:
// 'update' (the newest bar took it), 'open' (a new bar), 'late' (older than the newest bar, dropped).
// Buckets between the newest bar and this one stay empty: no bar is made for a bucket without ticks.
export function applyTick(list, bucket, price, size) {
  const last = list.length ? list[list.length - 1] : null;
  if (last && bucket === last.t) {
    if (price > last.h) last.h = price;
    if (price < last.l) last.l = price;
    last.c = price;
    last.v += size;
    return 'update';
  }
  if (last && bucket < last.t) return 'late';
  list.push({ t: bucket, o: price, h: price, l: price, c: price, v: size });
  return 'open';
}

// The watchdog's verdict for one symbol, in rule order.
//   down        the symbol has a down record
//   open        sessionOpen now
//   lastTickMs  page-clock arrival of its last tick, 0 when none
//   barEndMs    end of its last bar in ms on intraday charts, else 0
//   loadedAtMs  start of the current load (a fresh load gets the quiet limit's grace)
//   nowMs, regularNow (now lies in the regular session)
// Answers {state, quietMs}; quietMs is how long it has been quiet when the state is "quiet".
export function classifyFeed({ down, open, lastTickMs, barEndMs, loadedAtMs, nowMs, regularNow }) {
  if (down) return { state: 'down', quietMs: 0 };
  if (!open) return { state: 'closed', quietMs: 0 };
  if (nowMs - Math.max(lastTickMs, barEndMs) > CLOSED_AFTER_MS) return { state: 'closed', quietMs: 0 };
  const limit = regularNow ? QUIET_REGULAR_MS : QUIET_OTHER_MS;
  const quietMs = nowMs - Math.max(lastTickMs, loadedAtMs);
  if (quietMs < limit) return { state: 'live', quietMs: 0 };
  return { state: 'quiet', quietMs };
}

export function restartReason(quietMs) {
  return `no price for ${Math.round(quietMs / 1000)}s with the market open`;
}

// ---- the chart widget's side -------------------------------------------------------------------

/**
 * Fields of the chart widget that live bars and the feed watchdog read and write.
 * @typedef {object} LiveChart
 * @property {boolean} awake
 * @property {string} sym
 * @property {string} tf
 * @property {number} tfSec
 * @property {boolean} intraday
 * @property {string[]} cmp                 compare symbols
 * @property {Map<string, object[]>} cmpBars compare symbol -> its bars, once its history came
 * @property {object[]} bars                 {t, o, h, l, c, v}, oldest first
 * @property {{full: object[]}|null} replay  while bar replay runs
 * @property {{eth: boolean}} show
 * @property {boolean} loaded                the load has passed its history step
 * @property {number} loadedAt               page-clock ms when the load began
 * @property {number} right
 * @property {Map<string, number>} lastTickAt
 * @property {Map<string, string>} feedDown
 * @property {Map<string, number>} restartAt
 * @property {string} feedState
 * @property {{at: number, up: boolean}|null} flash
 * @property {number} newestVersion         moved on by every tick that changes its own bars
 * @property {() => void} schedule
 * @property {() => void} showMsg            called with '' to hide the message
 * @property {() => Promise<void>} resync
 */

// Clocks and the back-end call; tests hand in their own.
export const liveEnv = {
  now: () => Date.now(),
  perfNow: () => globalThis.performance.now(),
  restartFeed: (symbol, why) => BackendApi.restartFeed(symbol, why),
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
};

// The flash's closing frame: one timer per chart, re-armed by pushing its deadline rather than by
// starting a timer per tick.
function armFlashRedraw(chart, env) {
  chart.flashDue = env.perfNow() + FLASH_REDRAW_MS;
  if (chart.flashTimer) return;
  const fire = () => {
    const left = chart.flashDue - env.perfNow();
    if (left > 1) {
      chart.flashTimer = env.setTimeout(fire, left);
      return;
    }
    chart.flashTimer = 0;
    chart.schedule();
  };
  chart.flashTimer = env.setTimeout(fire, FLASH_REDRAW_MS);
}

/** @param {LiveChart} chart */
export function onTick(chart, tick, env = liveEnv) {
  if (!chart.awake) return;
  const symbol = tick.symbol;
  const own = symbol === chart.sym;
  if (!own && !(chart.cmp.includes(symbol) && chart.cmpBars.has(symbol))) return;

  // Even a tick the session filter drops proves the feed alive.
  chart.lastTickAt.set(symbol, env.now());
  chart.feedDown.delete(symbol);

  const t = tick.t / 1000;
  if (!tickInSession(symbol, chart.show.eth, chart.intraday, t)) return;

  const replaying = !!chart.replay;
  const list = own ? (replaying ? chart.replay.full : chart.bars) : chart.cmpBars.get(symbol);
  let bucket = barStart(t, chart.tfSec);
  const price = tick.price;
  const size = tick.size || 0;
  const last = list.length ? list[list.length - 1] : null;

  if (!last) {
    if (own && !chart.loaded) return;
  } else {
    if (bucket < last.t) {
      // A late or replayed price changes nothing, not even the flash. The broker's bars may
      // start off the wall-clock grid (its regular-hours hour bars start at 9:30, then 10:00):
      // a price from the newest bar's start on still belongs to that bar.
      if (t < last.t) return;
      bucket = last.t;
    }
    if (own && !replaying && price !== last.c) {
      chart.flash = { at: env.perfNow(), up: price > last.c };
      armFlashRedraw(chart, env);
    }
  }

  const what = applyTick(list, bucket, price, size);
  if (own) chart.newestVersion++;
  if (what === 'open') {
    if (!last && own) chart.showMsg('');
    // Scrolled into the past, the picture stays where it is; at the live edge it moves along.
    if (last && own && !replaying && chart.right > 0.5) chart.right += 1;
  }
  chart.schedule();
}

/** @param {LiveChart} chart */
export function onFeed(chart, ev, env = liveEnv) {
  if (!chart.awake) return;
  const symbol = ev.symbol;
  if (symbol !== chart.sym && !chart.cmp.includes(symbol)) return;
  if (ev.state === 'down') {
    chart.feedDown.set(symbol, ev.text);
  } else {
    chart.feedDown.delete(symbol);
    // The back end says "live" on the first price after a stop, just before that price: it counts
    // as one, or the check below would find the silence of the stop and restart the feed that has
    // just come back.
    chart.lastTickAt.set(symbol, env.now());
    // Fetch the bars missed while the feed was down.
    Promise.resolve(chart.resync()).catch(() => {});
  }
  feedCheck(chart, env);
}

function checkSymbol(chart, symbol, bars, nowMs, regularNow, env) {
  const last = bars.length ? bars[bars.length - 1] : null;
  const { state, quietMs } = classifyFeed({
    down: chart.feedDown.has(symbol),
    open: sessionOpen(symbol, chart.show.eth, nowMs / 1000),
    lastTickMs: chart.lastTickAt.get(symbol) ?? 0,
    barEndMs: chart.intraday && last ? (last.t + chart.tfSec) * 1000 : 0,
    loadedAtMs: chart.loadedAt,
    nowMs,
    regularNow,
  });
  if (state === 'quiet' && nowMs - (chart.restartAt.get(symbol) ?? 0) > RESTART_EVERY_MS) {
    chart.restartAt.set(symbol, nowMs);
    // The reply, and any failure of it, is of no interest.
    try {
      Promise.resolve(env.restartFeed(symbol, restartReason(quietMs))).catch(() => {});
    } catch {
      // same
    }
  }
  return state;
}

/** @param {LiveChart} chart */
export function feedCheck(chart, env = liveEnv) {
  if (!chart.awake || !chart.loaded || chart.replay) return;
  const nowMs = env.now();
  const regularNow = isRegular(nowMs / 1000);
  const state = checkSymbol(chart, chart.sym, chart.bars, nowMs, regularNow, env);
  // Compare symbols are checked for their restarts alone.
  for (const symbol of chart.cmp) {
    const bars = chart.cmpBars.get(symbol);
    if (bars) checkSymbol(chart, symbol, bars, nowMs, regularNow, env);
  }
  if (state !== chart.feedState) {
    chart.feedState = state;
    chart.schedule();
  }
}
