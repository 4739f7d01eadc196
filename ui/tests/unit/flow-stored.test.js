import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  dateOfDay, dayOfDate, parseBigLog, parseDeltaDay, serialiseBigLog, serialiseDeltaDay,
} from '../../src/analysis/flow-stored.js';
import { nyDayNumber } from '../../src/analysis/ny-day.js';
import { at } from './support/bars.js';

// Wednesday 16 July 2025; 9:30 New York.
const OPEN = at('2025-07-16T09:30:00-04:00');
const DAY = nyDayNumber(OPEN);

test('New York dates and day numbers', async (t) => {
  await t.test('a date goes to its day number and back', () => {
    assert.equal(dateOfDay(DAY), 20250716);
    assert.equal(dayOfDate(20250716), DAY);
    assert.equal(dayOfDate(20240229), nyDayNumber(at('2024-02-29T12:00:00-05:00')));
  });
  for (const bad of [20250230, 20251301, 20250700, 2025071, '20250716', 20250716.5, 0]) {
    await t.test(`${JSON.stringify(bad)} is no date`, () => assert.ok(Number.isNaN(dayOfDate(bad))));
  }
});

test('the minute delta of a day goes through storage unchanged', async (t) => {
  const cases = [
    { name: 'minutes with gaps, a zero and fractions', m: [[OPEN, 12], [OPEN + 60, 0], [OPEN + 600, -3.5], [OPEN - 3600, 7]] },
    { name: 'the whole of a day, midnight to 23:59', m: Array.from({ length: 1440 }, (_, k) => [at('2025-07-16T00:00:00-04:00') + 60 * k, k % 7 - 3]) },
    { name: 'an empty day', m: [] },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const store = { dayN: DAY, m: new Map(c.m) };
      const back = parseDeltaDay(serialiseDeltaDay(store));
      assert.equal(back.dayN, DAY);
      assert.deepEqual(new Map([...back.m].sort((a, b) => a[0] - b[0])), new Map([...store.m].sort((a, b) => a[0] - b[0])));
    });
  }
  await t.test('a minute without trades is null, so it stays apart from a minute whose trades cancel', () => {
    const text = serialiseDeltaDay({ dayN: DAY, m: new Map([[OPEN, 5], [OPEN + 120, 0]]) });
    assert.deepEqual(JSON.parse(text), { day: 20250716, t0: OPEN, m: [5, null, 0] });
  });
});

test('big trades go through storage unchanged', () => {
  const list = [
    { t: OPEN + 0.125, p: 6300.25, s: 60, side: 1 },
    { t: OPEN + 61.5, p: 6299.75, s: 55, side: -1, q: { SPX: 6290.5 } },
    { t: OPEN + 61.5, p: 6299.5, s: 120, side: 1, q: { DJI: 43900, INDU: 43901.25 } },
    { t: OPEN + 30, p: 6301, s: 0.5, side: -1 },
  ];
  assert.deepEqual(parseBigLog(serialiseBigLog({ dayN: DAY, list })), { dayN: DAY, list });
  assert.deepEqual(parseBigLog(serialiseBigLog({ dayN: DAY, list: [] })), { dayN: DAY, list: [] });
});

test('stored minute delta that fails a check reads as no store', async (t) => {
  const good = { day: 20250716, t0: OPEN, m: [1, null, -2] };
  const cases = [
    { name: 'text that is not JSON', text: '{"day":2025' },
    { name: 'the empty text', text: '' },
    { name: 'a missing item', text: null },
    { name: 'a list', text: '[1,2]' },
    { name: 'a date that is not a date', value: { ...good, day: 20251340 } },
    { name: 'a first minute that is not on a minute', value: { ...good, t0: OPEN + 30 } },
    { name: 'a delta that is text', value: { ...good, m: [1, '2'] } },
    { name: 'minutes of another day than the one named', value: { ...good, day: 20250715 } },
    { name: 'minutes that run past the day', value: { ...good, t0: at('2025-07-16T23:00:00-04:00'), m: new Array(61).fill(1) } },
    { name: 'more minutes than a day has', value: { ...good, t0: at('2025-07-16T00:00:00-04:00'), m: new Array(1501).fill(null) } },
  ];
  for (const c of cases) {
    await t.test(c.name, () => assert.equal(parseDeltaDay(c.value ? JSON.stringify(c.value) : c.text), null));
  }
  await t.test('the good record itself reads', () => assert.equal(parseDeltaDay(JSON.stringify(good)).m.size, 2));
});

test('a stored big-trade log that fails a check reads as no store', async (t) => {
  const good = { day: 20250716, t: [OPEN * 1000, 500], p: [6300, 6301], s: [60, -55], q: { SPX: [null, 6290] } };
  const cases = [
    { name: 'columns of different lengths', value: { ...good, p: [6300] } },
    { name: 'a time that is not whole milliseconds', value: { ...good, t: [OPEN * 1000 + 0.5, 500] } },
    { name: 'a size of 0 (no side)', value: { ...good, s: [60, 0] } },
    { name: 'a price that is null', value: { ...good, p: [6300, null] } },
    { name: 'an index column of another length', value: { ...good, q: { SPX: [6290] } } },
    { name: 'an index price that is text', value: { ...good, q: { SPX: [null, '6290'] } } },
    { name: 'no index record', value: { ...good, q: null } },
    { name: 'a trade on another day than the log\'s', value: { ...good, t: [OPEN * 1000, 86_400_000] } },
    { name: 'more than 1,500 trades', value: { day: 20250716, t: new Array(1501).fill(0).map((_, k) => (k ? 1 : OPEN * 1000)), p: new Array(1501).fill(1), s: new Array(1501).fill(1), q: {} } },
  ];
  for (const c of cases) {
    await t.test(c.name, () => assert.equal(parseBigLog(JSON.stringify(c.value)), null));
  }
  await t.test('the good record itself reads, and "__proto__" as an index name is refused', () => {
    assert.equal(parseBigLog(JSON.stringify(good)).list.length, 2);
    assert.equal(parseBigLog(JSON.stringify(good).replace('"SPX"', '"__proto__"')), null);
  });
});
