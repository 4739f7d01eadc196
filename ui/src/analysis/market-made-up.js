// The made-up mode of the market reading, for the browser preview and the simulated price
// source: a whole made-up session of TICK up to now, then a TICK, ADD and VOLD that move every
// second. SPX comes from the caller's made-up price function, so it agrees with the made-up SPX
// charts. Deterministic for a given start time.

import { REGULAR_OPEN_MIN, nyDate, nyMinute } from '../core/ny-time.js';
import {
  ADD_SYMBOL, SESSION_MINUTES, SPX_SYMBOL, TICK_SYMBOL, addSpxPrice, addTickValue, forgetMinutes, takeValue, turnMaps,
} from './market-inputs.js';
import { marketOpenAt } from './market-moods.js';

const MODULUS = 2147483647;   // 2^31 - 1
const RANDOM_SEED = 7;
const START_ADD = 1240;
const START_VOLD = -318e6;
// The expected move stands at 0.8 % of the open.
const EM_SHARE = 0.008;

// Park and Miller's minimal standard generator: draws in (0, 1).
export function madeUpRandom(seed = RANDOM_SEED) {
  let state = seed;
  return () => {
    state = (state * 16807) % MODULUS;
    return state / MODULUS;
  };
}

// The made-up open of the session that starts at sessionStart, and its expected move.
function takeOpen(inputs, sessionStart, spxPriceAt) {
  inputs.open = spxPriceAt(sessionStart);
  inputs.em = Math.round(inputs.open * EM_SHARE * 10) / 10;
}

// Fills the inputs with a made-up session (all of it outside market hours, up to now inside)
// and answers {step(nowMs)}, to run every second. spxPriceAt(t) is the made-up SPX price at
// Unix time t in seconds.
export function startMadeUp(inputs, nowMs, spxPriceAt) {
  const draw = madeUpRandom();
  const now = Math.floor(nowMs / 1000);
  const index = nyMinute(now) - REGULAR_OPEN_MIN;
  // 9:30 of today at now's second.
  const sessionStart = now - index * 60;
  const open = marketOpenAt(now);
  const minutes = open ? index : SESSION_MINUTES;
  let w = 0;
  for (let k = 0; k < minutes; k++) {
    w = w * 0.55 + (draw() - 0.47) * 900;
    addTickValue(inputs, sessionStart + 60 * k + 1, w + (draw() - 0.5) * 300);
    addTickValue(inputs, sessionStart + 60 * k + 30, w);
  }
  turnMaps(inputs, nyDate(now));
  inputs.tick = Math.round(w);
  inputs.add = START_ADD;
  inputs.vold = START_VOLD;
  for (let k = 0; k < minutes; k++) {
    for (const s of [0, 30, 59]) {
      const t = sessionStart + 60 * k + s;
      addSpxPrice(inputs, t, spxPriceAt(t));
    }
  }
  takeOpen(inputs, sessionStart, spxPriceAt);
  inputs.spx = open ? spxPriceAt(nowMs / 1000) : spxPriceAt(sessionStart + 60 * minutes - 1);

  // Before the open the session filled above lies ahead of the clock. When that session opens, its
  // minutes are forgotten (the open and the expected move stay), so that the VWAP and the TICK
  // histogram are made of the minutes that have passed, as for a page started after the open. A
  // later session turns everything over at its first values anyway.
  let filledAheadDate = !open && now < sessionStart ? nyDate(now) : 0;

  const step = (stepMs) => {
    const t = stepMs / 1000;
    if (filledAheadDate && marketOpenAt(t)) {
      if (nyDate(t) === filledAheadDate) forgetMinutes(inputs);
      filledAheadDate = 0;
    }
    w = w * 0.8 + (draw() - 0.47) * 500;
    takeValue(inputs, TICK_SYMBOL, t, Math.round(w), stepMs);
    takeValue(inputs, ADD_SYMBOL, t, Math.round((inputs.add ?? 0) + (draw() - 0.48) * 40), stepMs);
    inputs.vold = (inputs.vold ?? 0) + (draw() - 0.5) * 20e6;
    if (!marketOpenAt(t)) return;
    takeValue(inputs, SPX_SYMBOL, t, spxPriceAt(t), stepMs);
    // The first price of a later session forgot the open, and no levels answer brings it back here.
    if (inputs.open === null) takeOpen(inputs, Math.floor(t) - (nyMinute(t) - REGULAR_OPEN_MIN) * 60, spxPriceAt);
  };
  return { step };
}
