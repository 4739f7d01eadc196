// The watchlist's rules: what a stored list reads as, adding, removing and reordering by drag, the
// quoted symbols, the rows' texts; and the side cards' folding. Pure: lists in, new lists out.

import { isNum, price, signedPercent } from '../core/format.js';
import { MAX_WATCH } from '../core/pref-keys.js';
import { listSymbol } from '../core/symbols.js';

export { CARD_NAMES, cleanFolded, cleanWatchlist } from '../core/pref-keys.js';

export const WATCH_FULL_NOTE =
  'The watchlist holds 6 symbols, to keep your focus on a few markets. Remove one (\u2715) to add another.';
// A new refusal starts the time again.
export const WATCH_NOTE_MS = 6000;

// Quoted whatever the list holds: the top bar's gap and the charts' VIX chip need them.
export const ALWAYS_QUOTED = Object.freeze(['VIX', 'ES', 'SPX']);

// VIX, ES and SPX, then the list, without repeats.
export function quotedSymbols(list) {
  return [...new Set([...ALWAYS_QUOTED, ...list])];
}

// Enter in the add box. → {list, added (the symbol, or null), refused: null | 'invalid' | 'repeat'
// | 'full'}. Only 'full' is shown (the note); the others are dropped silently. An invalid or
// repeated symbol never shows the note, even with a full list.
export function addToWatch(list, text) {
  const symbol = listSymbol(text);
  if (symbol === null) return { list, added: null, refused: 'invalid' };
  if (list.includes(symbol)) return { list, added: null, refused: 'repeat' };
  if (list.length >= MAX_WATCH) return { list, added: null, refused: 'full' };
  return { list: [...list, symbol], added: symbol, refused: null };
}

// The "×" of a row. forget: whether the symbol's quote goes and its subscription is dropped.
export function removeFromWatch(list, symbol) {
  return { list: list.filter((s) => s !== symbol), forget: !ALWAYS_QUOTED.includes(symbol) };
}

// ---- reordering by drag ----

// A held row becomes a drag only once the pointer has gone this far up or down.
export const DRAG_START_PX = 5;

export const dragPress = (symbol, y) => ({ symbol, y0: y, moved: false });

// The drop index for a pointer height: the first row whose vertical middle lies below it, else the
// end. middles: the rows' middles in list order.
export function dropIndex(middles, y) {
  const i = middles.findIndex((m) => m > y);
  return i < 0 ? middles.length : i;
}

// The symbol taken out and put back at the drop index (one less when that lies after its place).
export function moveInList(list, symbol, target) {
  const from = list.indexOf(symbol);
  if (from < 0) return list;
  const out = list.filter((s) => s !== symbol);
  out.splice(target > from ? target - 1 : target, 0, symbol);
  return out;
}

// A pointer move while a row is held. → {drag, list}: the list changes only once the drag moved.
export function dragMove(drag, y, list, middles) {
  const moved = drag.moved || Math.abs(y - drag.y0) >= DRAG_START_PX;
  if (!moved) return { drag, list };
  return { drag: { ...drag, moved: true }, list: moveInList(list, drag.symbol, dropIndex(middles, y)) };
}

// ---- rows ----

// One row's texts. quote: {last, prev}, either may be missing. tone: 'na' grey, 'up', 'down'.
export function watchRow(symbol, quote, activeSymbol) {
  const last = quote?.last;
  const prev = quote?.prev;
  const known = isNum(last) && isNum(prev) && prev !== 0;
  const change = known ? (last / prev - 1) * 100 : null;
  return {
    symbol,
    last: price(last),
    change: signedPercent(change),
    tone: !known ? 'na' : change >= 0 ? 'up' : 'down',
    on: symbol === activeSymbol,
  };
}

// ---- folding of the side cards ----

export const toggleFolded = (folded, card) => ({ ...folded, [card]: !folded[card] });

// Keys that fold or unfold a card from its focused heading.
export const isFoldKey = (key) => key === 'Enter' || key === ' ';
