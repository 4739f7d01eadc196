// WatchQuotes: the window's quote of each quoted symbol, {last, prev}, from live ticks and daily
// bars. No DOM, no bridge: the shell feeds it ticks and history answers and reads quotes back.

import { nyDate } from '../core/ny-time.js';
import { isNum } from '../core/format.js';

export function createWatchQuotes() {
  // symbol → {last, prev, live (a tick has set last)}
  const quotes = new Map();

  return {
    // Starts a symbol's quote (empty) unless it has one. Answers whether it was new.
    start(symbol) {
      if (quotes.has(symbol)) return false;
      quotes.set(symbol, { last: null, prev: null, live: false });
      return true;
    },

    forget(symbol) {
      quotes.delete(symbol);
    },

    has: (symbol) => quotes.has(symbol),

    // {last, prev}, either null while unknown; null for a symbol that is not quoted.
    quote(symbol) {
      const q = quotes.get(symbol);
      return q ? { last: q.last, prev: q.prev } : null;
    },

    // A `tick` event: the price becomes the last of a quoted symbol.
    onTick(tick) {
      const q = quotes.get(tick?.symbol);
      if (!q || !isNum(tick.price)) return false;
      q.last = tick.price;
      q.live = true;
      return true;
    },

    // A daily history answer (bars oldest first) at nowS. When today's bar is there, the prior
    // close is the bar before it; before it appears, the newest bar is the prior session. The
    // newest close stands in for the last price only until a live price comes. An empty answer or
    // a symbol no longer quoted changes nothing.
    onDaily(symbol, bars, nowS) {
      const q = quotes.get(symbol);
      if (!q || !Array.isArray(bars) || !bars.length) return false;
      const newest = bars[bars.length - 1];
      if (!isNum(newest?.c) || !isNum(newest.t)) return false;
      if (nyDate(newest.t) === nyDate(nowS)) {
        const before = bars[bars.length - 2];
        q.prev = isNum(before?.c) ? before.c : null;
      } else {
        q.prev = newest.c;
      }
      if (!q.live) q.last = newest.c;
      return true;
    },
  };
}
