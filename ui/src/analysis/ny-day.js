// The New York calendar day and minute of day for engines that walk every bar of a chart. nyDate
// and nyMinute ask the Intl formatter once for every new minute (about 10 µs each: a second for
// 100,000 minute bars); these take the offset from a reader that asks about once per day, and
// answer the same days and minutes.

import { DAY_S, REGULAR_CLOSE_MIN, REGULAR_OPEN_MIN, createNyReader } from '../core/ny-time.js';

const reader = createNyReader();

// t on the New York wall clock, in seconds from 1 January 1970 00:00 there. Walks that want both
// the day and the minute of a bar ask for it once and read both from it (localDay, localMinute).
export function nyLocal(t) {
  return t + reader.offset(t);
}

// Whole days from 1 January 1970 to the date of a New York wall-clock time (nyLocal).
export const localDay = (local) => Math.floor(local / DAY_S);

// The minute of day of a New York wall-clock time (nyLocal).
export const localMinute = (local) => Math.floor((local - localDay(local) * DAY_S) / 60);

// The regular session by minute of day, 9:30 up to, not including, 16:00; no weekday or holiday test.
export const regularMinute = (minute) => minute >= REGULAR_OPEN_MIN && minute < REGULAR_CLOSE_MIN;

// Whole days from 1 January 1970 to t's date on the New York calendar: equal for two times exactly
// when their New York dates are equal, and ordered like the dates.
export function nyDayNumber(t) {
  return localDay(nyLocal(t));
}

export function nyMinuteOfDay(t) {
  return localMinute(nyLocal(t));
}

export function inRegularSession(t) {
  return regularMinute(nyMinuteOfDay(t));
}
