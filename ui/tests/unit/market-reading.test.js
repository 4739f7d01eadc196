import { test } from 'node:test';
import assert from 'node:assert/strict';
import { takeFailure, takeLevels, takeValue } from '../../src/analysis/market-inputs.js';
import { createMarketReading, marketMeasures, readMarket } from '../../src/analysis/market-reading.js';

// A Wednesday and the Thursday after it, both in daylight time.
const DAY = '2025-07-16';
const NEXT = '2025-07-17';
const msAt = (day, hms) => Date.parse(`${day}T${hms}-04:00`);

// rows: [symbol, hh:mm:ss, value] on DAY, or [symbol, hh:mm:ss, value, day].
function feed(reading, rows) {
  for (const [symbol, hms, value, day = DAY] of rows) takeValue(reading, symbol, msAt(day, hms) / 1000, value, msAt(day, hms));
  return reading;
}
const fresh = (rows = []) => feed(createMarketReading(msAt(DAY, '09:00:00')), rows);
// One value per minute from hh:mm on, for n minutes.
const perMinute = (symbol, hm, n, valueAt) => Array.from({ length: n }, (_, k) => {
  const m = Number(hm.slice(0, 2)) * 60 + Number(hm.slice(3, 5)) + k;
  return [symbol, `${String(Math.floor(m / 60)).padStart(2, '0')}:${String(m % 60).padStart(2, '0')}:05`, valueAt(k)];
});

test('missing values are not zeros', async (t) => {
  const cases = [
    { name: 'nothing yet', rows: [], market: ['Waiting for NYSE data', 'No TICK, ADD or VOLD from IBKR yet.'], spx: 'Waiting for SPX' },
    { name: 'a TICK of 0', rows: [['TICK-NYSE', '10:19:00', 0]], market: ['Waiting for NYSE data', 'No ADD or VOLD from IBKR yet.'] },
    { name: 'an ADD of 0', rows: [['AD-NYSE', '10:19:00', 0]], market: ['Quiet, range day'] },
    { name: 'a VOLD of 0 against a rising ADD', rows: [['AD-NYSE', '10:19:00', 800], ['VOLD-NYSE', '10:19:00', 0]], market: ['Mixed market'] },
    { name: 'no VOLD beside a rising ADD', rows: [['AD-NYSE', '10:19:00', 800]], market: ['Leaning up'] },
    { name: 'an SPX price without its open', rows: [['SPX', '10:19:00', 7500]], spx: 'Waiting for SPX' },
    { name: 'an SPX price at its open', rows: [['SPX', '10:19:00', 7480]], levels: { open: 7480 }, spx: 'Flat, small range' },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const r = fresh();
      if (c.levels) takeLevels(r, c.levels);
      feed(r, c.rows);
      const { market, spx } = readMarket(r, msAt(DAY, '10:20:00'));
      if (c.market) assert.deepEqual([market.title, market.sentence].slice(0, c.market.length), c.market);
      if (c.spx) assert.equal(spx.title, c.spx);
    });
  }
});

test('measures of one refresh', async (t) => {
  const now = msAt(DAY, '10:15:30');
  const adds = (hm) => fresh([['AD-NYSE', `${hm}:05`, 500], ['AD-NYSE', '10:15:10', 900]]);
  await t.test('add15 reads ADD 15 minutes back, else 16, else 17', () => {
    assert.equal(marketMeasures(adds('10:00'), now).add15, 400);
    assert.equal(marketMeasures(adds('09:59'), now).add15, 400);
    assert.equal(marketMeasures(adds('09:58'), now).add15, 400);
    assert.equal(marketMeasures(adds('09:57'), now).add15, null);
    assert.equal(marketMeasures(adds('10:01'), now).add15, null, 'not 14 minutes back');
  });
  await t.test('tick5 is the mean of the minute means, once three of the last five minutes have TICK', () => {
    const r = fresh([['TICK-NYSE', '10:13:01', 100], ['TICK-NYSE', '10:13:02', 300], ['TICK-NYSE', '10:14:01', 0],
      ['TICK-NYSE', '10:15:01', -50]]);
    assert.equal(marketMeasures(r, now).tick5, 50);
    const two = fresh([['TICK-NYSE', '10:10:01', 100], ['TICK-NYSE', '10:14:01', 0], ['TICK-NYSE', '10:15:01', -50]]);
    assert.equal(marketMeasures(two, now).tick5, null, 'five minutes back is outside the window');
  });
  await t.test('VWAP weighs every minute the same, and SPX at its VWAP counts as above', () => {
    const r = fresh([['SPX', '10:00:01', 7510], ['SPX', '10:00:02', 7490], ['SPX', '10:00:03', 7500], ['SPX', '10:01:01', 7500]]);
    const m = marketMeasures(r, now);
    assert.equal(m.vwap, 7500);
    assert.equal(m.spxAbove, true);
  });
  // 9:30 at 7480; one price a minute at 7500 but lows of 7490 at 9:40 and 9:43, a high of 7515
  // at 9:42, and the last price 7498 at 9:45.
  const prices = { 0: 7480, 10: 7490, 12: 7515, 13: 7490, 15: 7498 };
  const windowRows = perMinute('SPX', '09:30', 16, (k) => prices[k] ?? 7500);
  await t.test('the SPX window needs a record 15 minutes back', () => {
    const m = marketMeasures(fresh(windowRows.slice(0, 15)), msAt(DAY, '09:44:30'));
    assert.deepEqual(m.window, { chg15: null, low15: null, high15: null, newLow: false, newHigh: false, add15: null });
  });
  await t.test('the SPX window at 9:45: a later minute wins a tie, and new means the last three minutes', () => {
    const m = marketMeasures(fresh(windowRows), msAt(DAY, '09:45:30'));
    assert.deepEqual(m.window, { chg15: 18, low15: 7490, high15: 7515, newLow: true, newHigh: false, add15: null });
    assert.deepEqual([m.context.spxNewLow, m.context.spxNewHigh], [true, false]);
  });
  await t.test('the 15-minute change runs from the last price of the minute 15 back', () => {
    // 9:30 trades up to 7490 and closes the minute at 7482.
    const rows = [windowRows[0], ['SPX', '09:30:20', 7490], ['SPX', '09:30:40', 7482], ...windowRows.slice(1)];
    assert.equal(marketMeasures(fresh(rows), msAt(DAY, '09:45:30')).window.chg15, 16);
  });
  await t.test('a burst lasts 60 s after the last TICK beyond ±1,000', () => {
    const r = fresh([['TICK-NYSE', '10:00:00', 1000], ['TICK-NYSE', '10:00:30', -1200]]);
    assert.equal(marketMeasures(r, msAt(DAY, '10:01:29.999')).burst, -1);
    assert.equal(marketMeasures(r, msAt(DAY, '10:01:30')).burst, null);
  });
  await t.test('yesterday\'s records count for nothing today', () => {
    const r = fresh([...perMinute('AD-NYSE', '10:00', 20, () => 900), ...perMinute('TICK-NYSE', '10:00', 20, () => 300),
      ...perMinute('SPX', '10:00', 20, () => 7500)]);
    takeLevels(r, { open: 7480, em: 55 });
    const m = marketMeasures(r, msAt(NEXT, '10:19:30'));
    assert.deepEqual([m.today, m.vwap, m.change, m.add15, m.tick5, m.spxAbove, m.window.chg15], [false, null, null, null, null, null, null]);
    assert.equal(readMarket(r, msAt(NEXT, '10:19:30')).spx.title, 'Waiting for SPX');
  });
});

