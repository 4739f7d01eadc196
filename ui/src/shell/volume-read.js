// The page's volume read: relative volume (RVOL) per flow symbol, asked for at most every three
// minutes, and how many of eight large stocks are up on the day, from their live prices and daily
// closes. The first read a chart draws starts the eight stocks' feed, which runs until the window
// closes. Reads answer at once with what is known; requests go out after the frame that asked, and
// not before the page's first chart has painted.

import {
  BREADTH_RELOAD_MS, BREADTH_STOCKS, createBreadth, createRvolCache, volumeRead,
} from '../analysis/volume-reading.js';
import { chartEnv } from '../chart/chart-env.js';
import { BackendApi } from '../core/bridge.js';
import { addTickListener } from '../core/events.js';
import { afterFirstPaint } from '../core/start-order.js';
import { joinResubscribe } from './resubscribe.js';

const rvol = createRvolCache();
const breadth = createBreadth();
let breadthStarted = false;
const noop = () => {};

function askRvol(sym) {
  BackendApi.history(sym, '5', false).then(
    (bars) => rvol.settle(sym, Array.isArray(bars) ? bars : null, Date.now()),
    () => rvol.settle(sym, null, Date.now()),
  );
}

function loadDaily(stock) {
  BackendApi.history(stock, 'D', false).then((bars) => {
    if (Array.isArray(bars)) breadth.takeDaily(stock, bars, Date.now() / 1000);
  }, noop);
}

const subscribeStocks = () => {
  for (const stock of BREADTH_STOCKS) BackendApi.subscribe(stock, false).catch(noop);
};

function startBreadth() {
  subscribeStocks();
  for (const stock of BREADTH_STOCKS) loadDaily(stock);
  addTickListener((tick) => breadth.onTick(tick));
  setInterval(() => BREADTH_STOCKS.forEach(loadDaily), BREADTH_RELOAD_MS);
  joinResubscribe(subscribeStocks);
}

// {rv, up, word} of a flow symbol now.
export function readVolume(flowSym) {
  const { v, request } = rvol.read(flowSym, Date.now());
  if (request) queueMicrotask(() => afterFirstPaint(() => askRvol(flowSym)));
  if (!breadthStarted) {
    breadthStarted = true;
    queueMicrotask(() => afterFirstPaint(startBreadth));
  }
  return volumeRead(v, breadth.count());
}

export function startVolumeRead() {
  chartEnv.volumeRead = readVolume;
}
