import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  MINUTE_CACHE_LIMIT, barStart, clearMinuteCache, createNyReader, dateMD, isRegular, minuteCacheSize, nyClock, nyDate,
  nyMinute, nyOffset, nyWeekday, timeHM, timeHMS,
} from '../../src/core/ny-time.js';
import { TIMEFRAMES, tfChartLabel, tfLabel, tfSeconds } from '../../src/core/timeframes.js';

// Times are written with their New York offset: -04:00 in daylight time, -05:00 otherwise.
const at = (iso) => Date.parse(iso) / 1000;

test('minute of the day and the regular session', async (t) => {
  const cases = [
    ['2025-07-15T09:29:59-04:00', 569, false],
    ['2025-07-15T09:30:00-04:00', 570, true],
    ['2025-07-15T15:59:59-04:00', 959, true],
    ['2025-07-15T16:00:00-04:00', 960, false],
    ['2025-01-15T00:00:00-05:00', 0, false],
    ['2025-01-15T23:59:30-05:00', 1439, false],
    // No weekday test: a Saturday morning counts as session time.
    ['2025-07-19T10:00:00-04:00', 600, true],
  ];
  for (const [iso, minute, regular] of cases) {
    await t.test(iso, () => {
      assert.equal(nyMinute(at(iso)), minute);
      assert.equal(isRegular(at(iso)), regular);
    });
  }
});

test('offset, date and clock around both clock changes', async (t) => {
  const cases = [
    { name: 'July', t: at('2025-07-04T12:00:00Z'), offset: -14400 },
    { name: 'January', t: at('2025-01-04T12:00:00Z'), offset: -18000 },
    { name: 'last standard minute in March', t: at('2025-03-09T06:59:00Z'), offset: -18000, clock: [2025, 3, 9, 1, 59] },
    { name: 'first daylight minute in March', t: at('2025-03-09T07:00:00Z'), offset: -14400, clock: [2025, 3, 9, 3, 0] },
    { name: 'first 1:30 in November', t: at('2025-11-02T05:30:00Z'), offset: -14400, clock: [2025, 11, 2, 1, 30] },
    { name: 'second 1:30 in November', t: at('2025-11-02T06:30:00Z'), offset: -18000, clock: [2025, 11, 2, 1, 30] },
    { name: 'midnight reads as hour 0', t: at('2025-07-17T00:00:00-04:00'), offset: -14400, clock: [2025, 7, 17, 0, 0] },
    { name: 'far beyond 2037', t: at('2040-07-04T12:00:00Z'), offset: -14400 },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      assert.equal(nyOffset(c.t), c.offset);
      assert.equal(nyOffset(c.t + 59.5), c.offset, 'same minute, same offset');
      if (c.clock) {
        const [y, mo, d, h, mi] = c.clock;
        assert.deepEqual(nyClock(c.t), { y, mo, d, h, mi });
        assert.equal(nyDate(c.t), y * 10000 + mo * 100 + d);
      }
    });
  }
});

test('date numbers change at New York midnight and order like dates', () => {
  assert.equal(nyDate(at('2025-07-16T23:59:59-04:00')), 20250716);
  assert.equal(nyDate(at('2025-07-17T00:00:00-04:00')), 20250717);
  assert.equal(nyDate(at('2025-12-01T03:00:00Z')), 20251130);
  assert.ok(nyDate(at('2025-12-31T12:00:00Z')) < nyDate(at('2026-01-01T12:00:00Z')));
});

test('weekdays follow the New York date, not the UTC one', async (t) => {
  const cases = [
    ['Friday evening is Saturday in UTC', '2025-07-18T21:00:00-04:00', 5],
    ['Sunday evening is Monday in UTC', '2025-01-12T20:00:00-05:00', 0],
    ['Monday just after midnight', '2025-07-14T00:00:00-04:00', 1],
    ['Saturday just before midnight', '2025-11-08T23:59:59-05:00', 6],
    ['a leap day', '2024-02-29T12:00:00-05:00', 4],
    ['the first of March after it', '2024-03-01T12:00:00-05:00', 5],
  ];
  for (const [name, iso, weekday] of cases) await t.test(name, () => assert.equal(nyWeekday(at(iso)), weekday));
  await t.test('every day of a leap year and the year after, at New York noon', () => {
    for (let day = Date.UTC(2024, 0, 1, 17); day < Date.UTC(2026, 0, 1); day += 86400000) {
      assert.equal(nyWeekday(day / 1000), new Date(day).getUTCDay(), new Date(day).toISOString());
    }
  });
});