test('refresh: what the pills show', async (t) => {
  await t.test('an error of the internals stands in for the MARKET sentence while ADD is missing in the session', () => {
    const r = fresh([['TICK-NYSE', '10:00:00', 100]]);
    takeFailure(r, 'AD-NYSE', 'Lost TWS');
    assert.equal(readMarket(r, msAt(DAY, '10:00:01')).market.sentence, 'IBKR: Lost TWS');
    assert.equal(readMarket(r, msAt(DAY, '16:00:00')).market.sentence, 'The reading starts at 9:30 ET.');
    feed(r, [['AD-NYSE', '10:00:02', 1200]]);
    takeFailure(r, 'VOLD-NYSE', 'Lost TWS');
    assert.equal(readMarket(r, msAt(DAY, '10:00:03')).market.title, 'Strong buying');
    assert.match(readMarket(r, msAt(DAY, '10:00:04')).market.sentence, /^Most stocks and volume are rising/);
  });
  await t.test('the closed moods show at once at 16:00, whatever was shown', () => {
    const r = fresh([['AD-NYSE', '15:59:00', 1200], ['SPX', '15:59:00', 7520]]);
    takeLevels(r, { open: 7480, em: 55 });
    const before = readMarket(r, msAt(DAY, '15:59:59'));
    assert.deepEqual([before.market.title, before.spx.title], ['Strong buying', 'Up 40 pts, with the market']);
    const after = readMarket(r, msAt(DAY, '16:00:00'));
    assert.deepEqual([after.market.title, after.spx.title], ['Market closed', 'Starts at 9:30 ET']);
  });
  await t.test('a buying burst shows at once and gives way at once 60 s after it', () => {
    const r = fresh([['AD-NYSE', '10:00:00', 800]]);
    assert.equal(readMarket(r, msAt(DAY, '10:00:00')).market.title, 'Leaning up');
    feed(r, [['TICK-NYSE', '10:00:01', 1000]]);
    assert.equal(readMarket(r, msAt(DAY, '10:00:01')).market.title, 'Buying burst');
    assert.equal(readMarket(r, msAt(DAY, '10:01:00.999')).market.title, 'Buying burst');
    assert.equal(readMarket(r, msAt(DAY, '10:01:01')).market.title, 'Leaning up');
  });
  await t.test('"Buying again" looks at the title shown after the hold, not at the mood last worked out', () => {
    // ADD was 600 from 10:00 to 10:06; TICK averages +150; VOLD is rising.
    const r = fresh([...perMinute('AD-NYSE', '10:00', 7, () => 600), ...perMinute('TICK-NYSE', '10:10', 16, () => 150),
      ['VOLD-NYSE', '10:00:00', 1e8]]);
    // Each step: [time, ADD now, title shown]. ADD 900 reads +300 in 15 minutes (buying again when
    // it follows a fade), ADD 250 reads -350 (a fade). A fade worked out but never shown must not
    // lead to buying again.
    const steps = [
      ['10:15:00', 900, 'Leaning up'],
      ['10:15:01', 250, 'Leaning up'],
      ['10:15:02', 900, 'Leaning up'],
      ['10:17:02', 900, 'Leaning up'],
      ['10:17:03', 250, 'Leaning up'],
      ['10:19:02.999', 250, 'Leaning up'],
      ['10:19:03', 250, 'Buying fading'],
      ['10:19:04', 900, 'Buying fading'],
      ['10:21:03.999', 900, 'Buying fading'],
      ['10:21:04', 900, 'Buying again'],
    ];
    for (const [hms, add, title] of steps) {
      feed(r, [['AD-NYSE', hms, add]]);
      assert.equal(readMarket(r, msAt(DAY, hms)).market.title, title, hms);
    }
  });
});
