// Fair value gaps: three-candle gaps on a chart's own bars, open until price trades through the
// whole gap. Pure: bars are {t, o, h, l, c, v} records, oldest first, never changed.
//
// findGaps and gapsToDraw are the plain forms over a whole bar list. createGapEngine gives the
// same answer as gapsToDraw(findGaps(bars), ...) while doing per-tick work that does not grow
// with the number of bars: every bar but the newest is folded into its state once, and the
// newest (still changing) bar is read on top of that state without changing it.

import { createFoldCursor } from './bar-fold.js';
import { partitionPoint } from './partition-point.js';

// The smallest gap is this fraction of the newest close (one value for the whole series).
export const GAP_MIN_FRACTION = 0.0003;
// Prices are binary fractions, so a gap of exactly the minimum size can come out a hair over it
// (at a close of 5000 the minimum is 1.4999999999999998; 490.16 - 490.01 is 0.1500000000000341).
// A gap counts as bigger only when it beats the minimum by more than this part of it, far below
// any price tick.
const GAP_MIN_SLACK = 1e-9;
// Only this many of the newest open gaps are drawn; filled gaps have no limit.
export const OPEN_GAPS_SHOWN = 5;

// The gap whose third candle is bars[h] (middle candle h - 1), with its size, or null. The size is
// worked out exactly as the minimum-size test reads it, so a stored size compares the same way.
function gapAt(bars, h) {
  const a = bars[h - 2];
  const c = bars[h];
  const upSize = c.l - a.h;
  if (upSize > 0) return { i: h - 1, top: c.l, bot: a.h, up: true, size: upSize, end: -1 };
  const downSize = a.l - c.h;
  if (downSize > 0) return { i: h - 1, top: a.l, bot: c.h, up: false, size: downSize, end: -1 };
  return null;
}

// A negative close would make overlapping candles pass as gaps whose top lies under their bottom;
// the minimum never goes below zero.
export function minGapSize(bars) {
  return bars.length ? Math.max(0, GAP_MIN_FRACTION * bars[bars.length - 1].c) : 0;
}

// Whether a gap of this size is bigger than the minimum (false for a size that is not a number).
const overMin = (size, min) => size - min > min * GAP_MIN_SLACK;

const fills = (g, bar) => (g.up ? bar.l <= g.bot : bar.h >= g.top);

// The record handed out: {i, top, bot, up} and `end` once filled.
function published(g, end) {
  const out = { i: g.i, top: g.top, bot: g.bot, up: g.up };
  if (end >= 0) out.end = end;
  return out;
}

// Every gap of the series in bar order, each with `end` (the index of the filling bar) once filled.
export function findGaps(bars) {
  const min = minGapSize(bars);
  const gaps = [];
  for (let h = 2; h < bars.length; h++) {
    const g = gapAt(bars, h);
    if (!g || !overMin(g.size, min)) continue;
    for (let j = h + 1; j < bars.length; j++) {
      if (fills(g, bars[j])) {
        g.end = j;
        break;
      }
    }
    gaps.push(published(g, g.end));
  }
  return gaps;
}

// The gaps drawn for the visible indices first..last out of findGaps' list for `count` bars: the
// newest OPEN_GAPS_SHOWN open gaps and every filled gap, less those wholly outside the view.
export function gapsToDraw(gaps, count, first, last) {
  const shown = [];
  let open = 0;
  for (let j = gaps.length - 1; j >= 0; j--) {
    const g = gaps[j];
    const filled = g.end !== undefined;
    if (!filled && ++open > OPEN_GAPS_SHOWN) continue;
    if ((filled ? g.end : count) < first || g.i > last) continue;
    shown.push(g);
  }
  return shown.reverse();
}

// State over bars 0..committed-1. Open gaps are kept three ways: gaps up by bottom ascending and
// gaps down by top descending (a bar fills a suffix of each), and all open gaps in bar order (for
// the newest open ones). Filled gaps are listed in the order they were filled, which is the order
// of `end`, so the gaps a view can show are found by one binary search.
function emptyState() {
  return { committed: 0, openUp: [], openDown: [], open: [], filled: [] };
}

// Pops the suffix of a sorted open list that bar k fills.
function fillSuffix(list, bar, k, filled) {
  let any = false;
  while (list.length && fills(list[list.length - 1], bar)) {
    const g = list.pop();
    g.end = k;
    filled.push(g);
    any = true;
  }
  return any;
}

function commit(state, bars, k) {
  const bar = bars[k];
  const a = fillSuffix(state.openUp, bar, k, state.filled);
  const b = fillSuffix(state.openDown, bar, k, state.filled);
  if (a || b) state.open = state.open.filter((g) => g.end < 0);
  if (k < 2) return;
  const g = gapAt(bars, k);
  if (!g) return;
  if (g.up) state.openUp.splice(partitionPoint(state.openUp, (o) => o.bot < g.bot), 0, g);
  else state.openDown.splice(partitionPoint(state.openDown, (o) => o.top > g.top), 0, g);
  state.open.push(g);
}

// The per-chart engine. read(bars, version, first, last) answers what gapsToDraw answers for the
// same bars. `version` must change whenever a bar other than the newest is changed; appending bars
// and updating the newest bar in place keep it.
export function createGapEngine() {
  const cursor = createFoldCursor();
  let state = emptyState();
  return {
    read(bars, version, first, last) {
      const n = bars.length;
      if (cursor.from(bars, version) === 0) state = emptyState();
      while (state.committed < n - 1) commit(state, bars, state.committed++);
      if (n < 3) return [];

      const newest = n - 1;
      const bar = bars[newest];
      const min = minGapSize(bars);
      const shown = [];
      const show = (g, end) => {
        if (overMin(g.size, min) && (end >= 0 ? end : n) >= first && g.i <= last) shown.push(published(g, end));
      };

      for (let j = partitionPoint(state.filled, (g) => g.end < first); j < state.filled.length; j++) {
        show(state.filled[j], state.filled[j].end);
      }
      for (const list of [state.openUp, state.openDown]) {
        for (let j = list.length - 1; j >= 0 && fills(list[j], bar); j--) show(list[j], newest);
      }
      let open = 0;
      const young = gapAt(bars, newest);
      if (young && overMin(young.size, min)) {
        open++;
        show(young, -1);
      }
      for (let j = state.open.length - 1; j >= 0 && open < OPEN_GAPS_SHOWN; j--) {
        const g = state.open[j];
        if (fills(g, bar) || !overMin(g.size, min)) continue;
        open++;
        show(g, -1);
      }
      return shown.sort((x, y) => x.i - y.i);
    },
  };
}
