import { test } from 'node:test';
import assert from 'node:assert/strict';
import { madeUpRandom, startMadeUp } from '../../src/analysis/market-made-up.js';
import { createMarketReading, readMarket } from '../../src/analysis/market-reading.js';

const msAt = (iso) => Date.parse(iso);
const priceAt = (t) => 7500 + 20 * Math.sin(t / 900);
const filled = (minutes) => minutes.filter(Boolean).length;

function start(iso) {
  const reading = createMarketReading(msAt(iso));
  const made = startMadeUp(reading, msAt(iso), priceAt);
  return { reading, made };
}

test('the generator is the minimal standard one', () => {
  // Its published check: from a seed of 1, the 10,000th state is 1,043,618,065.
  const draw = madeUpRandom(1);
  let x = 0;
  for (let i = 0; i < 10000; i++) x = draw();
  assert.equal(Math.round(x * 2147483647), 1043618065);
});

test('made-up inputs at the start', async (t) => {
  const cases = [
    { name: 'a Saturday: a whole session, closed moods', iso: '2025-07-19T11:00:00-04:00', minutes: 390, open: false },
    { name: 'a weekday before the open: a whole session, closed moods', iso: '2025-07-16T08:00:00-04:00', minutes: 390, open: false },
    { name: 'a weekday at 11:20: the session up to now', iso: '2025-07-16T11:20:00-04:00', minutes: 110, open: true },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const { reading } = start(c.iso);
      const sessionStart = msAt(c.iso.slice(0, 11) + '09:30:00' + c.iso.slice(19)) / 1000;
      assert.equal(filled(reading.tickExtremes), c.minutes);
      assert.equal(filled(reading.spxMinutes), c.minutes);
      assert.equal(Number.isInteger(reading.tick), true);
      assert.deepEqual([reading.add, reading.vold], [1240, -318e6]);
      assert.equal(reading.open, priceAt(sessionStart));
      assert.equal(reading.em, Math.round(priceAt(sessionStart) * 0.08) / 10);
      assert.equal(reading.spx, c.open ? priceAt(msAt(c.iso) / 1000) : priceAt(sessionStart + 60 * 390 - 1));
      const { market, spx } = readMarket(reading, msAt(c.iso));
      // ADD +1,240 against VOLD -318M reads as a mixed market whatever the made-up TICK did.
      assert.deepEqual([market.title, spx.title === 'Starts at 9:30 ET'],
        c.open ? ['Mixed market', false] : ['Market closed', true]);
    });
  }
});

test('made-up steps', async (t) => {
  await t.test('TICK and ADD come through the intake, VOLD is set, SPX moves only in the session', () => {
    const { reading, made } = start('2025-07-16T11:20:00-04:00');
    const vold = reading.vold;
    made.step(msAt('2025-07-16T11:20:01-04:00'));
    assert.equal(reading.arrivedMs.get('TICK-NYSE'), msAt('2025-07-16T11:20:01-04:00'));
    assert.equal(reading.tickExtremes[110].h, reading.tick);
    assert.equal(reading.addAt[110], reading.add);
    assert.notEqual(reading.vold, vold);
    assert.equal(reading.spx, priceAt(msAt('2025-07-16T11:20:01-04:00') / 1000));

    const closed = start('2025-07-16T16:10:00-04:00');
    const spx = closed.reading.spx;
    closed.made.step(msAt('2025-07-16T16:10:01-04:00'));
    assert.equal(closed.reading.spx, spx);
  });
  await t.test('a page left running overnight takes the next session\'s open and move at its first price', () => {
    // Started on Monday evening: the SPX record turns over at Tuesday's 9:30 and forgets the open,
    // which no levels answer brings back in this mode.
    const { reading, made } = start('2025-07-14T20:00:00-04:00');
    const tuesdayOpen = msAt('2025-07-15T09:30:00-04:00');
    made.step(tuesdayOpen);
    assert.equal(reading.open, priceAt(tuesdayOpen / 1000));
    assert.equal(reading.em, Math.round(priceAt(tuesdayOpen / 1000) * 0.08) / 10);
    made.step(tuesdayOpen + 60000);
    const { spx } = readMarket(reading, tuesdayOpen + 60000);
    assert.match(spx.title, /^(Up|Down) \d+ pts|^Flat, small range$/);
  });
  await t.test('a page started before the open keeps only what has happened once the session opens', () => {
    // The whole session it showed before the open lies ahead of the clock; from 9:30 on, the
    // VWAP and the TICK histogram are those of the minutes that have passed, as for a page started then.
    const { reading, made } = start('2025-07-16T09:29:00-04:00');
    const open = msAt('2025-07-16T09:30:00-04:00');
    const now = open + 90 * 1000;
    for (let ms = msAt('2025-07-16T09:29:01-04:00'); ms <= now; ms += 1000) made.step(ms);
    assert.equal(filled(reading.spxMinutes), 2);
    assert.equal(filled(reading.tickExtremes), 2);
    assert.equal(filled(reading.addAt), 2);
    assert.equal(reading.open, priceAt(open / 1000));
    const seen = [];
    for (let t = open / 1000; t <= now / 1000; t++) seen.push(priceAt(t));
    const { measures } = readMarket(reading, now);
    assert.ok(measures.vwap >= Math.min(...seen) && measures.vwap <= Math.max(...seen), `VWAP ${measures.vwap}`);
    assert.equal(measures.change, priceAt(now / 1000) - priceAt(open / 1000));

    // Started before a Saturday's (never coming) session: Monday's first price still brings
    // Monday's open, as for any later session.
    const weekend = start('2025-07-19T08:00:00-04:00');
    const monday = msAt('2025-07-21T09:30:00-04:00');
    weekend.made.step(msAt('2025-07-19T08:00:01-04:00'));
    weekend.made.step(monday);
    assert.equal(weekend.reading.open, priceAt(monday / 1000));
    assert.equal(filled(weekend.reading.spxMinutes), 1);
  });
  await t.test('the same start time gives the same day and the same steps', () => {
    const a = start('2025-07-16T11:20:00-04:00');
    const b = start('2025-07-16T11:20:00-04:00');
    for (let i = 1; i <= 5; i++) {
      a.made.step(msAt('2025-07-16T11:20:00-04:00') + 1000 * i);
      b.made.step(msAt('2025-07-16T11:20:00-04:00') + 1000 * i);
    }
    assert.deepEqual([a.reading.tick, a.reading.add, a.reading.vold], [b.reading.tick, b.reading.add, b.reading.vold]);
    assert.deepEqual(a.reading.tickSums, b.reading.tickSums);
  });
});
