// The window's VIX quote {last, prev}: the latest VIX price and its prior close, kept by the
// watchlist and read by every chart's VIX chip. Either is null while unknown.
export const vixQuote = { last: null, prev: null };
