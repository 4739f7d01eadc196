import { test } from 'node:test';
import assert from 'node:assert/strict';
import { barStart, isRegular, nyMinute, nyOffset } from '../../src/core/ny-time.js';
import { tfSeconds } from '../../src/core/timeframes.js';
import {
  PREVIEW_BASE, previewBase, previewHash, previewOpen, previewPrice, previewPricer, previewSeed,
} from '../../src/preview/preview-price.js';
import {
  directNy, directPrices, previewBars, previewFills, previewHistory, previewLevels, previewTick,
} from '../../src/preview/preview-data.js';

const at = (iso) => Date.parse(iso) / 1000;
const onTick = (v, k) => Math.abs(v / k - Math.round(v / k)) < 1e-6;

test('seeds, base prices and the hash', () => {
  assert.equal(previewSeed('a'), 0xe40c292c, 'FNV-1a of "a"');
  for (const s of ['ES', 'MES', 'SPY']) assert.equal(previewSeed(s), previewSeed('SPX'));
  for (const s of ['NQ', 'QQQ']) assert.equal(previewSeed(s), previewSeed('NDX'));
  for (const s of ['YM', 'DJIA', 'INDU', 'DOW']) assert.equal(previewSeed(s), previewSeed('DJI'));
  assert.notEqual(previewSeed('MNQ'), previewSeed('NDX'));
  for (const [s, base] of Object.entries(PREVIEW_BASE)) assert.equal(previewBase(s), base);
  for (const s of ['AAPL', 'TSLA', 'X', 'BRK.B', 'ZZZZZZZZZZ']) {
    const base = previewBase(s);
    assert.ok(Number.isInteger(base) && base >= 50 && base <= 449, `${s} ${base}`);
    assert.equal(base, 50 + (previewSeed(s) % 400));
  }
  // Inputs past 32 bits are reduced to their low 32 bits.
  assert.equal(previewHash(5, 2 ** 32 + 7), previewHash(5, 7));
  for (let i = 0; i < 1000; i++) {
    const h = previewHash(i * 7919, i * 104729);
    assert.ok(h >= -1 && h <= 1);
  }
});

test('prices are deterministic and a seed group moves together', () => {
  const t = at('2025-07-16T10:07:30.25-04:00');
  assert.equal(previewPrice('NVDA', t), previewPrice('NVDA', t));
  assert.equal(previewPrice('AAPL', t), previewPrice('AAPL', t));
  // The group shares the slow terms; only the two fast ones (at most 0.00033 a symbol) differ.
  for (let k = 0; k < 50; k++) {
    const s = t + k * 3607;
    const es = previewPrice('ES', s) / previewBase('ES');
    const spx = previewPrice('SPX', s) / previewBase('SPX');
    assert.ok(Math.abs(es - spx) <= 0.00066 + 1e-12);
  }
  const swing = Math.abs(previewPrice('SPX', t) / 7700 - 1);
  assert.ok(swing < 0.0676, 'within the sum of the amplitudes');
});

test('trading hours', async (t) => {
  const cases = [
    ['future on Saturday', 'ES', '2025-07-19T12:00:00-04:00', true, false],
    ['future Sunday 17:59', 'ES', '2025-07-20T17:59:00-04:00', true, false],
    ['future Sunday 18:00', 'ES', '2025-07-20T18:00:00-04:00', true, true],
    ['future Friday 16:59', 'NQ', '2025-07-18T16:59:00-04:00', false, true],
    ['future Friday 17:00', 'NQ', '2025-07-18T17:00:00-04:00', false, false],
    ['future in the daily break', 'CL', '2025-07-16T17:30:00-04:00', true, false],
    ['future after the break', 'CL', '2025-07-16T18:00:00-04:00', true, true],
    ['future at night', 'GC', '2025-07-16T03:00:00-04:00', false, true],
    ['index at 9:29', 'SPX', '2025-07-16T09:29:00-04:00', true, false],
    ['index at 9:30', 'SPX', '2025-07-16T09:30:00-04:00', true, true],
    ['index at 16:00', 'SPX', '2025-07-16T16:00:00-04:00', true, false],
    ['index ignores ext', 'VIX', '2025-07-16T08:00:00-04:00', true, false],
    ['index on Saturday', 'SPX', '2025-07-19T10:00:00-04:00', true, false],
    ['stock at 8:00 without ext', 'SPY', '2025-07-16T08:00:00-04:00', false, false],
    ['stock at 3:59 with ext', 'SPY', '2025-07-16T03:59:00-04:00', true, false],
    ['stock at 4:00 with ext', 'SPY', '2025-07-16T04:00:00-04:00', true, true],
    ['stock at 19:59 with ext', 'AAPL', '2025-07-16T19:59:00-04:00', true, true],
    ['stock at 20:00 with ext', 'AAPL', '2025-07-16T20:00:00-04:00', true, false],
    ['stock on Sunday', 'AAPL', '2025-07-20T10:00:00-04:00', true, false],
    // The weekday is read four hours behind UTC: in summer New York's own midnight.
    ['future just after midnight into Saturday', 'ES', '2025-07-19T00:30:00-04:00', true, false],
    ['future just after midnight into Monday', 'ES', '2025-07-21T00:30:00-04:00', true, true],
  ];
  for (const [name, sym, iso, ext, open] of cases) {
    await t.test(name, () => assert.equal(previewOpen(sym, at(iso), ext), open));
  }
  await t.test('every index keeps to the regular session and every future trades at night', () => {
    const early = at('2025-07-16T08:00:00-04:00');
    const night = at('2025-07-16T03:00:00-04:00');
    for (const sym of ['SPX', 'NDX', 'RUT', 'VIX', 'DJI', 'DJIA', 'INDU', 'DOW']) assert.equal(previewOpen(sym, early, true), false, sym);
    for (const sym of ['ES', 'MES', 'NQ', 'MNQ', 'YM', 'RTY', 'CL', 'GC']) assert.equal(previewOpen(sym, night, false), true, sym);
    assert.equal(previewOpen('AAPL', early, true), true, 'a stock with ext at 8:00');
  });
});

