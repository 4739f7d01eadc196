import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  BREADTH_STOCKS, createBreadth, createProxyVolume, createRvolCache, proxyKey, relativeVolume, volumeRead,
  volumeReadRuns,
} from '../../src/analysis/volume-reading.js';
import { at, barsFrom } from './support/bars.js';

test('an index chart borrows its future\'s volume', async (t) => {
  const spx = barsFrom('2025-07-16T10:00:00-04:00', 300, [6300, 6301, 6302]);
  const es = [{ t: spx[0].t, o: 1, h: 1, l: 1, c: 1, v: 1200 }, { t: spx[2].t, o: 1, h: 1, l: 1, c: 1, v: 800 }];
  const key = proxyKey('ES', '5', true);
  await t.test('matched by bar start, 0 where the future has no bar, and no accessor before the answer', () => {
    const pv = createProxyVolume();
    assert.equal(pv.accessor(), null);
    pv.want(key, 0);
    pv.take(key, es);
    assert.deepEqual(spx.map(pv.accessor()), [1200, 0, 800]);
  });
  await t.test('requests: a new key at once, the same key once a minute', () => {
    const pv = createProxyVolume();
    const asks = [[key, 0], [key, 60_000], [key, 60_001], [proxyKey('ES', '1', true), 60_002]].map(([k, ms]) => pv.want(k, ms));
    assert.deepEqual(asks, [true, false, true, true]);
  });
  await t.test('a refreshed answer for the same key moves the version, so cached profiles spread again', () => {
    const pv = createProxyVolume();
    pv.want(key, 0);
    pv.take(key, es);
    const v0 = pv.version();
    pv.want(key, 60_001);
    pv.take(key, [{ ...es[0], v: 1500 }, es[1]]);
    assert.notEqual(pv.version(), v0);
    assert.equal(pv.accessor()(spx[0]), 1500);
  });
  await t.test('another key empties the map, and an answer for the old key is dropped', () => {
    const pv = createProxyVolume();
    pv.want(key, 0);
    pv.take(key, es);
    const v0 = pv.version();
    pv.want(proxyKey('ES', '1', true), 1000);
    assert.equal(pv.accessor(), null);
    assert.equal(pv.take(key, es), false);
    assert.equal(pv.accessor(), null);
    assert.notEqual(pv.version(), v0);
  });
});

// Regular-session 5-minute bars of a day from 9:30 with the given volumes, or `n` bars of volume v.
const session = (day, vols) => barsFrom(`${day}T09:30:00-04:00`, 300, vols.map((v) => [1, 1, 1, 1, v]));
const fullDay = (day, v) => session(day, new Array(78).fill(v));
const JULY = ['2025-07-01', '2025-07-02', '2025-07-03', '2025-07-07', '2025-07-08', '2025-07-09', '2025-07-10', '2025-07-11', '2025-07-14', '2025-07-15'];

test('relative volume', async (t) => {
  const cases = [
    {
      name: 'at 10:02 the 9:30 to 10:00 bars against the same bars of earlier sessions, the 10:00 bar as it stands',
      bars: [...fullDay('2025-07-14', 10), ...fullDay('2025-07-15', 30), ...session('2025-07-16', [40, 40, 40, 40, 40, 40, 5])],
      now: '2025-07-16T10:02:00-04:00', want: 245 / 140,
    },
    {
      name: 'in the first minute of the 10:00 bar that bar does not count yet',
      bars: [...fullDay('2025-07-14', 10), ...fullDay('2025-07-15', 30), ...session('2025-07-16', [40, 40, 40, 40, 40, 40, 5])],
      now: '2025-07-16T10:00:30-04:00', want: 240 / 120,
    },
    {
      name: 'after 16:00 the whole latest session against whole sessions',
      bars: [...fullDay('2025-07-15', 10), ...fullDay('2025-07-16', 20)],
      now: '2025-07-16T16:30:00-04:00', want: 2,
    },
    {
      name: 'on a weekend the latest session is read whole',
      bars: [...fullDay('2025-07-17', 10), ...fullDay('2025-07-18', 5)],
      now: '2025-07-19T11:00:00-04:00', want: 0.5,
    },
    {
      name: 'before 9:30 the latest session (yesterday\'s) is read whole',
      bars: [...fullDay('2025-07-15', 10), ...fullDay('2025-07-16', 15)],
      now: '2025-07-17T09:00:00-04:00', want: 1.5,
    },
    {
      name: 'bars outside the session do not count',
      bars: [...barsFrom('2025-07-15T08:00:00-04:00', 300, [[1, 1, 1, 1, 1e6]]), ...fullDay('2025-07-15', 10), ...fullDay('2025-07-16', 10)],
      now: '2025-07-16T16:30:00-04:00', want: 1,
    },
    {
      name: 'earlier sessions without volume do not pull the baseline down',
      bars: [...fullDay('2025-07-14', 0), ...fullDay('2025-07-15', 10), ...fullDay('2025-07-16', 10)],
      now: '2025-07-16T16:30:00-04:00', want: 1,
    },
    {
      name: 'only the ten most recent earlier sessions count',
      bars: [...fullDay('2025-06-30', 1000), ...JULY.flatMap((d) => fullDay(d, 10)), ...fullDay('2025-07-16', 20)],
      now: '2025-07-16T16:30:00-04:00', want: 2,
    },
    {
      name: 'a session without volume in the ten is left out, not replaced by an older one',
      bars: [...fullDay('2025-06-30', 1000), ...JULY.map((d, k) => fullDay(d, k ? 10 : 0)).flat(), ...fullDay('2025-07-16', 20)],
      now: '2025-07-16T16:30:00-04:00', want: 2,
    },
    { name: 'without earlier volume there is none', bars: [...fullDay('2025-07-15', 0), ...fullDay('2025-07-16', 10)], now: '2025-07-16T16:30:00-04:00', want: null },
    { name: 'one session alone has none', bars: fullDay('2025-07-16', 10), now: '2025-07-16T16:30:00-04:00', want: null },
    { name: 'no bars, none', bars: [], now: '2025-07-16T16:30:00-04:00', want: null },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const got = relativeVolume(c.bars, at(c.now));
      if (c.want === null) assert.equal(got, null);
      else assert.ok(Math.abs(got - c.want) < 1e-12, `${got} should be ${c.want}`);
    });
  }
});

