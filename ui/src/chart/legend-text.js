// The chart legend's items, the trend row's chips and the VIX chip, as records the legend writes
// into spans as text. Pure: the frame hands in what it knows.

import { tfChartLabel } from '../core/timeframes.js';
import { fixed, isNum, price, signed } from '../core/format.js';
import { legendValues } from '../scripts/script-texts.js';

// Feed state: title text
const FEED_TEXT = {
  live: 'Live prices',
  quiet: 'No price for a while with the market open. Restarting the feed\u2026',
  down: 'Price feed stopped. Reconnecting\u2026',
  closed: 'Market closed: no live prices expected',
};

// The feed dot's title. A "down" state carries the back end's reason, stripped of the characters
// that could break out of markup.
export function feedStateText(state, reason) {
  const text = FEED_TEXT[state] ?? '';
  if (state !== 'down' || reason == null || reason === '') return text;
  return `${text} (${String(reason).replace(/[<>"&]/g, '')})`;
}

export const EM_USED_TITLE =
  'How much of today\'s expected move price has used so far, from the open to the furthest high or low';

// The share of the expected move from which the item turns to the warning colour.
const EM_WARN_PCT = 100;

// One legend item: {kind, text, label? (written first in class `k`, then a blank), cls?, colour?
// (a palette custom property or a colour), title?, feed? ({state, title} of the feed dot)}.
//
// input:
//   symbol, tf, feedState, feedReason
//   bars          the chart's bars, oldest first
//   pc            the prior close, or null
//   emOn, clean   the show flag `em` and clean view
//   emUsed        {pct, up} or null
//   replayDay     the replayed day's label ("Thu 3/14") while a replay runs, else null
//   hoverIndex    the bar under the pointer (rounded), or null
//   intraday, vwapOn, vwapAt (bar index → VWAP or NaN)
//   scripts       the script results drawn over the price, in order (plots of {title, color, data})
export function legendItems(input) {
  const { symbol, tf, bars, pc, clean } = input;
  const items = [
    { kind: 'symbol', cls: 'symtag', text: symbol,
      feed: { state: input.feedState, title: feedStateText(input.feedState, input.feedReason) } },
    { kind: 'tf', cls: 'k', text: tfChartLabel(tf) },
  ];
  const n = bars?.length ?? 0;
  if (n) {
    const close = bars[n - 1].c;
    const change = isNum(pc) && isNum(close) ? close - pc : null;
    items.push({ kind: 'last', text: change === null ? price(close) : `${price(close)} ${signed(change)}`,
      colour: change === null || change >= 0 ? '--up' : '--down' });
  }
  const em = input.emUsed;
  if (input.emOn && !clean && em) {
    items.push({ kind: 'em', label: 'EM used', text: `${em.pct}% ${em.up ? '\u2191' : '\u2193'}`,
      colour: em.pct >= EM_WARN_PCT ? '--warn' : '--em', title: EM_USED_TITLE });
  }
  if (clean) items.push({ kind: 'clean', cls: 'k', text: 'clean view' });
  if (input.replayDay) items.push({ kind: 'replay', text: `REPLAY ${input.replayDay}`, colour: '--pd' });
  const a = input.hoverIndex;
  if (n && Number.isInteger(a) && a >= 0 && a < n) items.push(...hoverItems(input, bars[a], a));
  return items;
}

function hoverItems(input, bar, a) {
  const out = [['O', bar.o], ['H', bar.h], ['L', bar.l], ['C', bar.c]]
    .map(([label, v]) => ({ kind: 'ohlc', label, text: price(v) }));
  if (input.clean) return out;
  const vwap = input.intraday && input.vwapOn ? input.vwapAt?.(a) : null;
  if (isNum(vwap)) out.push({ kind: 'vwap', text: `VWAP ${price(vwap)}`, colour: '--vwap' });
  for (const v of legendValues(input.scripts ?? [], a)) out.push({ kind: 'script', text: v.text, colour: v.color });
  return out;
}

// ---- trend row ----

const TREND_TFS = [['1', '1m'], ['5', '5m'], ['15', '15m'], ['60', '1h']];
const ARROWS = { up: '\u25b2', dn: '\u25bc' };

const wordOf = (words, code) => (words != null && Object.hasOwn(words, code) ? words[code] : undefined);

// words: timeframe code → "up" | "dn" | "fl", for the answers that came.
export function trendRowShown({ mtfOn, clean, replaying, words }) {
  if (!mtfOn || clean || replaying) return false;
  for (let k = 0; k < TREND_TFS.length; k++) if (wordOf(words, TREND_TFS[k][0]) !== undefined) return true;
  return false;
}

// What the trend row is made from (each timeframe's word, the VIX quote's last price and prior
// close), copied into the list `seen`; answers whether any of it differs from what `seen` held. The
// words and the quote are changed in place, so the row's writer keeps their values, not them.
export function takeTrendRowInputs(seen, words, vix) {
  let changed = false;
  const n = TREND_TFS.length;
  for (let k = 0; k < n + 2; k++) {
    let v;
    if (k < n) v = wordOf(words, TREND_TFS[k][0]);
    else v = k === n ? vix?.last : vix?.prev;
    if (k >= seen.length || !Object.is(seen[k], v)) {
      seen[k] = v;
      changed = true;
    }
  }
  return changed;
}

// [{cls (the word, '' while none), label, arrow}] for 1m, 5m, 15m, 1h.
export function trendChips(words) {
  return TREND_TFS.map(([code, label]) => {
    const word = Object.hasOwn(words ?? {}, code) ? words[code] : '';
    return { cls: word, label, arrow: ARROWS[word] ?? '\u2013' };
  });
}

// Where the row and the legend's right edge go (px from the chart box's right edge), from the
// chart's button group width and the row's width; `dropped` when the legend then overflows.
export const LEGEND_RIGHT_PX = 215;
export const TREND_TOP_PX = 7;
export const TREND_DROPPED_TOP_PX = 34;

export function trendRowPlace(buttonsW, rowW, dropped) {
  if (dropped) return { rowRight: buttonsW + 12, rowTop: TREND_DROPPED_TOP_PX, legendRight: LEGEND_RIGHT_PX };
  return { rowRight: buttonsW + 12, rowTop: TREND_TOP_PX, legendRight: buttonsW + rowW + 22 };
}

// ---- VIX chip ----

// quote {last, prev}; → null (no chip) or {cls, title, text, value (in bold)}.
export function vixChip(quote) {
  const last = quote?.last;
  if (!isNum(last)) return null;
  const prev = quote.prev;
  const change = isNum(prev) && prev !== 0 ? last - prev : null;
  let cls = 'vx';
  if (change > 0) cls += ' vup';
  else if (change < 0) cls += ' vdn';
  const title = change === null ? 'VIX'
    : `VIX ${signed(change)} (${fixed((change / prev) * 100)}%) from prior close. `
      + 'Red: VIX up on the day (fear rising). Green: down.';
  return { cls, title, text: 'VIX ', value: price(last) };
}