test('bars', async (t) => {
  const now = at('2025-07-16T14:00:00-04:00');

  await t.test('an unknown timeframe gives no bars', () => {
    assert.deepEqual(previewBars('ES', '3', true, now), []);
    assert.deepEqual(previewBars('ES', '', true, now), []);
  });

  await t.test('hour bars start on whole New York hours; a stock opens its first hour at 9:00', () => {
    const bars = previewBars('SPY', '60', false, now);
    assert.ok(bars.length > 1700);
    for (let i = 0; i < bars.length; i++) {
      assert.equal((bars[i].t + nyOffset(bars[i].t)) % 3600, 0);
      if (i) assert.ok(bars[i].t > bars[i - 1].t);
    }
    const today = bars.filter((b) => b.t >= at('2025-07-16T00:00:00-04:00'));
    assert.deepEqual(today.map((b) => nyMinute(b.t) / 60), [9, 10, 11, 12, 13]);
    assert.equal(today[0].o, Math.round(previewPrice('SPY', at('2025-07-16T09:30:00-04:00')) / 0.01) * 0.01);
    const last = bars.at(-1);
    assert.equal(last.c, Math.round(previewPrice('SPY', now) / 0.01) * 0.01, 'the last bar closes at the price of now');
  });

  await t.test('the forming bar closes at the price of now, also between two samples', () => {
    const later = now + 25;
    for (const tf of ['1', '5', 'D']) {
      assert.equal(previewBars('SPY', tf, false, later).at(-1).c, Math.round(previewPrice('SPY', later) / 0.01) * 0.01, tf);
    }
  });

  await t.test('prices sit on the tick: quarters above 1,000, cents below', () => {
    for (const [sym, k] of [['ES', 0.25], ['SPY', 0.01]]) {
      for (const b of previewBars(sym, '5', true, now)) {
        for (const v of [b.o, b.h, b.l, b.c]) assert.ok(onTick(v, k), `${sym} ${v}`);
        assert.ok(b.l <= Math.min(b.o, b.c) && b.h >= Math.max(b.o, b.c));
        assert.ok(Number.isInteger(b.v) && b.v > 0);
      }
    }
  });

  await t.test('volume of a minute sample follows the session curve', () => {
    const open = at('2025-07-16T09:30:00-04:00');
    const bar = previewBars('SPY', '1', false, now).find((b) => b.t === open);
    const prices = [previewPrice('SPY', open), previewPrice('SPY', open + 60), previewPrice('SPY', open + 30)];
    const range = Math.max(...prices) - Math.min(...prices);
    assert.equal(bar.v, Math.round((1 + range / 768 * 4000) * 2.0 * 100));
    const minutes = previewBars('SPY', '1', false, now).filter((b) => b.t >= open && b.t < open + 300);
    assert.equal(previewBars('SPY', '5', false, now).find((b) => b.t === open).v, minutes.reduce((sum, b) => sum + b.v, 0),
      'a longer bar holds the volume of all its samples');
  });

  await t.test('spans of the seconds timeframes', () => {
    assert.equal(previewBars('ES', '1s', true, now).length, 1800);
    assert.equal(previewBars('ES', '15s', true, now).length, 960);
    assert.equal(previewBars('ES', '15s', true, now)[0].t, now - 4 * 3600);
  });

  await t.test('spans of the minute, hour, day and week timeframes', () => {
    // A future's first bar: in the bar of the span's start, or at the first open after it (at most
    // a weekend later).
    const DAY = 86400;
    for (const [tf, days] of [['1', 10], ['2', 20], ['5', 60], ['15', 182], ['60', 365], ['D', 1095], ['W', 1095]]) {
      const from = now - days * DAY;
      const first = previewBars('ES', tf, true, now)[0].t;
      assert.ok(first >= barStart(from, tfSeconds(tf)) && first < from + 2 * DAY, `${tf}: ${new Date(first * 1000).toISOString()}`);
    }
  });

  await t.test('daily bars at New York midnight, weekly bars on Monday', () => {
    for (const b of previewBars('SPX', 'D', true, now)) assert.equal(barStart(b.t, 86400), b.t);
    assert.deepEqual(previewBars('SPY', 'D', true, now), previewBars('SPY', 'D', false, now),
      'a stock\'s daily bars hold its regular session whether or not ext is on');
    const weeks = previewBars('SPX', 'W', true, now);
    assert.ok(weeks.length >= 156 && weeks.length <= 158);
    for (const b of weeks) {
      assert.equal(nyMinute(b.t), 0);
      assert.equal(new Date((b.t + nyOffset(b.t)) * 1000).getUTCDay(), 1);
    }
  });
});