test('the RVOL cache asks at most every three minutes, one request at a time', () => {
  const cache = createRvolCache();
  const bars = [...fullDay('2025-07-15', 10), ...fullDay('2025-07-16', 20)];
  const T = at('2025-07-16T17:00:00-04:00') * 1000;
  assert.deepEqual(cache.read('ES', T), { v: null, request: true });
  assert.deepEqual(cache.read('ES', T + 10), { v: null, request: false }, 'under way');
  cache.settle('ES', bars, T + 1000);
  assert.deepEqual(cache.read('ES', T + 181_000), { v: 2, request: false });
  assert.deepEqual(cache.read('ES', T + 181_001), { v: 2, request: true });
  cache.settle('ES', null, T + 182_000);
  assert.deepEqual(cache.read('ES', T + 182_001), { v: 2, request: false }, 'a failure keeps the value');
  assert.equal(cache.read('NQ', T).request, true, 'symbols are apart');
});

test('how many of the eight stocks are up', async (t) => {
  const NOW = at('2025-07-16T11:00:00-04:00');
  const daily = (closes, lastDay = '2025-07-16') => closes.map((c, k) => ({ t: at(`${lastDay}T00:00:00-04:00`) - (closes.length - 1 - k) * 86400, o: c, h: c, l: c, c, v: 1 }));
  // Every stock closed at 100 yesterday; prices are given per stock in list order.
  function breadthWith(prices, dailyFor = () => daily([100, 101])) {
    const b = createBreadth();
    for (const s of BREADTH_STOCKS) b.takeDaily(s, dailyFor(s), NOW);
    prices.forEach((p, k) => p !== undefined && b.onTick({ symbol: BREADTH_STOCKS[k], t: NOW * 1000, price: p, size: 0, side: 0 }));
    return b;
  }
  const cases = [
    { name: 'six of eight above the previous close', b: () => breadthWith([101, 101, 101, 101, 101, 101, 99, 99]), want: 6 },
    { name: 'a stock at exactly its previous close is not up', b: () => breadthWith([100, 101, 101, 99, 99, 99, 99, 99]), want: 2 },
    { name: 'before any tick, today\'s daily close stands in for the price', b: () => breadthWith([]), want: 8 },
    { name: 'a stock whose daily bars never came keeps the count absent', b: () => breadthWith([101, 101], (s) => (s === 'TSLA' ? [] : daily([100, 101]))), want: null },
    { name: 'a stock with only today\'s daily bar has no previous close', b: () => breadthWith([], (s) => (s === 'AAPL' ? daily([101]) : daily([100, 101]))), want: null },
    { name: 'a previous close of 0 counts as none', b: () => breadthWith([], (s) => (s === 'AAPL' ? daily([0, 101]) : daily([100, 101]))), want: null },
    { name: 'without a bar of today the newest close is the previous close', b: () => breadthWith([101, 99, 99, 99, 99, 99, 99, 99], () => daily([90, 100], '2025-07-15')), want: 1 },
  ];
  for (const c of cases) await t.test(c.name, () => assert.equal(c.b().count(), c.want));
  await t.test('ticks of other symbols change nothing', () => {
    const b = breadthWith([]);
    b.onTick({ symbol: 'ES', price: 1, t: 0, size: 0, side: 0 });
    assert.equal(b.count(), 8);
  });
});

test('the volume read and its label', async (t) => {
  const label = (rv, up) => volumeReadRuns(volumeRead(rv, up)).map((r) => `${r.text}[${r.color}${r.tag ? ' tag' : ''}]`).join('');
  const cases = [
    { rv: 1.5, up: 6, word: 'Bullish', label: 'RVOL [muted]1.5[text]  ·  [muted]6/8 up[up]  ·  [muted]Bullish[up]' },
    { rv: 1.6, up: 3, word: 'Bearish', label: 'RVOL [muted]1.6[text]  ·  [muted]3/8 up[down]  ·  [muted]Bearish[down]' },
    { rv: 1.49, up: 8, word: 'Usual', label: 'RVOL [muted]1.5[text]  ·  [muted]8/8 up[up]  ·  [muted]Usual[muted]' },
    { rv: 3, up: 5, word: 'Usual', label: 'RVOL 3.0 unusual[#111317 tag]  ·  [muted]5/8 up[text]  ·  [muted]Usual[muted]' },
    { rv: 1.97, up: 4, word: 'Usual', label: 'RVOL [muted]2.0[text]  ·  [muted]4/8 up[text]  ·  [muted]Usual[muted]' },
    { rv: null, up: 7, word: null, label: 'RVOL [muted]…[text]  ·  [muted]7/8 up[up]' },
    { rv: 2.5, up: null, word: null, label: 'RVOL 2.5 unusual[#111317 tag]  ·  [muted]…/8 up[muted]' },
  ];
  for (const c of cases) {
    await t.test(`RVOL ${c.rv} with ${c.up} up`, () => {
      assert.equal(volumeRead(c.rv, c.up).word, c.word);
      assert.equal(label(c.rv, c.up), c.label);
    });
  }
});
