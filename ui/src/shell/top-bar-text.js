// The top bar's computed texts: the New York clock, the ES−SPX gap with today's average, the
// active chart's quote, the timeframe menu and the big-trade minimum's tooltip. Pure: times and
// prices come in as arguments.

import { BIG_MIN_DEFAULTS, flowSymbol } from '../analysis/flow-symbols.js';
import { inRegularSession, nyDayNumber } from '../analysis/ny-day.js';
import { TIMEFRAMES } from '../core/timeframes.js';
import { fixed, isNum, price, signed } from '../core/format.js';
import { nyStamp } from './ny-stamp.js';

// ---- clock ----

// The clock at t (Unix ms): {date "Tue 6/3", time "09:05:07", zone "EDT"}.
export function clockText(tMs) {
  const n = nyStamp(tMs);
  return { date: `${n.weekday} ${n.mo}/${n.d}`, time: `${n.hh}:${n.mm}:${n.ss}`, zone: n.zone };
}

// ---- ES − SPX ----

// The gap shows its colour only when it is this far from today's average.
export const BASIS_BAND = 0.25;

export const basisValue = (es, spx) => (isNum(es) && isNum(spx) ? es - spx : null);

export const basisText = (value) => signed(value);

export const basisAvgText = (avg) => (isNum(avg) ? `\u00b7 avg ${signed(avg)}` : '');

// 'up' when the gap is richer than today's average by more than the band, 'down' when cheaper by
// more, '' otherwise or without both.
export function basisTone(value, avg) {
  if (!isNum(value) || !isNum(avg)) return '';
  const d = value - avg;
  if (d > BASIS_BAND) return 'up';
  if (d < -BASIS_BAND) return 'down';
  return '';
}

// Today's average of ES close − SPX close over the regular-session minutes of the last SPX bar's
// New York day that both have, from 1-minute bars (ES with extended hours, SPX without); null
// when no minute pairs up.
export function basisAverage(esBars, spxBars) {
  if (!Array.isArray(esBars) || !Array.isArray(spxBars) || !spxBars.length) return null;
  const day = nyDayNumber(spxBars[spxBars.length - 1].t);
  const esClose = new Map();
  for (const b of esBars) esClose.set(b.t, b.c);
  let sum = 0;
  let n = 0;
  for (let i = spxBars.length - 1; i >= 0; i--) {
    const b = spxBars[i];
    if (nyDayNumber(b.t) !== day) break;
    const es = esClose.get(b.t);
    if (es === undefined || !inRegularSession(b.t) || !isNum(es) || !isNum(b.c)) continue;
    sum += es - b.c;
    n++;
  }
  return n ? sum / n : null;
}

// ---- quote of the active chart ----

// close: the newest bar's close; pc: the levels' prior close. A prior close of 0 gives no change
// (its percentage would be infinite).
export function quoteText(symbol, close, pc) {
  const known = isNum(close) && isNum(pc) && pc !== 0;
  const change = known ? close - pc : null;
  return {
    lastSym: `${symbol} \u2192`,
    last: price(close),
    chg: known ? `${signed(change)} (${fixed((change / pc) * 100)}%)` : '',
    down: known && change < 0,
  };
}

// ---- timeframe menu ----

// [{heading, items: [{code, text, tip (null: none)}]}] in menu order.
export function tfMenuGroups() {
  const groups = [];
  for (const f of TIMEFRAMES) {
    if (!groups.length || groups[groups.length - 1].heading !== f.group) groups.push({ heading: f.group, items: [] });
    groups[groups.length - 1].items.push({ code: f.code, text: f.text, tip: f.tip });
  }
  return groups;
}

// ---- big-trade minimum ----

// The tooltip after the side panel's first refresh, for the active chart's symbol. Futures count
// in contracts, everything else in shares.
export function bigMinTip(symbol) {
  const proxy = flowSymbol(symbol);
  const unit = Object.hasOwn(BIG_MIN_DEFAULTS, proxy) ? 'contracts' : 'shares';
  const uses = proxy !== symbol ? ` (${symbol} uses ${proxy})` : '';
  return `Minimum size for a bubble, in ${proxy} ${unit}${uses}. Each symbol keeps its own.`;
}
