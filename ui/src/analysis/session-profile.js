// The session volume profile: today's volume at price in up (close > open), down (close < open)
// and doji rows, with its POC and value area. Today's bars are those from the chart's day start;
// once two of them start in the regular session, only the regular-session ones count. The row
// count follows the pixels (about one row per 3 px at the current price scale).
//
// sessionProfile works the profile out over today's bars. createSessionProfile gives the same
// answer while keeping the settled bars' rows between calls: a tick in the newest bar costs the
// copy of at most 240 rows and that bar's spread, and only a new high or low of the day, a zoom
// that changes the row count or another bar list spreads today's bars again.

import { createFoldCursor } from './bar-fold.js';
import { inRegularSession } from './ny-day.js';
import { emptyGrid, pocAndValueArea, spreadBar } from './volume-profile.js';

export const ROW_PX = 3;
export const MIN_ROWS = 8;
export const MAX_ROWS = 240;

const CLASSES = 3;
const classOf = (b) => (b.c > b.o ? 0 : b.c < b.o ? 1 : 2);

export function sessionRows(range, visibleSpan, paneH) {
  const raw = Math.round((range / visibleSpan) * (paneH / ROW_PX));
  return Number.isNaN(raw) ? MIN_ROWS : Math.min(MAX_ROWS, Math.max(MIN_ROWS, raw));
}

// {low, high, rows, rowH, up, down, doji, total, sum, poc, vaLo, vaHi}, or null without a volume
// accessor, under two bars or without volume.
function finish(grid, total) {
  const area = pocAndValueArea(grid, total);
  if (area.sum === 0) return null;
  const { low, high, rows, rowH, parts } = grid;
  return { low, high, rows, rowH, up: parts[0], down: parts[1], doji: parts[2], ...area };
}

// opts: {dayStart (index of today's first bar), volOf (bar → volume, or null), visibleSpan (the
// price span the pane shows), paneH (its height in px)}.
export function sessionProfile(bars, { dayStart, volOf, visibleSpan, paneH }) {
  if (!volOf) return null;
  const today = bars.slice(dayStart);
  const regular = today.filter((b) => inRegularSession(b.t));
  const used = regular.length >= 2 ? regular : today;
  if (used.length < 2) return null;
  let low = Infinity;
  let high = -Infinity;
  for (const b of used) {
    low = Math.min(low, b.l);
    high = Math.max(high, b.h);
  }
  const grid = emptyGrid(low, high, sessionRows(high - low, visibleSpan, paneH), CLASSES);
  for (const b of used) spreadBar(grid, b, volOf(b), classOf(b));
  return finish(grid);
}

// update(bars, {version, dayStart, volOf, volVersion, visibleSpan, paneH}) answers what
// sessionProfile answers; `version` changes whenever bars other than the newest were edited and
// `volVersion` whenever the volumes behind volOf were replaced. The answer's lists are the
// engine's own until the next update.
export function createSessionProfile() {
  const cursor = createFoldCursor();
  let day = -1;
  let vol = null;
  let volVer = NaN;
  // Bars [day, settled) are settled: `regular` of them in the regular session; `count` of them
  // selected (all, or with `only` the regular ones) with their range low..high; the selected ones
  // among [day, spreadTo) are spread into `grid`.
  let settled = 0;
  let regular = 0;
  let only = false;
  let count = 0;
  let low = Infinity;
  let high = -Infinity;
  let grid = null;
  let spreadTo = 0;
  let out = null;
  let totals = null;

  const selected = (b) => !only || inRegularSession(b.t);

  function take(b) {
    count++;
    if (b.l < low) low = b.l;
    if (b.h > high) high = b.h;
  }

  function rebase(bars) {
    count = 0;
    low = Infinity;
    high = -Infinity;
    for (let i = day; i < settled; i++) if (selected(bars[i])) take(bars[i]);
    grid = null;
  }

  return {
    update(bars, { version, dayStart, volOf, volVersion = 0, visibleSpan, paneH }) {
      const n = bars.length;
      const start = cursor.from(bars, version);
      if (start === 0 || start < settled || dayStart !== day || volOf !== vol || volVersion !== volVer) {
        day = dayStart;
        vol = volOf;
        volVer = volVersion;
        settled = dayStart;
        regular = 0;
        only = false;
        rebase(bars);
      }
      if (!volOf || dayStart >= n) return null;
      for (; settled < n - 1; settled++) {
        const b = bars[settled];
        if (inRegularSession(b.t)) regular++;
        if (selected(b)) take(b);
      }
      const newest = bars[n - 1];
      const nowOnly = regular + (inRegularSession(newest.t) ? 1 : 0) >= 2;
      if (nowOnly !== only) {
        only = nowOnly;
        rebase(bars);
      }
      const withNewest = selected(newest);
      if (count + (withNewest ? 1 : 0) < 2) return null;
      const lo = withNewest ? Math.min(low, newest.l) : low;
      const hi = withNewest ? Math.max(high, newest.h) : high;
      const rows = sessionRows(hi - lo, visibleSpan, paneH);
      if (!grid || grid.low !== lo || grid.high !== hi || grid.rows !== rows) {
        grid = emptyGrid(lo, hi, rows, CLASSES);
        spreadTo = day;
      }
      for (; spreadTo < settled; spreadTo++) {
        const b = bars[spreadTo];
        if (selected(b)) spreadBar(grid, b, volOf(b), classOf(b));
      }
      if (!out || out.rows !== rows) {
        out = emptyGrid(lo, hi, rows, CLASSES);
        totals = new Float64Array(rows);
      }
      out.low = lo;
      out.high = hi;
      out.rowH = grid.rowH;
      for (let k = 0; k < CLASSES; k++) out.parts[k].set(grid.parts[k]);
      if (withNewest) spreadBar(out, newest, volOf(newest), classOf(newest));
      return finish(out, totals);
    },
  };
}
