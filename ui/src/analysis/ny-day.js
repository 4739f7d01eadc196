// The New York calendar day and minute of day for engines that walk every bar of a chart. nyDate
// and nyMinute ask the Intl formatter once for every new minute (about 10 µs each: a second for
// 100,000 minute bars); these take the offset from a reader that asks about once per day, and
// answer the same days and minutes.

import { REGULAR_CLOSE_MIN, REGULAR_OPEN_MIN, createNyReader } from '../core/ny-time.js';

export const DAY_S = 86400;
const reader = createNyReader();

// Whole days from 1 January 1970 to t's date on the New York calendar: equal for two times exactly
// when their New York dates are equal, and ordered like the dates.
export function nyDayNumber(t) {
  return Math.floor((t + reader.offset(t)) / DAY_S);
}

// t on the New York wall clock, in seconds from 1 January 1970 00:00 there: the day number and
// minute of day both follow from it, for walks that want both of a bar.
export function nyLocal(t) {
  return t + reader.offset(t);
}

export function nyMinuteOfDay(t) {
  const local = t + reader.offset(t);
  return Math.floor((local - Math.floor(local / DAY_S) * DAY_S) / 60);
}

// The regular session, 9:30 up to, not including, 16:00; no weekday or holiday test.
export function inRegularSession(t) {
  const m = nyMinuteOfDay(t);
  return m >= REGULAR_OPEN_MIN && m < REGULAR_CLOSE_MIN;
}
