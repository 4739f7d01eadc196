import { test } from 'node:test';
import assert from 'node:assert/strict';
import { bubblePlace, bubbleRadius, bubbleTip, bubblesToDraw } from '../../src/analysis/big-trades.js';
import { at, barsFrom } from './support/bars.js';

const T0 = at('2025-07-16T10:00:00-04:00');
const rec = (dt, s, extra = {}) => ({ t: T0 + dt, p: 6300.25, s, side: 1, ...extra });

test('which big trades a chart shows', async (t) => {
  const cases = [
    {
      name: 'from the first visible bar\'s start up to, not including, the end of the last visible bar',
      list: [rec(-0.001, 90), rec(0, 60), rec(599.999, 70), rec(600, 80)],
      from: T0, last: T0 + 300, want: [70, 60],
    },
    {
      name: 'largest first, equal sizes in the order they qualified',
      list: [rec(1, 50, { p: 1 }), rec(2, 80), rec(3, 50, { p: 2 }), rec(4, 50, { p: 3 })],
      from: T0, last: T0, want: [80, 50, 50, 50], prices: [6300.25, 1, 2, 3],
    },
    {
      name: 'at most twenty, the largest ones',
      list: Array.from({ length: 30 }, (_, k) => rec(k, 100 + k)),
      from: T0, last: T0, want: Array.from({ length: 20 }, (_, k) => 129 - k),
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const shown = bubblesToDraw(c.list, c.from, c.last, 300);
      assert.deepEqual(shown.map((r) => r.s), c.want);
      if (c.prices) assert.deepEqual(shown.map((r) => r.p), c.prices);
    });
  }
});

test('where a bubble sits', async (t) => {
  // SPX 5-minute bars 10:00 and 10:05, the second one ranging 6290 to 6295.
  const bars = barsFrom('2025-07-16T10:00:00-04:00', 300, [[6288, 6289, 6287, 6288, 0], [6291, 6295, 6290, 6292, 0]]);
  const cases = [
    { name: 'on the future\'s own chart at its own price', r: rec(400, 60), sym: 'ES', want: { k: 1, price: 6300.25 } },
    { name: 'on an index chart at the index price noted when it qualified', r: rec(400, 60, { q: { SPX: 6293.5 } }), sym: 'SPX', want: { k: 1, price: 6293.5 } },
    { name: 'held inside the candle', r: rec(400, 60, { q: { SPX: 6299 } }), sym: 'SPX', want: { k: 1, price: 6295 } },
    { name: 'at the close without a price of this index', r: rec(10, 60, { q: { NDX: 23000 } }), sym: 'SPX', want: { k: 0, price: 6288 } },
    { name: 'a trade at the very start of a candle on that candle', r: rec(300, 60), sym: 'ES', want: { k: 1, price: 6300.25 } },
    { name: 'nowhere before the first bar', r: rec(-1, 60), sym: 'ES', want: null },
  ];
  for (const c of cases) {
    await t.test(c.name, () => assert.deepEqual(bubblePlace(c.r, bars, c.sym, 'ES'), c.want));
  }
});

test('bubble radius', async (t) => {
  const cases = [
    { name: 'the largest at full size grows with the slot', size: 100, slot: 5, want: 8.5 },
    { name: 'full size stops at 14 px', size: 100, slot: 40, want: 14 },
    { name: 'by the square root of the size', size: 25, slot: 40, want: 7 },
    { name: 'never under 3 px', size: 1, slot: 5, want: 3 },
  ];
  for (const c of cases) await t.test(c.name, () => assert.equal(bubbleRadius(c.size, 100, c.slot), c.want));
});

test('bubble tooltip', async (t) => {
  const r = { t: T0 + 127.4, p: 6301.5, s: 1250, side: -1 };
  await t.test('on the future\'s chart', () => assert.equal(bubbleTip(r, 'ES', 'ES'), 'Sell 1,250 @ 6301.50 \u00b7 10:02:07'));
  await t.test('on an index chart it names the future', () => assert.equal(bubbleTip({ ...r, side: 1 }, 'SPX', 'ES'), 'Buy 1,250 ES @ 6301.50 \u00b7 10:02:07'));
});
