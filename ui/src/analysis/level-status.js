// Today's part of an intraday chart and the status of its key levels, kept up to date from the
// newest bar: where today's bars start, today's regular-session range, and which levels price has
// broken (two closes in a row on the far side) with the first retest of each standing break.

import { createFoldCursor } from './bar-fold.js';
import { todayStart } from './level-sweeps.js';
import { inRegularSession, nyDayNumber, nyMinuteOfDay } from './ny-day.js';

// code, Levels key, New York minute from which bars count (null: from today's first bar)
const WATCHED = [
  ['PDH', 'pdh', null],
  ['PDL', 'pdl', null],
  ['PC', 'pc', null],
  ['ONH', 'onh', 570],
  ['ONL', 'onl', 570],
  ['ORH', 'orh', 585],
  ['ORL', 'orl', 585],
];
// Closes in a row on the other side that flip a level.
const FLIP_CLOSES = 2;
// A retest comes this many bars after the flip at the earliest ...
export const RETEST_AFTER_BARS = 3;
// ... with its wick within this share of the newest close of the level.
export const RETEST_TOLERANCE = 0.0002;

const emptyStatus = () => ({ broken: new Set(), marks: [] });

// One level's walk: the first and the current side (+1 above, -1 below, 0 before any close off
// the level), closes in a row on the other side, the index of the last flip, and how many retest
// candidates the current break has recorded.
const freshWatch = () => ({ first: 0, cur: 0, count: 0, flip: -1, rec: 0 });
const copyWatch = (to, from) => Object.assign(to, from);

// A retest candidate is a bar that closes on the new side at least RETEST_AFTER_BARS after the
// flip; the retest is the first one whose wick reaches back to the level. That reach depends on
// the newest close, so only candidates nearer the level than every earlier one are kept (recK,
// recX: index and low, or high for a downward break): the first candidate in reach is among them.
function watchStep(w, level, bar, i, recK, recX) {
  const side = bar.c > level ? 1 : bar.c < level ? -1 : 0;
  if (side === 0) return;
  if (w.first === 0) {
    w.first = side;
    w.cur = side;
    return;
  }
  if (side !== w.cur) {
    if (++w.count >= FLIP_CLOSES) {
      w.cur = side;
      w.count = 0;
      w.flip = i;
      w.rec = 0;
    }
    return;
  }
  w.count = 0;
  if (w.cur === w.first || i < w.flip + RETEST_AFTER_BARS) return;
  const x = w.cur > 0 ? bar.l : bar.h;
  if (w.rec === 0 || (w.cur > 0 ? x < recX[w.rec - 1] : x > recX[w.rec - 1])) {
    recK[w.rec] = i;
    recX[w.rec] = x;
    w.rec++;
  }
}

// Index of the retest bar of a broken level, or -1.
function retestOf(w, level, tolerance, recK, recX) {
  const reaches = (j) => (w.cur > 0 ? recX[j] <= level + tolerance : recX[j] >= level - tolerance);
  let lo = 0;
  let hi = w.rec;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (reaches(mid)) hi = mid;
    else lo = mid + 1;
  }
  return lo < w.rec ? recK[lo] : -1;
}