test('the fast New York walk gives the same bars as asking every minute', async (t) => {
  const cases = [
    ['5 minutes over the spring change', 'ES', '5', true, '2025-03-20T11:00:00-04:00'],
    ['5 minutes over the fall change', 'ES', '5', true, '2025-11-20T11:00:00-05:00'],
    ['minutes of a stock with ext', 'AAPL', '1', true, '2025-03-12T19:00:00-04:00'],
    ['days of a future', 'ES', 'D', true, '2025-07-16T14:00:00-04:00'],
    ['weeks of a future', 'NQ', 'W', true, '2025-03-10T02:00:00-04:00'],
  ];
  for (const [name, sym, tf, ext, iso] of cases) {
    await t.test(name, () => {
      const now = at(iso);
      assert.deepEqual(previewBars(sym, tf, ext, now), previewBars(sym, tf, ext, now, directNy()));
    });
  }
});

test('the pricer that keeps its hashes gives previewPrice\'s prices, in any order', () => {
  for (const sym of ['ES', 'SPX', 'AAPL']) {
    const price = previewPricer(sym);
    let t = at('2025-07-16T09:30:00-04:00');
    // Forward by a minute and a half, back by half a minute, and now and then far away.
    for (let k = 0; k < 20000; k++) {
      t += k % 3 === 2 ? -30 : 90;
      if (k % 997 === 0) t += (k % 2 ? 1 : -1) * 86400 * 40 + 0.37;
      assert.equal(price(t), previewPrice(sym, t), `${sym} at ${t}`);
    }
  }
});

test('history is made up once a second and answered as a list of its own', async (t) => {
  const cases = [
    ['hour bars of a future', 'ES', '60', true, '2025-07-16T10:40:00-04:00'],
    ['minutes of a stock without ext', 'SPY', '1', false, '2025-03-10T12:00:00-04:00'],
    ['seconds of an index', 'SPX', '1s', true, '2025-07-16T10:40:00-04:00'],
  ];
  for (const [name, sym, tf, ext, iso] of cases) {
    await t.test(name, () => {
      const now = at(iso);
      const first = previewHistory(sym, tf, ext, now);
      assert.deepEqual(first, previewBars(sym, tf, ext, now, directNy(), directPrices(sym)));
      first.at(-1).c += 100;
      const second = previewHistory(sym, tf, ext, now);
      assert.notEqual(second.at(-1).c, first.at(-1).c, 'a chart that changes its bars changes no one else\'s');
      assert.deepEqual(second, previewBars(sym, tf, ext, now));
      assert.deepEqual(previewHistory(sym, tf, !ext, now), previewBars(sym, tf, !ext, now), 'the other ext in the same second');
    });
  }
});

