import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isRegular, nyDate, nyMinute } from '../../src/core/ny-time.js';
import { inRegularSession, nyDayNumber, nyMinuteOfDay } from '../../src/analysis/ny-day.js';
import { at } from './support/bars.js';

// The engines' bulk readers must answer what the formatter-backed helpers answer, also on the
// days the clocks change and at seconds that are not whole minutes.
test('day numbers and minutes agree with the New York clock', async (t) => {
  const spans = [
    ['an ordinary summer week', '2025-07-14T00:00:00-04:00'],
    ['the spring clock change', '2025-03-08T00:00:00-05:00'],
    ['the autumn clock change', '2025-11-01T00:00:00-04:00'],
    ['a new year', '2025-12-31T00:00:00-05:00'],
  ];
  for (const [name, iso] of spans) {
    await t.test(name, () => {
      const t0 = at(iso);
      let prev = null;
      for (let s = t0; s < t0 + 3 * 86400; s += 397) {
        assert.equal(nyMinuteOfDay(s), nyMinute(s), `minute at ${s}`);
        assert.equal(inRegularSession(s), isRegular(s), `session at ${s}`);
        if (prev !== null) {
          assert.equal(nyDayNumber(s) === nyDayNumber(prev), nyDate(s) === nyDate(prev), `day change at ${s}`);
          assert.ok(nyDayNumber(s) >= nyDayNumber(prev));
        }
        prev = s;
      }
    });
  }
});
