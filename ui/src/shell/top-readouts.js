// The top bar's read-outs: the New York clock, the ES−SPX gap with today's average, and the price of
// the active chart. Each writes only the parts whose text changed.

import { BackendApi } from '../core/bridge.js';
import { afterFirstPaint } from '../core/start-order.js';
import { byId, setText } from './dom.js';
import {
  basisAverage, basisAvgText, basisText, basisTone, basisValue, clockText, quoteText,
} from './top-bar-text.js';

const CLOCK_EVERY_MS = 1000;
const BASIS_AVERAGE_EVERY_MS = 300000;

// ---- clock ----

let clockParts = null;

function clockNodes() {
  const clock = byId('clock');
  if (!clock) return null;
  const date = document.createElement('span');
  date.className = 'd';
  const time = document.createTextNode('');
  const zone = document.createElement('span');
  zone.className = 'z';
  clock.replaceChildren(date, time, zone);
  return { date, time, zone };
}

export function showClock(nowMs = Date.now()) {
  clockParts ??= clockNodes();
  if (!clockParts) return;
  const c = clockText(nowMs);
  setText(clockParts.date, c.date);
  if (clockParts.time.nodeValue !== c.time) clockParts.time.nodeValue = c.time;
  setText(clockParts.zone, c.zone);
}

export function startClock() {
  showClock();
  setInterval(() => showClock(), CLOCK_EVERY_MS);
}

// ---- ES − SPX ----

let average = null;

// es, spx: the last prices of the quote store, either null.
export function showBasis(es, spx) {
  const value = basisValue(es, spx);
  const el = byId('basis');
  setText(el, basisText(value));
  const tone = basisTone(value, average);
  el?.classList.toggle('up', tone === 'up');
  el?.classList.toggle('down', tone === 'down');
  setText(byId('basisAvg'), basisAvgText(average));
}

// Today's average from minute bars of both; a failed request keeps the average there was.
export async function basisAverageNow() {
  try {
    const [es, spx] = await Promise.all([BackendApi.history('ES', '1', true), BackendApi.history('SPX', '1', false)]);
    average = basisAverage(es, spx);
  } catch {
    // the next round asks again
  }
}

// The first average waits for the page's first chart to paint.
export function startBasisAverage() {
  afterFirstPaint(basisAverageNow);
  setInterval(basisAverageNow, BASIS_AVERAGE_EVERY_MS);
}

// ---- the active chart's price ----

export function showQuote(chart) {
  if (!chart) return;
  const q = quoteText(chart.sym, chart.last?.c, chart.levels?.pc);
  setText(byId('lastSym'), q.lastSym);
  setText(byId('last'), q.last);
  const chg = byId('chg');
  setText(chg, q.chg);
  chg?.classList.toggle('down', q.down);
  chg?.classList.toggle('up', !q.down);
}
