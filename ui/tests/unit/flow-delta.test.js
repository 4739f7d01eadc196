import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createDeltaEngine, deltaText } from '../../src/analysis/flow-delta.js';
import { createTradeFlow } from '../../src/analysis/trade-flow.js';
import { at, barsFrom, seededRandom } from './support/bars.js';

// Trades are [New York time of 16 or 17 July 2025, price, size, side].
const tradeAt = (iso, price, size, side = 0, symbol = 'ES') => ({ symbol, t: at(iso) * 1000, price, size, side });

function flowOf(trades, options) {
  const flow = createTradeFlow(options);
  for (const tr of trades) flow.onTick(tr);
  return flow;
}

const perBar = (flow, bars, tfS, flowSym = 'ES') => {
  const { delta, cvd } = createDeltaEngine(flow).update(bars, { version: 0, flowSym, tfS });
  return { delta: [...delta], cvd: [...cvd] };
};

test('delta and CVD of 5-minute bars', async (t) => {
  // Pre-market 9:20 and 9:25, the session from 9:30, and the next day's pre-market.
  const bars = [
    ...barsFrom('2025-07-16T09:20:00-04:00', 300, [1, 1, 1, 1, 1, 1]),
    ...barsFrom('2025-07-17T08:00:00-04:00', 300, [1, 1]),
  ];
  const cases = [
    {
      name: 'sides +1, −1 and 0 (tick rule) add up per bar; a bar without trades has no delta and carries the CVD',
      trades: [
        tradeAt('2025-07-16T09:21:00-04:00', 100, 5, 1),
        tradeAt('2025-07-16T09:22:00-04:00', 99.75, 2, -1),
        tradeAt('2025-07-16T09:24:59-04:00', 100, 4),        // up-tick: a buy
        tradeAt('2025-07-16T09:31:00-04:00', 100, 3),        // unchanged: the last side, a buy
        tradeAt('2025-07-16T09:32:00-04:00', 99.5, 10),      // down-tick: a sell
        tradeAt('2025-07-16T09:41:00-04:00', 99.5, 6, 1),
      ],
      delta: [7, NaN, -7, NaN, 6, NaN, NaN, NaN],
      cvd: [7, 7, -7, -7, -1, -1, NaN, NaN],
    },
    {
      name: 'the CVD is absent in a segment until its first bar with trades, and a cancelling bar keeps it',
      trades: [
        tradeAt('2025-07-16T09:36:00-04:00', 100, 5, 1),
        tradeAt('2025-07-16T09:37:00-04:00', 100, 5, -1),
        tradeAt('2025-07-16T09:40:00-04:00', 100, 2, 1),
      ],
      delta: [NaN, NaN, NaN, 0, 2, NaN, NaN, NaN],
      cvd: [NaN, NaN, NaN, 0, 2, 2, NaN, NaN],
    },
    {
      name: 'a new date starts a new segment (and the store holds only the newest day)',
      trades: [
        tradeAt('2025-07-16T09:31:00-04:00', 100, 5, 1),
        tradeAt('2025-07-17T08:06:00-04:00', 100, 3, -1),
      ],
      delta: [NaN, NaN, NaN, NaN, NaN, NaN, NaN, -3],
      cvd: [NaN, NaN, NaN, NaN, NaN, NaN, NaN, -3],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => assert.deepEqual(perBar(flowOf(c.trades), bars, 300), { delta: c.delta, cvd: c.cvd }));
  }
});

test('a bar whose next bar starts within the timeframe holds the trades up to that start', () => {
  // The broker's regular-hours hour bars: 9:30, 10:00, 11:00. The first holds half an hour.
  const bars = [at('2025-07-16T09:30:00-04:00'), at('2025-07-16T10:00:00-04:00'), at('2025-07-16T11:00:00-04:00')]
    .map((t) => ({ t, o: 1, h: 1, l: 1, c: 1, v: 1 }));
  const flow = flowOf([
    tradeAt('2025-07-16T09:45:00-04:00', 100, 5, 1),
    tradeAt('2025-07-16T10:15:00-04:00', 100, 3, -1),
    tradeAt('2025-07-16T11:10:00-04:00', 100, 2, 1),
  ]);
  assert.deepEqual(perBar(flow, bars, 3600), { delta: [5, -3, 2], cvd: [5, 2, 4] });
  // Brought up to date bar by bar, as live bars open, it gives the same.
  const engine = createDeltaEngine(flow);
  const live = [];
  for (const bar of bars) {
    live.push(bar);
    engine.update(live, { version: 0, flowSym: 'ES', tfS: 3600 });
  }
  assert.deepEqual([...engine.update(live, { version: 0, flowSym: 'ES', tfS: 3600 }).delta], [5, -3, 2]);
});