// update(bars, {version, intraday, levels}) answers {dayStart, range, status}:
//   dayStart  index of the first bar with the newest bar's New York date (0 without bars)
//   range     today's range {hod, lod}: the highest high and lowest low of today's bars that start
//             in the regular session; {} when there is none, and on daily and weekly charts
//   status    {broken: set of codes, marks: [{k, code, v, up}]} for PDH, PDL, PC (from today's
//             first bar), ONH, ONL (from 9:30) and ORH, ORL (from 9:45); k the retest bar's index,
//             v the level, up true for a break upward. Empty on daily and weekly charts.
// `version` changes whenever bars other than the newest were edited; `levels` is the Levels record.
export function createLevelEngine() {
  const cursor = createFoldCursor();
  const watches = WATCHED.map(freshWatch);
  const bases = WATCHED.map(freshWatch);
  const recK = WATCHED.map(() => []);
  const recX = WATCHED.map(() => []);
  const values = WATCHED.map(() => NaN);
  const startTs = WATCHED.map(() => -Infinity);
  let dayStart = 0;
  let day = NaN;
  let baseHod = -Infinity;
  let baseLod = Infinity;
  let wasIntraday = null;

  // Folds today's range over bars from..n-1 and answers it.
  function foldRange(bars, from, restart) {
    const n = bars.length;
    let hod = restart ? -Infinity : baseHod;
    let lod = restart ? Infinity : baseLod;
    for (let i = from; i < n; i++) {
      if (i === n - 1) {
        baseHod = hod;
        baseLod = lod;
      }
      const b = bars[i];
      if (!inRegularSession(b.t)) continue;
      if (b.h > hod) hod = b.h;
      if (b.l < lod) lod = b.l;
    }
    return hod >= lod ? { hod, lod } : {};
  }

  function foldWatches(bars, from, restart) {
    const n = bars.length;
    for (let j = 0; j < WATCHED.length; j++) copyWatch(watches[j], restart ? freshWatch() : bases[j]);
    for (let i = from; i < n; i++) {
      if (i === n - 1) for (let j = 0; j < WATCHED.length; j++) copyWatch(bases[j], watches[j]);
      const b = bars[i];
      for (let j = 0; j < WATCHED.length; j++) {
        if (Number.isNaN(values[j]) || b.t < startTs[j]) continue;
        watchStep(watches[j], values[j], b, i, recK[j], recX[j]);
      }
    }
  }

  function status(newestClose) {
    const tolerance = newestClose * RETEST_TOLERANCE;
    const broken = new Set();
    const marks = [];
    for (let j = 0; j < WATCHED.length; j++) {
      const w = watches[j];
      if (Number.isNaN(values[j]) || w.cur === w.first) continue;
      const code = WATCHED[j][0];
      broken.add(code);
      const k = retestOf(w, values[j], tolerance, recK[j], recX[j]);
      if (k >= 0) marks.push({ k, code, v: values[j], up: w.cur > 0 });
    }
    return { broken, marks };
  }

  // Takes the record's values and the start times of the newest bar's day; answers whether any
  // of them changed.
  function takeLevels(levels, newestT) {
    const minuteStart = newestT - (((newestT % 60) + 60) % 60);
    const minute = nyMinuteOfDay(newestT);
    let changed = false;
    for (let j = 0; j < WATCHED.length; j++) {
      const [, key, fromMinute] = WATCHED[j];
      const raw = levels ? levels[key] : NaN;
      const v = Number.isFinite(raw) ? raw : NaN;
      const startT = fromMinute === null ? -Infinity : minuteStart + (fromMinute - minute) * 60;
      if (!Object.is(v, values[j]) || startT !== startTs[j]) changed = true;
      values[j] = v;
      startTs[j] = startT;
    }
    return changed;
  }

  return {
    update(bars, { version, intraday = true, levels = null } = {}) {
      if (intraday !== wasIntraday) cursor.reset();
      wasIntraday = intraday;
      const n = bars.length;
      const start = cursor.from(bars, version);
      if (n === 0) return { dayStart: 0, range: {}, status: emptyStatus() };
      const newest = bars[n - 1];
      const newestDay = nyDayNumber(newest.t);
      const newDay = start === 0 || newestDay !== day;
      day = newestDay;
      if (newDay) dayStart = todayStart(bars);
      if (!intraday) return { dayStart, range: {}, status: emptyStatus() };
      const range = foldRange(bars, newDay ? dayStart : start, newDay);
      const restart = takeLevels(levels, newest.t) || newDay;
      foldWatches(bars, restart ? dayStart : start, restart);
      return { dayStart, range, status: status(newest.c) };
    },
  };
}
