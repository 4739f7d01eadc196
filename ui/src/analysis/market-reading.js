// The market reading at one moment: the measures worked out from the inputs and the clock, and
// the two moods after their hold filters. Run once a second (and when the histogram resizes or
// the TICK history arrives).

import { REGULAR_OPEN_MIN, nyDate, nyMinute } from '../core/ny-time.js';
import { SESSION_MINUTES, createMarketInputs } from './market-inputs.js';
import { marketMood, marketOpenAt, spxMood } from './market-moods.js';
import { moodHold } from './mood-hold.js';

// A burst stays on the MARKET pill this long after the last TICK at or beyond ±1,000.
export const BURST_HOLD_MS = 60000;
// add15 looks 15 minutes back, or 16 or 17 when that minute has no ADD.
const ADD_LOOKBACK_MIN = [15, 16, 17];
// tick5 averages the last five minutes once at least three of them have TICK values.
const TICK_AVERAGE_MIN = 5;
const TICK_AVERAGE_NEED = 3;
// The SPX window spans the minutes m - 14 to m; a low or high from m - 2 on is "new".
const WINDOW_MIN = 15;
const NEW_EXTREME_MIN = 2;

const at = (minutes, i) => (i >= 0 && i < SESSION_MINUTES ? minutes[i] : null);

// The inputs together with the two hold filters and the title the MARKET pill shows.
export function createMarketReading(startMs) {
  return { ...createMarketInputs(startMs), holdMarket: moodHold(), holdSpx: moodHold(), shownMarketTitle: '' };
}

// Every minute weighs the same: the strip has no SPX volume.
function minuteVwap(spxMinutes) {
  let sum = 0;
  let n = 0;
  for (const r of spxMinutes) {
    if (!r) continue;
    sum += (r.h + r.l + r.c) / 3;
    n += 1;
  }
  return n ? sum / n : null;
}

function addChange(addAt, add, index) {
  for (const back of ADD_LOOKBACK_MIN) {
    const then = at(addAt, index - back);
    if (then !== null) return add - then;
  }
  return null;
}

function tickAverage(tickSums, index) {
  let sum = 0;
  let n = 0;
  for (let i = index - TICK_AVERAGE_MIN + 1; i <= index; i++) {
    const r = at(tickSums, i);
    if (!r) continue;
    sum += r.s / r.n;
    n += 1;
  }
  return n >= TICK_AVERAGE_NEED ? sum / n : null;
}

// Needs a record 15 minutes back and a last price; a later minute wins a tie for low or high.
function spxWindow(inputs, index, spxToday, add15) {
  const win = { chg15: null, low15: null, high15: null, newLow: false, newHigh: false, add15 };
  const back = at(inputs.spxMinutes, index - WINDOW_MIN);
  if (!spxToday || !back || inputs.spx === null) return win;
  win.chg15 = inputs.spx - back.c;
  let lowAt = -1;
  let highAt = -1;
  for (let i = index - WINDOW_MIN + 1; i <= index; i++) {
    const r = at(inputs.spxMinutes, i);
    if (!r) continue;
    if (lowAt < 0 || r.l <= win.low15) { win.low15 = r.l; lowAt = i; }
    if (highAt < 0 || r.h >= win.high15) { win.high15 = r.h; highAt = i; }
  }
  win.newLow = lowAt >= 0 && lowAt >= index - NEW_EXTREME_MIN;
  win.newHigh = highAt >= 0 && highAt >= index - NEW_EXTREME_MIN;
  return win;
}

// The measures of one refresh: {open, today, vwap, change, add15, tick5, window, burst,
// spxAbove, context}. `window` is the SpxWindow and `context` the MarketContext of the moods.
export function marketMeasures(inputs, nowMs) {
  const now = nowMs / 1000;
  const date = nyDate(now);
  const index = nyMinute(now) - REGULAR_OPEN_MIN;
  const today = inputs.spxDate === date;
  const mapsToday = inputs.mapsDate === date;
  const vwap = today ? minuteVwap(inputs.spxMinutes) : null;
  const change = today && inputs.spx !== null && inputs.open !== null ? inputs.spx - inputs.open : null;
  const add15 = mapsToday && inputs.add !== null ? addChange(inputs.addAt, inputs.add, index) : null;
  const tick5 = mapsToday ? tickAverage(inputs.tickSums, index) : null;
  const window = spxWindow(inputs, index, today, add15);
  const burst = inputs.burstMs !== null && nowMs - inputs.burstMs < BURST_HOLD_MS ? inputs.burstSign : null;
  const spxAbove = today && vwap !== null && inputs.spx !== null ? inputs.spx >= vwap : null;
  return {
    open: marketOpenAt(now), today, vwap, change, add15, tick5, window, burst, spxAbove,
    context: { add15, tick5, spxAbove, spxNewLow: window.newLow, spxNewHigh: window.newHigh },
  };
}

// One refresh: {market, spx, measures}, the moods as the pills show them. While ADD is missing
// in the session, an error from the internals' feeds stands in for the MARKET sentence.
export function readMarket(reading, nowMs) {
  const m = marketMeasures(reading, nowMs);
  let market = reading.holdMarket(
    marketMood(reading.tick, reading.add, reading.vold, m.burst, m.open, m.context, reading.shownMarketTitle),
    nowMs);
  reading.shownMarketTitle = market.title;
  if (reading.add === null && reading.error && m.open) market = { ...market, sentence: reading.error };
  const spx = reading.holdSpx(
    spxMood(m.change, reading.spx, m.vwap, reading.em, reading.add, m.open, m.window), nowMs);
  return { market, spx, measures: m };
}
