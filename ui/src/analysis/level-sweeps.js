// Grabs and sweeps of the day's key levels: a candle that poked through a prior-day, overnight or
// opening-range high or low and came back inside (grab), or a run of up to four candles that
// closed through it and then back inside (sweep). Pure: bars are {t, o, h, l, c, v} records,
// oldest first; levels is the key-levels record ({pdh, pdl, onh, onl, orh, orl, ...}).
//
// findSweeps walks today's bars in full. createSweepEngine answers the same while folding each
// settled bar into its state once and reading the newest (still changing) bar on top of it.

import { createFoldCursor } from './bar-fold.js';
import { nyDayNumber, nyMinuteOfDay } from './ny-day.js';

// level: code, key in the levels record, high or low, New York minute of day from which it is
// watched (null: from today's first bar); in the order the marks are listed and drawn.
export const SWEEP_LEVELS = [
  { code: 'PDH', key: 'pdh', high: true, fromMin: null },
  { code: 'PDL', key: 'pdl', high: false, fromMin: null },
  { code: 'ONH', key: 'onh', high: true, fromMin: 570 },
  { code: 'ONL', key: 'onl', high: false, fromMin: 570 },
  { code: 'ORH', key: 'orh', high: true, fromMin: 585 },
  { code: 'ORL', key: 'orl', high: false, fromMin: 585 },
];
// A level is not marked again until this long after its last mark.
export const SWEEP_GAP_S = 1800;
// A close through the level becomes a sweep when one of this many following candles closes back.
export const SWEEP_FOLLOW_BARS = 3;

// Index of the oldest bar that has the newest bar's New York date.
export function todayStart(bars) {
  let k = bars.length - 1;
  const day = nyDayNumber(bars[k].t);
  while (k > 0 && nyDayNumber(bars[k - 1].t) === day) k--;
  return k;
}

// The levels watched today, each with its watch time and an empty walk. Watch times are moved from
// the start of the newest bar's minute by whole minutes, so they fall on its New York date and, on
// seconds charts, at the minute itself whatever second the newest bar starts at.
function watchers(bars, levels, dayStart) {
  const newest = bars[bars.length - 1];
  const minute = nyMinuteOfDay(newest.t);
  const minuteStart = newest.t - (((newest.t % 60) + 60) % 60);
  const list = [];
  for (const L of SWEEP_LEVELS) {
    const v = levels?.[L.key];
    if (typeof v !== 'number' || !Number.isFinite(v)) continue;
    const from = L.fromMin === null ? bars[dayStart].t : minuteStart + (L.fromMin - minute) * 60;
    list.push({ code: L.code, high: L.high, v, from, lastMarkT: null, run: null, marks: [] });
  }
  return list;
}

// One step of a level's walk over bar T. A run is a close through the level waiting for one of the
// next SWEEP_FOLLOW_BARS candles to close back; `ext` is its extreme so far. When a run ends without
// that, the candles after its start all follow a close through the level and are skipped anyway,
// so the walk simply goes on.
function step(w, bars, T) {
  const bar = bars[T];
  const prev = bars[T - 1];
  const closesBeyond = (b) => (w.high ? b.c > w.v : b.c < w.v);
  const pokesBeyond = (b) => (w.high ? b.h > w.v : b.l < w.v);
  const extreme = (b) => (w.high ? b.h : b.l);
  if (w.run) {
    w.run.ext = w.high ? Math.max(w.run.ext, bar.h) : Math.min(w.run.ext, bar.l);
    w.run.seen++;
    if (!closesBeyond(bar)) {
      w.marks.push({ k: T, code: w.code, high: w.high, kind: 'sweep', ext: w.run.ext });
      w.lastMarkT = bar.t;
      w.run = null;
    } else if (w.run.seen === SWEEP_FOLLOW_BARS) {
      w.run = null;
    }
    return;
  }
  if (bar.t < w.from || closesBeyond(prev)) return;
  if (w.lastMarkT !== null && bar.t - w.lastMarkT < SWEEP_GAP_S) return;
  if (pokesBeyond(bar) && !closesBeyond(bar) && !pokesBeyond(prev)) {
    w.marks.push({ k: T, code: w.code, high: w.high, kind: 'grab', ext: extreme(bar) });
    w.lastMarkT = bar.t;
  } else if (closesBeyond(bar)) {
    w.run = { ext: extreme(bar), seen: 0 };
  }
}

// Today's marks (LevelSweep records {k, code, high, kind, ext}), level by level in SWEEP_LEVELS
// order, each level's in bar order. The walk starts at today's first bar but never before index 1,
// so the first candle's previous bar may be yesterday's last.
export function findSweeps(bars, levels) {
  if (!bars.length) return [];
  const dayStart = todayStart(bars);
  const walks = watchers(bars, levels, dayStart);
  for (let T = Math.max(dayStart, 1); T < bars.length; T++) for (const w of walks) step(w, bars, T);
  return walks.flatMap((w) => w.marks);
}

// The mark's label, for example "PDH grab" or "ONL sweep".
export const sweepLabel = (m) => `${m.code} ${m.kind}`;

// The marks within the visible indices first..last, in drawing order, each with `n`: how many
// marks were drawn before it at the same bar and side (they stack away from the wick).
export function stackSweeps(marks, first, last) {
  const drawn = new Map();
  const out = [];
  for (const m of marks) {
    if (m.k < first || m.k > last) continue;
    const at = `${m.k}|${m.high}`;
    const n = drawn.get(at) ?? 0;
    drawn.set(at, n + 1);
    out.push({ ...m, n });
  }
  return out;
}

// The per-chart engine. read(bars, version, levels) answers what findSweeps answers. `version`
// must change whenever a bar other than the newest is changed; appending bars and updating the
// newest bar in place keep it. A new day, other level values or other watch times start the
// day's walk over, which costs one pass over today's bars. The answer holds the engine's own mark
// records: read them, never change them.
export function createSweepEngine() {
  const cursor = createFoldCursor();
  let day = null;
  let walks = [];
  let next = 0;
  return {
    read(bars, version, levels) {
      const n = bars.length;
      if (!n) {
        cursor.reset();
        return [];
      }
      const sameDay = cursor.from(bars, version) > 0 && day?.number === nyDayNumber(bars[n - 1].t);
      const dayStart = sameDay ? day.start : todayStart(bars);
      const fresh = watchers(bars, levels, dayStart);
      const watched = fresh.map((w) => `${w.code}:${w.v}:${w.from}`).join('|');
      if (!sameDay || day.watched !== watched) {
        day = { number: nyDayNumber(bars[n - 1].t), start: dayStart, watched };
        walks = fresh;
        next = Math.max(dayStart, 1);
      }
      for (; next < n - 1; next++) for (const w of walks) step(w, bars, next);

      // The newest bar is stepped on a copy of each walk whose marks list is the answer itself,
      // so a mark it makes lands after that level's settled marks.
      const out = [];
      for (const w of walks) {
        for (const m of w.marks) out.push(m);
        if (next === n - 1) step({ ...w, run: w.run && { ...w.run }, marks: out }, bars, n - 1);
      }
      return out;
    },
  };
}
