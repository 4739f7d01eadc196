import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  addAddHistory, addSpxHistory, addTickHistory, createMarketInputs, feedsToRestart, needsLevels,
  takeFailure, takeLevels, takeValue,
} from '../../src/analysis/market-inputs.js';

// A Wednesday and the Thursday after it, both in daylight time.
const DAY = '2025-07-16';
const NEXT = '2025-07-17';
const iso = (day, hms) => `${day}T${hms}-04:00`;
const sec = (day, hms) => Date.parse(iso(day, hms)) / 1000;
const msAt = (day, hms) => Date.parse(iso(day, hms));
// Session minute index of an HH:MM time: 0 is 9:30.
const idx = (hm) => Number(hm.slice(0, 2)) * 60 + Number(hm.slice(3, 5)) - 570;

// rows: [symbol, day, hh:mm:ss, value]; each value arrives at its own time.
function feed(inputs, rows) {
  for (const [symbol, day, hms, value] of rows) takeValue(inputs, symbol, sec(day, hms), value, msAt(day, hms));
  return inputs;
}
const fresh = (rows = []) => feed(createMarketInputs(msAt(DAY, '09:00:00')), rows);
const bar = (day, hm, h, l, c) => ({ t: sec(day, `${hm}:00`), o: c, h, l, c, v: 0 });

test('intake: what each symbol changes', async (t) => {
  const cases = [
    { name: 'TICK values of one minute keep its extremes, sum and count',
      rows: [['TICK-NYSE', DAY, '10:00:05', 300], ['TICK-NYSE', DAY, '10:00:20', -200], ['TICK-NYSE', DAY, '10:00:59', 500]],
      check: (s) => {
        assert.equal(s.tick, 500);
        assert.deepEqual(s.tickExtremes[idx('10:00')], { h: 500, l: -200 });
        assert.deepEqual(s.tickSums[idx('10:00')], { s: 600, n: 3 });
        assert.equal(s.arrivedMs.get('TICK-NYSE'), msAt(DAY, '10:00:59'));
      } },
    { name: 'a TICK of 0 is a value',
      rows: [['TICK-NYSE', DAY, '10:00:05', 0]],
      check: (s) => {
        assert.equal(s.tick, 0);
        assert.deepEqual(s.tickExtremes[idx('10:00')], { h: 0, l: 0 });
      } },
    { name: 'ADD keeps the last value of a minute',
      rows: [['AD-NYSE', DAY, '10:00:05', 800], ['AD-NYSE', DAY, '10:00:40', 760]],
      check: (s) => {
        assert.equal(s.add, 760);
        assert.equal(s.addAt[idx('10:00')], 760);
      } },
    { name: 'VOLD keeps no minute record',
      rows: [['VOLD-NYSE', DAY, '10:00:05', -3e8]],
      check: (s) => {
        assert.equal(s.vold, -3e8);
        assert.equal(s.mapsDate, 0);
        assert.equal(s.arrivedMs.get('VOLD-NYSE'), msAt(DAY, '10:00:05'));
      } },
    { name: 'SPX keeps high, low and last of a minute',
      rows: [['SPX', DAY, '10:00:05', 7500], ['SPX', DAY, '10:00:06', 7503], ['SPX', DAY, '10:00:07', 7498], ['SPX', DAY, '10:00:08', 7501]],
      check: (s) => assert.deepEqual(s.spxMinutes[idx('10:00')], { h: 7503, l: 7498, c: 7501 }) },
    { name: 'SPX after the close is the last price but not a minute record',
      rows: [['SPX', DAY, '10:00:05', 7500], ['SPX', DAY, '16:30:00', 7520]],
      check: (s) => {
        assert.equal(s.spx, 7520);
        assert.equal(s.spxMinutes.filter(Boolean).length, 1);
      } },
    { name: 'TICK and ADD outside the session are values but not minute records',
      rows: [['TICK-NYSE', DAY, '09:29:59', 150], ['AD-NYSE', DAY, '16:00:00', 900]],
      check: (s) => {
        assert.deepEqual([s.tick, s.add], [150, 900]);
        assert.equal(s.tickExtremes.filter(Boolean).length + s.addAt.filter(Boolean).length, 0);
      } },
    { name: 'other symbols and values that are not numbers are ignored',
      rows: [['ES', DAY, '10:00:00', 7520], ['TICK-NYSE', DAY, '10:00:00', null], ['AD-NYSE', DAY, '10:00:00', NaN]],
      check: (s) => {
        assert.deepEqual([s.tick, s.add, s.spx, s.mapsDate], [null, null, null, 0]);
        assert.equal(s.arrivedMs.get('TICK-NYSE'), null);
      } },
  ];
  for (const c of cases) await t.test(c.name, () => c.check(fresh(c.rows)));
});

