// New York wall-clock arithmetic. Every time here is a Unix time in seconds, possibly fractional.
// Imports nothing and touches no DOM, so node can test it.

// Regular session, in minutes of the New York day: 9:30 up to, not including, 16:00.
export const REGULAR_OPEN_MIN = 570;
export const REGULAR_CLOSE_MIN = 960;

export const DAY_S = 86400;
const WEEK_S = 604800;

// Past this many entries the next new minute empties the cache, so it never holds more than
// MINUTE_CACHE_LIMIT + 1 records.
export const MINUTE_CACHE_LIMIT = 200000;

// The locale is always explicit: with LANG unset, WebKitGTK hands the page the language "C" and
// Intl calls without a locale throw.
let formatter = null;
const minuteCache = new Map();

function nyFormatter() {
  if (!formatter) {
    formatter = new Intl.DateTimeFormat('en-US', {
      timeZone: 'America/New_York',
      hourCycle: 'h23',
      year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric',
    });
  }
  return formatter;
}

const mod = (x, n) => ((x % n) + n) % n;

// The New York wall clock {y, mo, d, h, mi} of the minute that holds t.
export function nyClock(t) {
  const minute = Math.floor(t / 60);
  const hit = minuteCache.get(minute);
  if (hit) return hit;
  const rec = { y: 0, mo: 0, d: 0, h: 0, mi: 0 };
  for (const part of nyFormatter().formatToParts(minute * 60000)) {
    switch (part.type) {
      case 'year': rec.y = Number(part.value); break;
      case 'month': rec.mo = Number(part.value); break;
      case 'day': rec.d = Number(part.value); break;
      // Some engines still say 24 for midnight despite h23.
      case 'hour': rec.h = Number(part.value) % 24; break;
      case 'minute': rec.mi = Number(part.value); break;
      default: break;
    }
  }
  if (minuteCache.size > MINUTE_CACHE_LIMIT) minuteCache.clear();
  minuteCache.set(minute, rec);
  return rec;
}

export function minuteCacheSize() {
  return minuteCache.size;
}

export function clearMinuteCache() {
  minuteCache.clear();
}

export function nyMinute(t) {
  const c = nyClock(t);
  return c.h * 60 + c.mi;
}

// The New York date as y*10000 + mo*100 + d: equal on the same day, ordered like dates.
export function nyDate(t) {
  const c = nyClock(t);
  return c.y * 10000 + c.mo * 100 + c.d;
}

// Sakamoto's weekday of a Gregorian date: a shift per month, counting January and February in the
// year before.
const MONTH_SHIFT = [0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4];

// The weekday of t's New York date: 0 Sunday to 6 Saturday. Reckoned without a Date object, as the
// live bars ask it for every tick.
export function nyWeekday(t) {
  const { y, mo, d } = nyClock(t);
  const year = mo < 3 ? y - 1 : y;
  return (year + Math.floor(year / 4) - Math.floor(year / 100) + Math.floor(year / 400) + MONTH_SHIFT[mo - 1] + d) % 7;
}

// No weekday or holiday test: callers that need one add nyWeekday.
export function isRegular(t) {
  const m = nyMinute(t);
  return m >= REGULAR_OPEN_MIN && m < REGULAR_CLOSE_MIN;
}

// Seconds between the New York wall clock and UTC at t: -14400 in daylight time, -18000 otherwise.
export function nyOffset(t) {
  const c = nyClock(t);
  const start = Math.floor(t / 60) * 60;
  return Date.UTC(c.y, c.mo - 1, c.d, c.h, c.mi) / 1000 - start;
}

// barStart with the New York offset taken from offsetOf.
function startWith(t, tf, offsetOf) {
  if (tf >= WEEK_S) {
    const offset = offsetOf(t);
    const day = t - mod(t + offset, DAY_S);
    // The weekday (0 Sunday) of t's own New York date. Reading it at the day start would go
    // wrong on the Sunday clocks spring forward: the day start then falls on Saturday 23:00
    // and the week would start on Tuesday.
    const weekday = mod(Math.floor((t + offset) / DAY_S) + 4, 7);   // 1 January 1970 was a Thursday
    const mondayNoon = day - ((weekday + 6) % 7) * DAY_S + DAY_S / 2;
    return mondayNoon - mod(mondayNoon + offsetOf(mondayNoon), DAY_S);
  }
  return t - mod(t + offsetOf(t), tf);
}

// Start, in whole Unix seconds, of the bar of tf seconds that holds t. Intraday and daily bars
// align on the New York wall clock with the offset in force at t (so a day bar on a clock-change
// Sunday starts an hour away from midnight); weekly bars start on Monday 00:00. A fractional t
// loses its fraction together with the remainder.
export function barStart(t, tf) {
  return startWith(t, tf, nyOffset);
}

// nyOffset and barStart for code that asks about hundreds of thousands of minutes (a year of
// made-up hour bars): the same answers, without one formatter call per minute. New York changes
// its offset twice a year, months apart, always on a whole UTC hour, so a UTC day whose first and
// last minute share an offset shares it throughout, and so does such an hour of a day that holds
// a change; only the hour of the change itself is asked minute by minute.
export function createNyReader() {
  const days = new Map();
  const hours = new Map();
  const span = (spans, start, length) => {
    let s = spans.get(start);
    if (!s) {
      const offset = nyOffset(start);
      s = { offset, uniform: nyOffset(start + length - 60) === offset };
      spans.set(start, s);
    }
    return s;
  };
  // Bars come in time order, so most asks fall in the UTC day of the one before.
  let lastStart = NaN;
  let lastDay = null;
  const offset = (t) => {
    const start = Math.floor(t / DAY_S) * DAY_S;
    if (start !== lastStart) {
      lastDay = span(days, start, DAY_S);
      lastStart = start;
    }
    const day = lastDay;
    if (day.uniform) return day.offset;
    const hour = span(hours, Math.floor(t / 3600) * 3600, 3600);
    return hour.uniform ? hour.offset : nyOffset(t);
  };
  return { offset, barStart: (t, tf) => startWith(t, tf, offset) };
}

// Two digits for a clock's minutes and seconds, from a whole number 0 to 59.
export const pad2 = (n) => (n < 10 ? '0' : '') + n;

// 9:30, 16:00, 0:05
export function timeHM(t) {
  const c = nyClock(t);
  return `${c.h}:${pad2(c.mi)}`;
}

// The second comes from the Unix time itself: New York offsets are whole minutes.
export function timeHMS(t) {
  return `${timeHM(t)}:${pad2(mod(Math.floor(t), 60))}`;
}

// 3/14, 12/1
export function dateMD(t) {
  const c = nyClock(t);
  return `${c.mo}/${c.d}`;
}
