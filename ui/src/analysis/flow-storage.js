// Keeping the day's trade flow from crowding the user's own data out of local storage: stale days
// are removed when a window starts, and a write that finds storage full removes trade flow first
// and tries again. Names here are storage key names without the "qv." prefix; an entry is
// {name, text} as storage holds it.

import { parseBigLog, parseDeltaDay } from './flow-stored.js';

export const BIG_PREFIX = 'big.';
export const DELTA_PREFIX = 'delta.';

export function isFlowKey(name) {
  return [BIG_PREFIX, DELTA_PREFIX].some((p) => name.startsWith(p) && name.length > p.length);
}

// The New York day (nyDayNumber) a stored trade-flow entry holds, or NaN when it is unreadable.
export function storedFlowDay({ name, text }) {
  const store = name.startsWith(BIG_PREFIX) ? parseBigLog(text) : parseDeltaDay(text);
  return store ? store.dayN : NaN;
}

// The trade-flow entries to remove when a window starts: every one that holds another day than
// today, or cannot be read. Today's entries may belong to windows still running.
export function staleFlowKeys(entries, todayN) {
  return entries.filter((e) => isFlowKey(e.name) && storedFlowDay(e) !== todayN).map((e) => e.name);
}

const bySizeDown = (a, b) => b.text.length - a.text.length;

// The order in which entries go when writing `writing` found storage full: trade flow of other
// days (or unreadable) first, then today's, each group largest first so that few removals free
// the room. Anything else is never removed. Writing trade flow itself may only push out stale
// trade flow: today's flow of one symbol is worth as much as another's.
export function flowEvictionOrder(entries, todayN, writing) {
  const stale = [];
  const today = [];
  for (const e of entries) {
    if (e.name === writing || !isFlowKey(e.name)) continue;
    (storedFlowDay(e) === todayN ? today : stale).push(e);
  }
  stale.sort(bySizeDown);
  today.sort(bySizeDown);
  const order = isFlowKey(writing) ? stale : [...stale, ...today];
  return order.map((e) => e.name);
}

// Browsers name it differently: the standard name, WebKit's and Chromium's legacy code 22, and
// Firefox's 1014.
export function isQuotaError(err) {
  if (!err || typeof err !== 'object') return false;
  return err.name === 'QuotaExceededError' || err.name === 'NS_ERROR_DOM_QUOTA_REACHED' || err.code === 22 || err.code === 1014;
}

// Writes text under name through write(name, text), which throws when it fails. On a quota error
// it asks once for the eviction order (order(), so storage is only scanned when it is full),
// removes the next name with remove(name) and tries again, until the write succeeds or nothing is
// left to remove. Answers {ok, evicted: names removed, error: the last failure or null}; other
// failures end at once. The caller reports a failed write of the user's own data.
export function writeWithEviction({ write, remove }, name, text, order) {
  const evicted = [];
  let queue = null;
  for (;;) {
    try {
      write(name, text);
      return { ok: true, evicted, error: null };
    } catch (err) {
      if (!isQuotaError(err)) return { ok: false, evicted, error: err };
      queue ??= order();
      if (evicted.length >= queue.length) return { ok: false, evicted, error: err };
      const next = queue[evicted.length];
      try {
        remove(next);
      } catch {
        // A key that cannot be removed frees nothing; the next one is tried.
      }
      evicted.push(next);
    }
  }
}