test('a TICK at or beyond ±1,000 marks a burst with its sign and time', async (t) => {
  const cases = [[999, null, 0], [1000, msAt(DAY, '10:00:00'), 1], [-1000, msAt(DAY, '10:00:00'), -1], [-999.5, null, 0]];
  for (const [value, burstMs, burstSign] of cases) {
    await t.test(`TICK ${value}`, () => {
      const s = fresh([['TICK-NYSE', DAY, '10:00:00', value]]);
      assert.deepEqual([s.burstMs, s.burstSign], [burstMs, burstSign]);
    });
  }
});

// Yesterday: TICK, ADD and SPX at 15:00, and the SPX levels loaded.
function yesterday() {
  const s = fresh([['TICK-NYSE', DAY, '15:00:00', 400], ['AD-NYSE', DAY, '15:00:00', 900], ['SPX', DAY, '15:00:00', 7500]]);
  takeLevels(s, { open: 7480, em: 55 });
  return s;
}

test('day change', async (t) => {
  await t.test('a TICK at 9:29 of a new day empties yesterday\'s TICK and ADD records', () => {
    const s = feed(yesterday(), [['TICK-NYSE', NEXT, '09:29:00', 120]]);
    assert.equal(s.mapsDate, 20250717);
    assert.equal(s.tickExtremes.filter(Boolean).length + s.tickSums.filter(Boolean).length + s.addAt.filter(Boolean).length, 0);
    assert.equal(s.spxMinutes.filter(Boolean).length, 1, 'the SPX record waits for a session price');
  });
  await t.test('an ADD in the evening of a new day does the same', () => {
    const s = feed(yesterday(), [['AD-NYSE', NEXT, '20:00:00', 100]]);
    assert.equal(s.tickExtremes.filter(Boolean).length, 0);
  });
  await t.test('an SPX price at 9:29 of a new day is taken but not recorded', () => {
    const s = feed(yesterday(), [['SPX', NEXT, '09:29:00', 7510]]);
    assert.deepEqual([s.spx, s.spxDate, s.open], [7510, 20250716, 7480]);
    assert.equal(s.spxMinutes[idx('15:00')].c, 7500);
  });
  await t.test('the first session price of a new day turns the SPX record over and forgets the open, not the move', () => {
    const s = feed(yesterday(), [['SPX', NEXT, '09:30:00', 7510]]);
    assert.deepEqual([s.spxDate, s.open, s.em], [20250717, null, 55]);
    assert.deepEqual(s.spxMinutes.filter(Boolean), [{ h: 7510, l: 7510, c: 7510 }]);
    assert.equal(needsLevels(s, msAt(NEXT, '09:30:00')), true);
  });
  await t.test('the very first SPX price keeps an open loaded before it', () => {
    const s = fresh();
    takeLevels(s, { open: 7480, em: 55 });
    feed(s, [['SPX', DAY, '10:00:00', 7500]]);
    assert.equal(s.open, 7480);
  });
});

test('SPX levels: a missing or null field keeps the value held', async (t) => {
  const cases = [
    ['numbers are taken', { open: 7400, em: 61.5 }, [7400, 61.5]],
    ['null fields keep', { open: null, em: null }, [7480, 55]],
    ['an answer without the fields keeps', { pdh: 7600 }, [7480, 55]],
    ['an open of 0 is a value', { open: 0 }, [0, 55]],
  ];
  for (const [name, levels, expected] of cases) {
    await t.test(name, () => {
      const s = yesterday();
      takeLevels(s, levels);
      assert.deepEqual([s.open, s.em], expected);
    });
  }
  await t.test('the levels check asks until open, move and today\'s SPX are all there', () => {
    const s = fresh();
    const now = msAt(DAY, '10:00:00');
    assert.equal(needsLevels(s, now), true);
    takeLevels(s, { open: 7480, em: null });
    feed(s, [['SPX', DAY, '09:59:00', 7500]]);
    assert.equal(needsLevels(s, now), true, 'no expected move yet');
    takeLevels(s, { em: 55 });
    assert.equal(needsLevels(s, now), false);
  });
});

