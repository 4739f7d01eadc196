// The page's one door to the back end: the desktop shell's global bridge object `pemola` when the
// page runs inside the application; in a plain browser, the stand-in back end that start-up hands
// in (the preview's).

import { addFeedListener, addStatusListener, deliverFeed, deliverStatus, deliverTick } from './events.js';
import { cleanBars, cleanFills, cleanLevels } from './intake.js';

export const VERSION_COMMAND = 'plugin:app|version';

// Decided once by startBridge and never changed while the page lives.
export let hasBridge = false;
let host = null;
let standIn = null;
// Set when the page is unloaded for good (a reload, a closing window). The shell's replies to
// calls made before then can still arrive, and WebKit still runs what waits on them: code whose
// storage now refuses every write and whose `globalThis.document` is already the next page's,
// where its notes would show. Such replies reach nothing.
let gone = false;
const NEVER = new Promise(() => {});

function asError(reason) {
  if (reason instanceof Error) return reason;
  if (typeof reason === 'string') return new Error(reason);
  if (reason && typeof reason.message === 'string') return new Error(reason.message);
  return new Error(String(reason));
}

// The text a failed call shows: the back end's message, or what was thrown read as text.
export const errorText = (e) => (e && typeof e.message === 'string' ? e.message : String(e));

// The page never stops listening, so the ids the listen operation answers are dropped.
function listen(name, deliver) {
  try {
    Promise.resolve(host.listen(name, (envelope) => deliver(envelope?.payload)))
      .catch((err) => console.error(`listen ${name}:`, err));
  } catch (err) {
    console.error(`listen ${name}:`, err);
  }
}

// First step of the page's start-up: finds the bridge object and starts listening to the three
// events in the order tick, status, feed; without it starts the stand-in back end, an object
// {start({search}), answer(command, args) -> Promise}. Without either every command fails.
export function startBridge(root = globalThis, fallback = null) {
  host = root.pemola ?? null;
  hasBridge = host !== null;
  standIn = hasBridge ? null : fallback;
  // Heard before the page's own listeners, which may ask for history on the same event.
  addStatusListener(newHistoryRound);
  addFeedListener(newHistoryRound);
  // A page put into the back-forward cache may be shown again; an unloaded one never is.
  root.addEventListener?.('pagehide', (e) => {
    if (!e.persisted) gone = true;
  });
  if (hasBridge) {
    listen('tick', deliverTick);
    listen('status', deliverStatus);
    listen('feed', deliverFeed);
  } else {
    standIn?.start({ search: root.location?.search ?? '' });
  }
}

// One call of a back-end command. Commands that take no arguments get no argument object at all.
// Failures always arrive as an Error whose message is the back end's text.
export function callBackend(command, args) {
  if (!hasBridge) {
    return standIn ? standIn.answer(command, args ?? {}) : Promise.reject(new Error('no back end'));
  }
  try {
    const reply = args === undefined ? host.invoke(command) : host.invoke(command, args);
    return Promise.resolve(reply).then(
      (value) => (gone ? NEVER : value),
      (reason) => (gone ? NEVER : Promise.reject(asError(reason))));
  } catch (reason) {
    return Promise.reject(asError(reason));
  }
}

// History requests in flight, by symbol, timeframe and hours. An identical request made before
// the answer is in joins the one asked instead of asking again: a week of minute bars is most of a
// megabyte for the back end to make and send and for the page to parse. Nothing is kept once the
// answer is in, so a later request asks afresh and never misses newer bars. The first asker takes
// the list as it came and each other one a copy, bar by bar: charts grow and change the bars they
// hold in place, which must not reach a list another part of the page holds.
const historyInFlight = new Map();

// A connection or feed that changes state starts a new round: a request made after it (a chart
// reloading once the connection is back, the bars missed while a feed was down) never joins one
// asked before it.
function newHistoryRound() {
  historyInFlight.clear();
}

const copyBars = (list) => (Array.isArray(list) ? list.map((bar) => ({ ...bar })) : list);

function history(symbol, tf, ext) {
  const key = JSON.stringify([symbol, tf, ext]);
  let sharers = historyInFlight.get(key);
  if (!sharers) {
    const asked = callBackend('history', { symbol, tf, ext }).then((list) => cleanBars(list, 'history'));
    sharers = [];
    historyInFlight.set(key, sharers);
    const done = () => {
      if (historyInFlight.get(key) === sharers) historyInFlight.delete(key);
    };
    asked.then((list) => {
      done();
      sharers.forEach(({ resolve }, i) => resolve(i === 0 ? list : copyBars(list)));
    }, (error) => {
      done();
      for (const { reject } of sharers) reject(error);
    });
  }
  return new Promise((resolve, reject) => sharers.push({ resolve, reject }));
}

export const BackendApi = {
  version: () => (hasBridge ? callBackend(VERSION_COMMAND) : Promise.resolve('dev')),
  settings: () => callBackend('get_settings'),
  saveSettings: (settings) => callBackend('save_settings', { settings }),
  // Bars, levels and fills are checked on arrival (intake.js).
  cached: (symbol, tf, ext) => callBackend('cached', { symbol, tf, ext: !!ext }).then((list) => cleanBars(list, 'cached')),
  history: (symbol, tf, ext) => history(symbol, tf, !!ext),
  levels: (symbol) => callBackend('get_levels', { symbol }).then(cleanLevels),
  fills: (symbol) => callBackend('fills', { symbol }).then(cleanFills),
  subscribe: (symbol, chart) => callBackend('subscribe', { symbol, chart: !!chart }),
  unsubscribe: (symbol, chart) => callBackend('unsubscribe', { symbol, chart: !!chart }),
  restartFeed: (symbol, why) => callBackend('restart_feed', { symbol, why }),
  openUrl: (url) => callBackend('open_url', { url }),
  updateCheck: () => callBackend('update_check'),
  updateInstall: () => callBackend('update_install'),
  saveSnapshot: (name, data, place, dir) =>
    callBackend('save_snapshot', { name, data, place, dir: dir || null }),
  showSnapshot: (path) => callBackend('show_snapshot', { path }),
  pickFolder: () => callBackend('pick_folder'),
  gatewayInfo: () => callBackend('gateway_info'),
  openTws: () => callBackend('open_tws'),
};

// The shell's window facility. Only meaningful inside the desktop shell; without it every
// operation fails and the caller takes its own fallback.
function windowCall(op, ...args) {
  if (!hasBridge) return Promise.reject(new Error('no desktop shell'));
  try {
    return Promise.resolve(host.window[op](...args)).catch((reason) => { throw asError(reason); });
  } catch (reason) {
    return Promise.reject(asError(reason));
  }
}

// options: {url, title, width, height, minWidth, minHeight, and x, y or center}
export function createWindow(label, options) {
  return windowCall('create', label, options);
}

export function setWindowTitle(title) {
  return windowCall('setTitle', title);
}

export function closeWindow() {
  return windowCall('close');
}

// The labels of the windows open now: "main" and "pop-" + window id. A window still loading its
// page is open; one the user has closed is not, even before its page has run.
export function windowLabels() {
  return windowCall('labels');
}

// Of the critical kind: the shell asks the desktop to flash the window until it is focused.
export function requestAttention() {
  return windowCall('requestAttention');
}
