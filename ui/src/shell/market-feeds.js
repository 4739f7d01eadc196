// What feeds the market reading. Live: the back end's prices of the three NYSE internals and SPX,
// the SPX levels while the open or the expected move is missing, one-minute history, and a
// watchdog that restarts an internal gone silent. Made-up: a made-up day, then a step every
// second, and nothing asked of the back end. Nothing is ever unsubscribed or stopped.

import {
  ADD_SYMBOL, INTERNALS, RESTART_REASON, SPX_SYMBOL, TICK_SYMBOL, addAddHistory, addSpxHistory, addTickHistory,
  feedsToRestart, needsLevels, takeFailure, takeLevels, takeValue,
} from '../analysis/market-inputs.js';
import { startMadeUp } from '../analysis/market-made-up.js';
import { BackendApi } from '../core/bridge.js';
import { addFeedListener, addTickListener } from '../core/events.js';
import { joinResubscribe } from './resubscribe.js';

export const LEVELS_EVERY_MS = 120000;
export const WATCHDOG_EVERY_MS = 10000;
export const MADE_UP_STEP_MS = 1000;

// The page's own back end, event fan-out and clock; tests hand in their own.
export const pageEnv = () => ({
  api: BackendApi,
  addTickListener,
  addFeedListener,
  nowMs: () => Date.now(),
  every: (fn, ms) => setInterval(fn, ms),
  resubscribe: joinResubscribe,
});

const ignore = () => {};

function subscribeInternal(inputs, api, symbol) {
  api.subscribe(symbol, false).catch((err) => takeFailure(inputs, symbol, err.message));
}

// One-minute regular-session bars; a failed answer, or one that is no list, is left out.
function loadHistory(api, symbol, take) {
  api.history(symbol, '1', false).then((bars) => {
    if (Array.isArray(bars)) take(bars);
  }, ignore);
}

function askLevels(inputs, { api, nowMs }) {
  if (!needsLevels(inputs, nowMs())) return;
  api.levels(SPX_SYMBOL).then((levels) => takeLevels(inputs, levels), ignore);
}

// Every 10 s: an internal silent for a minute is restarted; one whose feed is not running any
// more is subscribed again.
function watchFeeds(inputs, { api, nowMs }) {
  for (const symbol of feedsToRestart(inputs, nowMs())) {
    api.restartFeed(symbol, RESTART_REASON).catch(() => subscribeInternal(inputs, api, symbol));
  }
}

// `tickHistoryLoaded` runs once the TICK history is in, so the histogram shows it at once.
export function startLiveInputs(inputs, tickHistoryLoaded, env = pageEnv()) {
  const { api, nowMs, every } = env;
  env.addTickListener((tick) => takeValue(inputs, tick.symbol, tick.t / 1000, tick.price, nowMs()));
  const subscribeAll = () => {
    for (const symbol of INTERNALS) subscribeInternal(inputs, api, symbol);
    api.subscribe(SPX_SYMBOL, false).catch(ignore);
  };
  subscribeAll();
  // A settings save drops every subscription in the back end.
  env.resubscribe?.(subscribeAll);
  askLevels(inputs, env);
  every(() => askLevels(inputs, env), LEVELS_EVERY_MS);
  loadHistory(api, SPX_SYMBOL, (bars) => addSpxHistory(inputs, bars, nowMs()));
  env.addFeedListener((ev) => {
    if (ev?.state === 'down') takeFailure(inputs, ev.symbol, ev.text);
  });
  every(() => watchFeeds(inputs, env), WATCHDOG_EVERY_MS);
  loadHistory(api, TICK_SYMBOL, (bars) => {
    addTickHistory(inputs, bars);
    tickHistoryLoaded();
  });
  loadHistory(api, ADD_SYMBOL, (bars) => addAddHistory(inputs, bars, nowMs()));
}

// spxPriceAt(t): the made-up SPX price at Unix time t in seconds, the one the preview's charts show.
export function startMadeUpInputs(inputs, spxPriceAt, env = pageEnv()) {
  const madeUp = startMadeUp(inputs, env.nowMs(), spxPriceAt);
  env.every(() => madeUp.step(env.nowMs()), MADE_UP_STEP_MS);
}