test('history answers merge into the minute records', async (t) => {
  await t.test('SPX: today\'s bars only, a bar\'s close replaces the minute\'s last price', () => {
    const s = fresh([['SPX', DAY, '10:00:30', 7500]]);
    addSpxHistory(s, [bar('2025-07-15', '15:59', 7400, 7390, 7395), bar(DAY, '10:00', 7502, 7490, 7497), bar(DAY, '10:01', 7499, 7495, 7498)],
      msAt(DAY, '10:01:30'));
    assert.deepEqual(s.spxMinutes[idx('10:00')], { h: 7502, l: 7490, c: 7497 });
    assert.deepEqual(s.spxMinutes[idx('10:01')], { h: 7499, l: 7495, c: 7498 });
    assert.equal(s.spxMinutes.filter(Boolean).length, 2);
    assert.equal(s.spx, 7500, 'a live price is not replaced');
  });
  await t.test('SPX: the last bar\'s close stands in for a missing price, when it is today\'s', () => {
    const today = fresh();
    addSpxHistory(today, [bar(DAY, '10:00', 7502, 7490, 7497)], msAt(DAY, '10:01:00'));
    assert.equal(today.spx, 7497);
    const old = fresh();
    addSpxHistory(old, [bar(DAY, '15:59', 7502, 7490, 7497)], msAt(NEXT, '08:00:00'));
    assert.equal(old.spx, null);
  });
  await t.test('TICK before the open: the last session\'s bars, each as three values', () => {
    const s = fresh();
    addTickHistory(s, [bar('2025-07-15', '15:59', 900, 100, 300), bar(DAY, '09:30', 600, -400, 250), bar(DAY, '15:59', 300, -100, -50)]);
    assert.equal(s.mapsDate, 20250716);
    assert.deepEqual(s.tickExtremes[idx('09:30')], { h: 600, l: -400 });
    assert.deepEqual(s.tickSums[idx('09:30')], { s: 450, n: 3 });
    assert.equal(s.tickExtremes.filter(Boolean).length, 2);
    assert.equal(s.tick, -50);
  });
  await t.test('TICK merges with live values of the same day by high and low', () => {
    const s = fresh([['TICK-NYSE', DAY, '10:00:10', 700]]);
    addTickHistory(s, [bar(DAY, '10:00', 500, -300, 200)]);
    assert.deepEqual(s.tickExtremes[idx('10:00')], { h: 700, l: -300 });
    assert.equal(s.tick, 700);
  });
  await t.test('TICK of an older day than the records hold is not merged', () => {
    const s = fresh([['TICK-NYSE', NEXT, '08:00:00', 50]]);
    addTickHistory(s, [bar(DAY, '15:59', 300, -100, -50)]);
    assert.deepEqual([s.mapsDate, s.tickExtremes.filter(Boolean).length, s.tick], [20250717, 0, 50]);
  });
  await t.test('ADD fills only today\'s minutes that no live value reached', () => {
    const s = fresh([['AD-NYSE', DAY, '10:01:10', 900]]);
    addAddHistory(s, [bar('2025-07-15', '15:59', 0, 0, -700), bar(DAY, '10:00', 0, 0, 850), bar(DAY, '10:01', 0, 0, 870)],
      msAt(DAY, '10:01:30'));
    assert.deepEqual([s.addAt[idx('10:00')], s.addAt[idx('10:01')], s.addAt.filter((v) => v !== null).length], [850, 900, 2]);
  });
});

test('failures of the internals show as an error text until a value arrives', () => {
  const s = fresh();
  takeFailure(s, 'SPX', 'no permission');
  assert.equal(s.error, '');
  takeFailure(s, 'AD-NYSE', 'Lost TWS');
  assert.equal(s.error, 'IBKR: Lost TWS');
  feed(s, [['SPX', DAY, '10:00:00', 7500]]);
  assert.equal(s.error, 'IBKR: Lost TWS', 'SPX is not an internal');
  feed(s, [['VOLD-NYSE', DAY, '10:00:01', 1e8]]);
  assert.equal(s.error, '');
});

test('feed watchdog: restart an internal silent for 60 s, at most every 120 s', async (t) => {
  const ALL = ['TICK-NYSE', 'AD-NYSE', 'VOLD-NYSE'];
  // Started at 10:00:00; TICK arrives at 10:00:30. Each step: [time, internals due].
  const scenarios = [
    { name: 'silence counts from the start', steps: [['10:00:59.999', []], ['10:01:00', ['AD-NYSE', 'VOLD-NYSE']]] },
    { name: 'a value moves the count on', steps: [['10:01:00', ['AD-NYSE', 'VOLD-NYSE']], ['10:01:29.999', []], ['10:01:30', ['TICK-NYSE']]] },
    { name: 'no second restart within 120 s', steps: [['10:01:00', ['AD-NYSE', 'VOLD-NYSE']], ['10:02:59.999', ['TICK-NYSE']], ['10:03:00', ['AD-NYSE', 'VOLD-NYSE']]] },
    { name: 'nothing while the market is closed', steps: [['16:00:00', []]] },
  ];
  for (const sc of scenarios) {
    await t.test(sc.name, () => {
      const s = createMarketInputs(msAt(DAY, '10:00:00'));
      feed(s, [['TICK-NYSE', DAY, '10:00:30', 10]]);
      for (const [hms, due] of sc.steps) assert.deepEqual(feedsToRestart(s, msAt(DAY, hms)), due, hms);
    });
  }
  await t.test('a start later than the last value counts from the start', () => {
    const s = feed(createMarketInputs(msAt(DAY, '10:00:00')), [['TICK-NYSE', DAY, '09:59:00', 10]]);
    assert.deepEqual(feedsToRestart(s, msAt(DAY, '10:00:59')), []);
    assert.deepEqual(feedsToRestart(s, msAt(DAY, '10:01:00')), ALL);
  });
});
