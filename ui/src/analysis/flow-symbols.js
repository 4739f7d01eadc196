// Which symbol's trades and volume a chart reads, and the big-trade minimum of each flow symbol.
// An index has no trades or volume of its own, so it reads its future's.

// index symbol → the future whose trades and volume stand for it
export const indexProxy = Object.freeze({ SPX: 'ES', NDX: 'NQ', DJI: 'YM', DJIA: 'YM', INDU: 'YM', DOW: 'YM' });

export function flowSymbol(symbol) {
  return Object.hasOwn(indexProxy, symbol) ? indexProxy[symbol] : symbol;
}

// The indices that read this future, in table order.
export function indicesOf(future) {
  return Object.keys(indexProxy).filter((index) => indexProxy[index] === future);
}

// flow symbol → default big-trade minimum in contracts
export const BIG_MIN_DEFAULTS = Object.freeze({
  ES: 50, NQ: 20, YM: 20, RTY: 20, CL: 50, GC: 20, MES: 100, MNQ: 100, MYM: 100, M2K: 100,
});
// Anything not in the table is taken for a stock, in shares.
export const BIG_MIN_SHARES = 5000;

// The minimum in force: the user's own value, else the table's, else the share default.
export function bigMinOf(userMins, flowSym) {
  if (Object.hasOwn(userMins, flowSym)) return userMins[flowSym];
  if (Object.hasOwn(BIG_MIN_DEFAULTS, flowSym)) return BIG_MIN_DEFAULTS[flowSym];
  return BIG_MIN_SHARES;
}

// The stored form of a value the user typed: a whole number of at least 1, or null for a value
// that is not a number above 0 (the input ignores those).
export function cleanBigMin(value) {
  const v = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  if (typeof v !== 'number' || !Number.isFinite(v) || v <= 0) return null;
  return Math.max(1, Math.round(v));
}

// A stored minimums record with only its sound entries (whole numbers of at least 1); anything
// that is not a record reads as none.
export function cleanBigMins(stored) {
  const out = {};
  if (stored === null || typeof stored !== 'object' || Array.isArray(stored)) return out;
  for (const [k, v] of Object.entries(stored)) {
    if (k !== '__proto__' && Number.isInteger(v) && v >= 1) out[k] = v;
  }
  return out;
}

// The record to store after the user changed one symbol's minimum: the record as storage holds it
// now (other windows may have written their own symbols since this window started), with only
// that symbol changed.
export function mergeBigMin(stored, flowSym, value) {
  return { ...cleanBigMins(stored), [flowSym]: value };
}

// The future a chart subscribes for its trades beside its own feed (ChartView's `bigSub`): the
// flow symbol of an index chart that is awake, intraday and shows big trades or delta; else null.
export function flowSubscription({ symbol, awake, intraday, big, delta }) {
  const flowSym = flowSymbol(symbol);
  return awake && intraday && (big || delta) && flowSym !== symbol ? flowSym : null;
}
