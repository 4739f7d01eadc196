// What a typed symbol becomes, and the previous symbol each chart slot remembers. Pure.

import { boxSymbol } from '../core/symbols.js';

export { boxSymbol, listSymbol, tidySymbol } from '../core/symbols.js';

// Entering a text in the symbol box of the active chart.
//   text     what was typed
//   current  the active chart's symbol
//   prev     the slot's stored previous symbol ('' when none)
//   main     whether this is the main window
// → { symbol (null: refused), box (what the box shows now), prev (the slot's previous symbol
//     after the entry), linkSym (the symbol to store as linkSym, or null: write nothing) }
// A refused text puts the chart's symbol back and changes nothing. The symbol being left becomes
// the previous one only when the entry changes the symbol, so the chip goes back and forth.
export function enterSymbol({ text, current, prev, main }) {
  const symbol = boxSymbol(text);
  if (symbol === null) return { symbol: null, box: current, prev, linkSym: null };
  return {
    symbol,
    box: symbol,
    prev: symbol !== current ? current : prev,
    linkSym: main ? symbol : null,
  };
}

// The previous-symbol chip's text, or null to hide it.
export function chipText(prev, current) {
  return typeof prev === 'string' && prev !== '' && prev !== current ? prev : null;
}
