// The calendar side of bar replay: which days can be replayed, where a replayed day starts, and the
// key levels as they were known at the newest bar shown.
//
// Days are New York date numbers (y*10000 + mo*100 + d, as nyDate gives them). The regular session
// is decided bar by bar from the bar's start time, so on an hour chart the 9:00 bar, which holds the
// 9:30 open, counts as a pre-market bar and the day's first regular bar is the 10:00 one.

import { REGULAR_CLOSE_MIN, REGULAR_OPEN_MIN, nyDate } from '../core/ny-time.js';
import { inRegularSession, nyDayNumber, nyMinuteOfDay } from './ny-day.js';

export const MAX_REPLAY_DAYS = 15;
// The opening range covers the first 15 minutes of the regular session.
const OPENING_RANGE_S = 900;
const DAY_MS = 86400000;
const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];

const dateParts = (date) => [Math.floor(date / 10000), Math.floor(date / 100) % 100, date % 100];

// The day number (nyDayNumber) of a date number.
export function dayNumberOf(date) {
  const [y, mo, d] = dateParts(date);
  return Date.UTC(y, mo - 1, d) / DAY_MS;
}

// "Mon 1/5" for the 5th of January falling on a Monday.
export function dayLabel(date) {
  const [y, mo, d] = dateParts(date);
  return `${WEEKDAYS[new Date(Date.UTC(y, mo - 1, d)).getUTCDay()]} ${mo}/${d}`;
}

// The dates offered for replay: the distinct dates of the bars, newest first, at most 15.
export function replayDays(bars) {
  const days = [];
  let last = NaN;
  for (let i = bars.length - 1; i >= 0 && days.length < MAX_REPLAY_DAYS; i--) {
    const day = nyDayNumber(bars[i].t);
    if (day === last) continue;
    last = day;
    days.push(nyDate(bars[i].t));
  }
  return days;
}

// Index of the first bar whose New York day is `day` or later (bars ascending in time).
function firstOfDay(bars, day) {
  let lo = 0;
  let hi = bars.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (nyDayNumber(bars[mid].t) < day) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// How many bars to show so that the day's first regular-session bar is the newest shown; the
// day's first bar when it has none; 1 when the day is not in the bars.
export function dayFirst(bars, date) {
  const day = dayNumberOf(date);
  const start = firstOfDay(bars, day);
  if (start >= bars.length || nyDayNumber(bars[start].t) !== day) return 1;
  for (let i = start; i < bars.length && nyDayNumber(bars[i].t) === day; i++) {
    if (inRegularSession(bars[i].t)) return i + 1;
  }
  return start + 1;
}

const emptyLevels = () => ({
  pdh: null, pdl: null, pc: null, onh: null, onl: null, orh: null, orl: null,
  open: null, hod: null, lod: null, pwh: null, pwl: null, em: null, on_source: null,
});

// High and low of a run of bars, folded into rec[hiKey], rec[loKey].
function widen(rec, hiKey, loKey, b) {
  if (rec[hiKey] === null || b.h > rec[hiKey]) rec[hiKey] = b.h;
  if (rec[loKey] === null || b.l < rec[loKey]) rec[loKey] = b.l;
}

// The Levels record of a replay from the first `at` bars of `full`, with `date` the replayed day:
// the previous date's regular session (PDH, PDL, PC) where P is the date just before the replayed
// one among the dates in `full`; the overnight range from P's bars from 16:00 on and the replayed
// day's bars before 9:30; the replayed day's open, high and low so far; and the opening range once
// the bars shown reach 9:45. Previous-week lines and the expected move stay null.
export function replayLevels(full, at, date, tfSec) {
  const lv = emptyLevels();
  const shown = Math.min(at, full.length);
  const day = dayNumberOf(date);
  const dayStart = firstOfDay(full, day);
  let prevStart = dayStart;
  if (dayStart > 0) {
    const prevDay = nyDayNumber(full[dayStart - 1].t);
    while (prevStart > 0 && nyDayNumber(full[prevStart - 1].t) === prevDay) prevStart--;
  }

  for (let i = prevStart; i < Math.min(dayStart, shown); i++) {
    const b = full[i];
    if (inRegularSession(b.t)) {
      widen(lv, 'pdh', 'pdl', b);
      lv.pc = b.c;
    } else if (nyMinuteOfDay(b.t) >= REGULAR_CLOSE_MIN) {
      widen(lv, 'onh', 'onl', b);
    }
  }

  let orEnd = NaN;
  let last = -1;
  for (let i = dayStart; i < shown && nyDayNumber(full[i].t) === day; i++) {
    const b = full[i];
    if (!inRegularSession(b.t)) {
      if (nyMinuteOfDay(b.t) < REGULAR_OPEN_MIN) widen(lv, 'onh', 'onl', b);
      continue;
    }
    if (lv.open === null) {
      lv.open = b.o;
      // 9:30:00 of the day, from the first regular bar's minute and second of the day.
      const openS = b.t - (nyMinuteOfDay(b.t) - REGULAR_OPEN_MIN) * 60 - (((b.t % 60) + 60) % 60);
      orEnd = openS + OPENING_RANGE_S;
    }
    widen(lv, 'hod', 'lod', b);
    last = i;
  }
  if (last < 0 || full[last].t + tfSec < orEnd) return lv;
  for (let i = dayStart; i <= last; i++) {
    const b = full[i];
    if (b.t >= orEnd) break;
    if (inRegularSession(b.t)) widen(lv, 'orh', 'orl', b);
  }
  return lv;
}