test('key levels', async (t) => {
  await t.test('a future before 9:30 has an overnight range but no session levels', () => {
    const lv = previewLevels('ES', at('2025-07-16T08:00:00-04:00'));
    for (const k of ['open', 'hod', 'lod', 'em', 'orh', 'orl']) assert.equal(lv[k], null, k);
    assert.ok(lv.onh > lv.onl);
    const night = previewBars('ES', '1', true, at('2025-07-16T08:00:00-04:00'))
      .filter((b) => b.t > at('2025-07-15T16:00:00-04:00') && !isRegular(b.t));
    assert.equal(lv.onh, Math.max(...night.map((b) => b.h)));
    assert.equal(lv.on_source, null);
  });

  await t.test('the opening range needs 15 minutes of session', () => {
    const early = previewLevels('SPX', at('2025-07-16T09:40:00-04:00'));
    assert.equal(early.orh, null);
    assert.equal(previewLevels('SPX', at('2025-07-16T09:43:30-04:00')).orh, null, '14 minutes of session');
    assert.notEqual(previewLevels('SPX', at('2025-07-16T09:44:30-04:00')).orh, null, '15 minutes of session');
    assert.equal(early.open, previewBars('SPX', '1', true, at('2025-07-16T09:40:00-04:00'))
      .find((b) => b.t === at('2025-07-16T09:30:00-04:00')).o);
    assert.equal(early.em, 38.5);
    assert.equal(early.on_source, 'ES');
    const later = previewLevels('SPX', at('2025-07-16T11:00:00-04:00'));
    const first15 = previewBars('SPX', '1', true, at('2025-07-16T11:00:00-04:00'))
      .filter((b) => b.t >= at('2025-07-16T09:30:00-04:00') && b.t < at('2025-07-16T09:45:00-04:00'));
    assert.deepEqual([later.orh, later.orl], [Math.max(...first15.map((b) => b.h)), Math.min(...first15.map((b) => b.l))]);
    assert.ok(later.orh >= later.orl);
    assert.ok(later.hod >= later.orh && later.lod <= later.orl);
  });

  await t.test('previous day and week come from the daily bars', () => {
    // Several days and symbols, so that the week's five days are told from their neighbours.
    for (const [sym, iso] of [['NVDA', '2025-07-16T11:00:00-04:00'], ['NVDA', '2025-03-05T11:00:00-05:00'], ['SPY', '2025-07-16T11:00:00-04:00']]) {
      const now = at(iso);
      const days = previewBars(sym, 'D', false, now);
      const lv = previewLevels(sym, now);
      const prev = days.at(-2);
      assert.deepEqual([lv.pdh, lv.pdl, lv.pc], [prev.h, prev.l, prev.c]);
      const week = days.slice(-10, -5);
      assert.deepEqual([lv.pwh, lv.pwl], [Math.max(...week.map((b) => b.h)), Math.min(...week.map((b) => b.l))], `${sym} ${iso}`);
    }
    const lv = previewLevels('NVDA', at('2025-07-16T11:00:00-04:00'));
    assert.deepEqual(Object.keys(lv), ['pdh', 'pdl', 'pc', 'onh', 'onl', 'orh', 'orl', 'open', 'hod', 'lod', 'pwh', 'pwl', 'em', 'on_source']);
  });

  await t.test('an index without overnight bars takes the range from the close', () => {
    const lv = previewLevels('NDX', at('2025-07-16T09:00:00-04:00'));
    assert.equal(lv.onh, lv.pc + 26800 * 0.002);
    assert.equal(lv.onl, lv.pc - 26800 * 0.003);
  });
});

test('fills', async (t) => {
  const cases = [
    ['SPX at 10:40', 'SPX', '2025-07-16T10:40:00-04:00', ['10:32']],
    ['SPX at 10:32 sharp', 'SPX', '2025-07-16T10:32:00-04:00', []],
    ['SPX after 11:07', 'SPX', '2025-07-16T11:07:01-04:00', ['10:32', '11:07']],
    ['SPX at dawn', 'SPX', '2025-07-16T06:00:00-04:00', []],
    ['ES', 'ES', '2025-07-16T15:00:00-04:00', []],
  ];
  for (const [name, sym, iso, times] of cases) {
    await t.test(name, () => {
      const fills = previewFills(sym, at(iso));
      assert.deepEqual(fills.map((f) => `${Math.floor(nyMinute(f.t) / 60)}:${String(nyMinute(f.t) % 60).padStart(2, '0')}`), times);
    });
  }
  assert.deepEqual(previewFills('SPX', at('2025-07-16T12:00:00-04:00')), [
    { t: at('2025-07-16T10:32:00-04:00'), buy: true, qty: 2, price: 12.4, what: 'SPX 7705C' },
    { t: at('2025-07-16T11:07:00-04:00'), buy: false, qty: 2, price: 18.1, what: 'SPX 7705C' },
  ]);
});

test('ticks', () => {
  const start = Date.parse('2025-07-16T14:00:00Z');
  const sizes = new Set();
  for (let k = 0; k < 4000; k++) {
    const now = start + k * 250;
    const tick = previewTick('ES', now);
    assert.deepEqual(tick, previewTick('ES', now));
    assert.deepEqual(Object.keys(tick), ['symbol', 't', 'price', 'size', 'side']);
    assert.equal(tick.t, now);
    assert.equal(tick.side, 0);
    assert.equal(tick.price, previewPrice('ES', now / 1000));
    assert.ok((tick.size >= 1 && tick.size <= 10) || (tick.size >= 50 && tick.size <= 250), String(tick.size));
    sizes.add(tick.size > 10 ? 'big' : 'small');
  }
  assert.deepEqual([...sizes].sort(), ['big', 'small']);
});
