// The session VWAP of a chart and its reclaim and lost marks, kept up to date from the newest bar.
// Each New York day's VWAP starts at its first regular-session bar: a running mean of the typical
// price (high + low + close) / 3 weighted by volume, or by 1 where a bar has no volume (an index),
// so bars outside the regular session never enter it and have no value.

import { createFoldCursor } from './bar-fold.js';
import { localDay, localMinute, nyLocal, regularMinute } from './ny-day.js';

// A cross of the VWAP counts after this many closes in a row on the other side ...
export const MARK_RUN = 5;
// ... and at least this long after the previous mark of either kind.
export const MARK_GAP_S = 1800;

function freshState() {
  return {
    sumPW: 0,
    sumW: 0,
    day: NaN,         // New York day of the last regular-session bar
    prevDay: NaN,     // New York day of the bar before
    above: 0,         // closes above the VWAP in a row
    below: 0,
    lastMarkT: -Infinity,
    marks: 0,         // how many marks the bars so far carry
  };
}

// Walks bar i: its value into v[i], a mark onto marks.
function step(s, bars, i, v, marks) {
  const b = bars[i];
  const local = nyLocal(b.t);
  const day = localDay(local);
  let value = NaN;
  if (regularMinute(localMinute(local))) {
    if (day !== s.day) {
      s.sumPW = 0;
      s.sumW = 0;
      s.day = day;
    }
    const w = b.v > 0 ? b.v : 1;
    s.sumPW += ((b.h + b.l + b.c) / 3) * w;
    s.sumW += w;
    value = s.sumPW / s.sumW;
  }
  v[i] = value;
  // The marks' walk starts at the second bar.
  const newDay = day !== s.prevDay;
  s.prevDay = day;
  if (i === 0) return;
  if (Number.isNaN(value) || newDay) {
    s.above = 0;
    s.below = 0;
  }
  if (Number.isNaN(value)) return;
  const reclaim = b.c > value && s.below >= MARK_RUN;
  const lost = b.c < value && s.above >= MARK_RUN;
  if ((reclaim || lost) && b.t - s.lastMarkT >= MARK_GAP_S) {
    marks[s.marks++] = { k: i, t: b.t, up: reclaim };
    s.lastMarkT = b.t;
  }
  if (b.c > value) {
    s.above++;
    s.below = 0;
  } else if (b.c < value) {
    s.below++;
    s.above = 0;
  }
}

// update(bars, {version, intraday}) answers {v, marks}: v one value per bar (NaN for none, and for
// every bar of a daily or weekly chart), marks [{k, t, up}] in bar order, k the bar's index, t its
// start, up true for a reclaim (close back above) and false for a lost mark. Both lists are the
// engine's own, brought up to date in place. `version` changes whenever bars other than the newest
// were edited.
export function createVwapEngine() {
  const cursor = createFoldCursor();
  const out = { v: [], marks: [] };
  let base = freshState();
  let wasIntraday = null;
  return {
    update(bars, { version, intraday = true } = {}) {
      if (intraday !== wasIntraday) cursor.reset();
      wasIntraday = intraday;
      const n = bars.length;
      const start = cursor.from(bars, version);
      if (start === 0) base = freshState();
      const s = { ...base };
      for (let i = start; i < n; i++) {
        if (i === n - 1) base = { ...s };
        if (intraday) step(s, bars, i, out.v, out.marks);
        else out.v[i] = NaN;
      }
      out.v.length = n;
      out.marks.length = s.marks;
      return out;
    },
  };
}