test('bar starts', async (t) => {
  const cases = [
    ['5 minutes', '2025-07-16T10:07:30-04:00', 300, '2025-07-16T10:05:00-04:00'],
    ['hour', '2025-07-16T10:07:30-04:00', 3600, '2025-07-16T10:00:00-04:00'],
    ['15 seconds', '2025-07-16T10:07:30-04:00', 15, '2025-07-16T10:07:30-04:00'],
    ['1 second drops the fraction', '2025-07-16T10:07:30.600-04:00', 1, '2025-07-16T10:07:30-04:00'],
    ['5 minutes keep the 9:30 grid in winter', '2025-01-16T09:34:59-05:00', 300, '2025-01-16T09:30:00-05:00'],
    ['day', '2025-07-16T23:59:59-04:00', 86400, '2025-07-16T00:00:00-04:00'],
    ['day of a winter morning', '2025-01-16T00:00:01-05:00', 86400, '2025-01-16T00:00:00-05:00'],
    ['week from Wednesday', '2025-07-16T14:00:00-04:00', 604800, '2025-07-14T00:00:00-04:00'],
    ['week from Sunday evening', '2025-07-20T20:00:00-04:00', 604800, '2025-07-14T00:00:00-04:00'],
    ['week from Monday midnight', '2025-07-14T00:00:00-04:00', 604800, '2025-07-14T00:00:00-04:00'],
    ['week from Saturday', '2025-07-19T23:00:00-04:00', 604800, '2025-07-14T00:00:00-04:00'],
    // Spring forward, Sunday 9 March 2025 at 2:00.
    ['day before the spring change', '2025-03-09T01:30:00-05:00', 86400, '2025-03-09T00:00:00-05:00'],
    ['day after the spring change is an hour early', '2025-03-09T12:00:00-04:00', 86400, '2025-03-08T23:00:00-05:00'],
    ['hour right after the spring change', '2025-03-09T03:30:00-04:00', 3600, '2025-03-09T03:00:00-04:00'],
    ['week from the spring-change Sunday', '2025-03-09T20:00:00-04:00', 604800, '2025-03-03T00:00:00-05:00'],
    ['week from the Monday after', '2025-03-10T09:00:00-04:00', 604800, '2025-03-10T00:00:00-04:00'],
    // Fall back, Sunday 2 November 2025 at 2:00.
    ['day after the fall change is an hour late', '2025-11-02T12:00:00-05:00', 86400, '2025-11-02T01:00:00-04:00'],
    ['first 1:00 hour of the fall change', '2025-11-02T01:30:00-04:00', 3600, '2025-11-02T01:00:00-04:00'],
    ['second 1:00 hour of the fall change', '2025-11-02T01:30:00-05:00', 3600, '2025-11-02T01:00:00-05:00'],
    ['week from the fall-change Sunday', '2025-11-02T20:00:00-05:00', 604800, '2025-10-27T00:00:00-04:00'],
  ];
  for (const [name, iso, tf, want] of cases) {
    await t.test(name, () => assert.equal(barStart(at(iso), tf), at(want)));
  }
});

test('timeframe codes', async (t) => {
  const cases = [
    ['1s', 1, '1s', '1s'], ['15s', 15, '15s', '15s'], ['30s', 30, '30s', '30s'], ['1', 60, '1m', '1m'],
    ['2', 120, '2m', '2m'], ['5', 300, '5m', '5m'], ['15', 900, '15m', '15m'], ['60', 3600, '1h', '1h'],
    ['D', 86400, 'D', '1D'], ['W', 604800, 'W', '1W'], ['240', 14400, '240m', '240m'],
  ];
  for (const [code, seconds, label, chartLabel] of cases) {
    await t.test(code, () => {
      assert.equal(tfSeconds(code), seconds);
      assert.equal(tfLabel(code), label);
      assert.equal(tfChartLabel(code), chartLabel);
    });
  }
  assert.deepEqual(TIMEFRAMES.map((f) => f.code), ['1s', '15s', '30s', '1', '2', '5', '15', '60', 'D', 'W']);
  for (const f of TIMEFRAMES) assert.equal(f.seconds, tfSeconds(f.code));
});

test('time texts', async (t) => {
  const cases = [
    ['0:05 has no leading zero', timeHM, '2025-07-16T00:05:00-04:00', '0:05'],
    ['9:30', timeHM, '2025-07-16T09:30:59-04:00', '9:30'],
    ['16:00', timeHM, '2025-01-16T16:00:00-05:00', '16:00'],
    ['seconds', timeHMS, '2025-07-16T00:05:07-04:00', '0:05:07'],
    ['fractional seconds', timeHMS, '2025-07-16T09:30:07.900-04:00', '9:30:07'],
    ['1 December', dateMD, '2025-12-01T12:00:00-05:00', '12/1'],
    ['14 March', dateMD, '2025-03-14T23:30:00-04:00', '3/14'],
  ];
  for (const [name, fn, iso, want] of cases) {
    await t.test(name, () => assert.equal(fn(at(iso)), want));
  }
});

test('the minute cache empties past its limit and answers the same', () => {
  clearMinuteCache();
  const probe = at('2025-03-09T07:00:00Z');
  const before = { ...nyClock(probe) };
  const first = Math.floor(probe / 60) + 1;
  for (let i = 0; i < MINUTE_CACHE_LIMIT; i++) nyClock((first + i) * 60);
  assert.equal(minuteCacheSize(), MINUTE_CACHE_LIMIT + 1);
  assert.deepEqual(nyClock(probe), before, 'a cached minute is a hit, nothing is dropped');
  assert.equal(minuteCacheSize(), MINUTE_CACHE_LIMIT + 1);
  nyClock((first + MINUTE_CACHE_LIMIT) * 60);
  assert.equal(minuteCacheSize(), 1, 'the next new minute empties the cache first');
  assert.deepEqual(nyClock(probe), before);
  assert.equal(minuteCacheSize(), 2);
});

test('the fast reader agrees with the time module minute by minute over both clock changes', async (t) => {
  const spans = [['spring', '2025-03-08T00:00:00Z'], ['fall', '2025-11-01T00:00:00Z'], ['plain week', '2025-07-14T00:00:00Z']];
  for (const [name, iso] of spans) {
    await t.test(name, () => {
      const reader = createNyReader();
      // Out of order on purpose: the reader must not depend on being walked forwards.
      const start = at(iso);
      for (let i = 3 * 1440 - 1; i >= 0; i -= 7) {
        const m = start + i * 60 + 13;
        assert.equal(reader.offset(m), nyOffset(m), `offset at ${m}`);
        for (const tf of [60, 300, 3600, 86400, 604800]) assert.equal(reader.barStart(m, tf), barStart(m, tf), `tf ${tf} at ${m}`);
      }
    });
  }
});
