// Which of today's big trades a chart shows as bubbles, where and how large, and the tooltip
// text. Records are the trade flow's {t (Unix s), p, s, side, q?}.

import { price } from '../core/format.js';
import { timeHMS } from '../core/ny-time.js';
import { barAt } from './flow-delta.js';

export const BUBBLES_SHOWN = 20;
export const BUBBLE_MIN_R_PX = 3;

const grouped = new Intl.NumberFormat('en-US');

// The records from the first visible bar's start up to, not including, the last visible bar's
// end, largest first (equal sizes in list order), at most BUBBLES_SHOWN.
export function bubblesToDraw(list, firstStartS, lastStartS, tfS) {
  const end = lastStartS + tfS;
  const shown = list.filter((r) => r.t >= firstStartS && r.t < end);
  // Array sort is stable, so equal sizes keep the list's order.
  shown.sort((a, b) => b.s - a.s);
  return shown.slice(0, BUBBLES_SHOWN);
}

// {k, price} of a record on a chart: k the index of the bar holding its time (null before the
// first bar); the price its own on the flow symbol's chart, and on an index chart the index price
// noted when it qualified, else the bar's close, held inside the bar's range.
export function bubblePlace(rec, bars, chartSym, flowSym) {
  if (!bars.length || rec.t < bars[0].t) return null;
  const k = barAt(bars, rec.t);
  if (chartSym === flowSym) return { k, price: rec.p };
  const b = bars[k];
  const noted = rec.q && Object.hasOwn(rec.q, chartSym) ? rec.q[chartSym] : b.c;
  return { k, price: Math.min(b.h, Math.max(b.l, noted)) };
}

// Radius in px of a bubble, from its size against the largest shown and the slot width.
export function bubbleRadius(size, largest, slotPx) {
  const r = Math.min(14, 4 + 0.9 * slotPx);
  return Math.max(BUBBLE_MIN_R_PX, Math.sqrt(size / largest) * r);
}

// "Buy 1,250 ES @ 6301.25 · 10:32:07"; the flow symbol only on an index chart.
export function bubbleTip(rec, chartSym, flowSym) {
  const who = chartSym === flowSym ? '' : ` ${flowSym}`;
  return `${rec.side > 0 ? 'Buy' : 'Sell'} ${grouped.format(rec.s)}${who} @ ${price(rec.p)} \u00b7 ${timeHMS(rec.t)}`;
}