test('an index chart reads its future\'s flow', () => {
  const bars = barsFrom('2025-07-16T10:00:00-04:00', 60, [6300, 6301]);
  const flow = flowOf([tradeAt('2025-07-16T10:01:30-04:00', 6310, 8, -1), tradeAt('2025-07-16T10:01:31-04:00', 6300, 0, 0, 'SPX')]);
  assert.deepEqual(perBar(flow, bars, 60), { delta: [NaN, -8], cvd: [NaN, -8] });
});

test('after a reload the minute delta is back but the seconds are not', () => {
  const items = new Map();
  const storage = { read: (n) => items.get(n) ?? null, write: (n, s) => items.set(n, s) };
  flowOf([tradeAt('2025-07-16T10:00:20-04:00', 6300, 4, 1)], { storage }).save();
  const reopened = createTradeFlow({ storage });
  assert.deepEqual(perBar(reopened, barsFrom('2025-07-16T10:00:00-04:00', 60, [1]), 60).delta, [4]);
  assert.deepEqual(perBar(reopened, barsFrom('2025-07-16T10:00:15-04:00', 15, [1]), 15).delta, [NaN]);
});

// A live chart of ES bars built from the same trades the flow takes: trades mostly move forward
// by a few seconds, now and then across a gap (overnight, into 9:30), now and then arrive late
// for an older bar of the day, and rarely an older bar is edited (a new version).
function walkTrades({ seed, steps, tfS, visit }) {
  const rand = seededRandom(seed);
  const flow = createTradeFlow();
  const bars = [];
  let version = 0;
  let t = at('2025-07-15T09:10:00-04:00');
  let price = 6300;
  for (let k = 0; k < steps; k++) {
    const r = rand();
    if (r < 0.01) t += 9 * 3600 + Math.floor(rand() * 3600);
    else t += Math.floor(rand() * tfS * 0.7);
    price += Math.round((rand() - 0.5) * 4) / 4;
    const late = r > 0.97 && bars.length > 3;
    const tt = late ? bars[bars.length - 1 - Math.floor(rand() * 3)].t : t;
    const side = [1, -1, 0][Math.floor(rand() * 3)];
    flow.onTick({ symbol: 'ES', t: tt * 1000 + Math.floor(rand() * 1000), price, size: 1 + Math.floor(rand() * 20), side });
    if (!late) {
      const start = t - (t % tfS);
      const last = bars[bars.length - 1];
      if (last && last.t === start) last.c = price;
      else bars.push({ t: start, o: price, h: price, l: price, c: price, v: 1 });
    }
    if (rand() < 0.003) version++;
    visit(flow, bars, version);
  }
}

test('updating from the newest bar and the newest trades equals working delta and CVD out afresh', async (t) => {
  for (const tfS of [60, 15]) {
    await t.test(`${tfS}-second bars`, () => {
      let engine = null;
      walkTrades({
        seed: 7 + tfS, steps: 4000, tfS,
        visit(flow, bars, version) {
          engine ??= createDeltaEngine(flow);
          const live = engine.update(bars, { version, flowSym: 'ES', tfS });
          assert.deepEqual({ delta: [...live.delta], cvd: [...live.cvd] }, perBar(flow, bars, tfS));
        },
      });
    });
  }
});

test('delta as the readout writes it', async (t) => {
  const cases = [
    [9999, '+9999'], [10000, '+10.0K'], [-2_500_000, '\u22122.5M'], [0, '+0'], [-1500, '\u22121500'], [12_345, '+12.3K'],
  ];
  for (const [value, want] of cases) await t.test(`${value} is ${want}`, () => assert.equal(deltaText(value), want));
});
