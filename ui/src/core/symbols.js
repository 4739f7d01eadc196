// What a typed or stored symbol reads as. Pure: imports nothing.

// The symbol box takes "/" (future spreads, "ES/NQ"); the watchlist and the compare box do not.
const BOX_SYMBOL = /^[A-Z0-9./]{1,10}$/;
const LIST_SYMBOL = /^[A-Z0-9.]{1,10}$/;

// Trimmed, every leading "/" removed, upper case.
export function tidySymbol(text) {
  return typeof text === 'string' ? text.trim().replace(/^\/+/, '').toUpperCase() : '';
}

// The symbol box's reading of a text: the symbol, or null when it is refused.
export function boxSymbol(text) {
  const s = tidySymbol(text);
  return BOX_SYMBOL.test(s) ? s : null;
}

// The watchlist's and compare box's reading: the same, without "/".
export function listSymbol(text) {
  const s = tidySymbol(text);
  return LIST_SYMBOL.test(s) ? s : null;
}
