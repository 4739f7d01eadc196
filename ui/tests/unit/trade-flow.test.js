import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createTradeFlow, NOTICE_DELAY_MS } from '../../src/analysis/trade-flow.js';
import { at } from './support/bars.js';

// Wednesday 16 July 2025, daylight time. Ticks are [symbol, ms after 10:00:00, price, size, side].
const T0 = at('2025-07-16T10:00:00-04:00');
const tick = ([symbol, dtMs, price, size, side = 0]) => ({ symbol, t: T0 * 1000 + dtMs, price, size, side });

function flowWith(rows, options) {
  const flow = createTradeFlow(options);
  for (const row of rows) flow.onTick(tick(row));
  return flow;
}

// A storage of texts in a Map; write throws when `full`.
function memoryStorage(initial = {}) {
  const items = new Map(Object.entries(initial));
  return {
    items,
    full: false,
    read: (name) => items.get(name) ?? null,
    write(name, text) {
      if (this.full) throw Object.assign(new Error('full'), { name: 'QuotaExceededError' });
      items.set(name, text);
    },
  };
}

test('the side of a trade and the delta it adds', async (t) => {
  const cases = [
    { name: 'the first trade without a side counts as a buy', rows: [['ES', 0, 100, 5]], want: 5 },
    { name: 'a trade without side at the previous price takes the previous trade\'s side',
      rows: [['ES', 0, 100, 5, -1], ['ES', 100, 100, 3]], want: -8 },
    { name: 'without a side, a higher price is a buy and a lower one a sell',
      rows: [['ES', 0, 100, 5, -1], ['ES', 100, 100.25, 3], ['ES', 200, 100, 2]], want: -5 + 3 - 2 },
    { name: 'the back end\'s side wins over the tick rule',
      rows: [['ES', 0, 100, 5], ['ES', 100, 101, 4, -1]], want: 1 },
    { name: 'a price without a trade moves the last price but adds nothing',
      rows: [['ES', 0, 100, 5], ['ES', 100, 99, 0], ['ES', 200, 99, 2]], want: 7 },
    { name: 'a price without a trade as the first tick still makes the next equal trade a buy',
      rows: [['ES', 0, 100, 0], ['ES', 100, 100, 2]], want: 2 },
    { name: 'buys and sells that cancel give 0, not nothing',
      rows: [['ES', 0, 100, 5, 1], ['ES', 100, 100, 5, -1]], want: 0 },
    { name: 'a minute without trades has no value', rows: [['ES', 0, 100, 0]], want: null },
  ];
  for (const c of cases) {
    await t.test(c.name, () => assert.equal(flowWith(c.rows).spanDelta('ES', T0, 60), c.want));
  }
});

test('delta of a span', async (t) => {
  // Buys of 1 at 10:00:00, 2 at 10:00:59, 4 at 10:01:00 and a sell of 8 at 10:04:59.
  const flow = flowWith([['ES', 0, 100, 1, 1], ['ES', 59_000, 100, 2, 1], ['ES', 60_000, 100, 4, 1], ['ES', 299_000, 99, 8, -1]]);
  const cases = [
    { name: 'one second', start: T0, len: 1, want: 1 },
    { name: 'fifteen seconds read the seconds', start: T0 + 45, len: 15, want: 2 },
    { name: 'a span under a minute with no trades has no value', start: T0 + 15, len: 30, want: null },
    { name: 'five minutes sum the minutes', start: T0, len: 300, want: 1 + 2 + 4 - 8 },
    { name: 'a span from mid-minute starts at its minute and takes every minute begun before its end', start: T0 + 30, len: 60, want: 7 },
    { name: 'another day has no value', start: T0 - 86400, len: 300, want: null },
    { name: 'another symbol has no value', start: T0, len: 300, want: null, sym: 'NQ' },
  ];
  for (const c of cases) {
    await t.test(c.name, () => assert.equal(flow.spanDelta(c.sym ?? 'ES', c.start, c.len), c.want));
  }
});

test('big trades from runs of trades', async (t) => {
  const ES = (dt, size, side = 1, price = 6300) => ['ES', dt, price, size, side];
  const cases = [
    { name: 'three 20-contract buys within a second make one trade of 60 with the first one\'s time',
      rows: [ES(0, 20), ES(400, 20), ES(900, 20)], want: [[0, 60, 1]] },
    { name: 'a fourth 1200 ms after the first starts a new run',
      rows: [ES(0, 20), ES(400, 20), ES(900, 20), ES(1200, 20)], want: [[0, 60, 1]] },
    { name: 'a fourth inside the second raises the trade to 80',
      rows: [ES(0, 20), ES(400, 20), ES(900, 20), ES(1000, 20)], want: [[0, 80, 1]] },
    { name: 'opposite sides at one price never add up',
      rows: [ES(0, 30, 1), ES(100, 30, -1)], want: [] },
    { name: 'another price starts a new run',
      rows: [ES(0, 30), ES(100, 30, 1, 6300.25)], want: [] },
    { name: 'a sell run is a sell', rows: [ES(0, 50, -1)], want: [[0, 50, -1]] },
    { name: 'a stock needs 5000 shares', rows: [['NVDA', 0, 170, 4999, 1]], want: [], sym: 'NVDA' },
    { name: 'a stock run reaching 5000 shares is big', rows: [['NVDA', 0, 170, 4999, 1], ['NVDA', 10, 170, 1, 1]], want: [[0, 5000, 1]], sym: 'NVDA' },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const flow = flowWith(c.rows);
      const got = flow.bigTradesToday(c.sym ?? 'ES', T0).map((b) => [Math.round((b.t - T0) * 1000), b.s, b.side]);
      assert.deepEqual(got, c.want);
    });
  }
  await t.test('a trade carries the price of each index of its future that has had a tick', () => {
    const flow = flowWith([['YM', 0, 44000, 20, 1], ['DJI', 100, 43900.5, 0], ['INDU', 200, 43901, 0], ['YM', 500, 44001, 20, 1]]);
    const [first, second] = flow.bigTradesToday('YM', T0);
    assert.equal(first.q, undefined);
    assert.deepEqual(second.q, { DJI: 43900.5, INDU: 43901 });
  });
  await t.test('the 1501st trade of a day drops the first', () => {
    const rows = Array.from({ length: 1501 }, (_, k) => ES(k * 2000, 50, 1, 6000 + k));
    const list = flowWith(rows).bigTradesToday('ES', T0);
    assert.equal(list.length, 1500);
    assert.deepEqual([list[0].p, list[1499].p], [6001, 7500]);
  });
});

test('big-trade minimums', async (t) => {
  await t.test('defaults per future, the user\'s own value and shares for the rest', () => {
    const storage = memoryStorage({ bigMin: JSON.stringify({ NQ: 7, ES: 'x' }) });
    const flow = createTradeFlow({ storage });
    assert.deepEqual(['ES', 'NQ', 'MES', 'CL', 'AAPL'].map(flow.bigMinFor), [50, 7, 100, 50, 5000]);
  });
  await t.test('a raised minimum leaves the trades already made and acts on runs from then on', () => {
    const flow = flowWith([['ES', 0, 6300, 60, 1]]);
    flow.setBigMin('ES', 100);
    flow.onTick(tick(['ES', 5000, 6301, 60, 1]));
    assert.deepEqual(flow.bigTradesToday('ES', T0).map((b) => b.s), [60]);
  });
  const cases = [
    { name: '2.6 is stored as 3', value: 2.6, want: 3 },
    { name: '0.4 is stored as 1', value: 0.4, want: 1 },
    { name: 'text of a number counts', value: '75', want: 75 },
    { name: '0 is ignored', value: 0, want: null },
    { name: 'a negative value is ignored', value: -5, want: null },
    { name: 'text that is not a number is ignored', value: 'abc', want: null },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const storage = memoryStorage();
      const flow = createTradeFlow({ storage });
      assert.equal(flow.setBigMin('ES', c.value), c.want);
      assert.equal(flow.bigMinFor('ES'), c.want ?? 50);
      assert.equal(storage.items.get('bigMin'), c.want === null ? undefined : JSON.stringify({ ES: c.want }));
    });
  }
  await t.test('a change keeps what another window stored for other symbols since this one started', () => {
    const storage = memoryStorage({ bigMin: JSON.stringify({ ES: 40 }) });
    const flow = createTradeFlow({ storage });
    storage.items.set('bigMin', JSON.stringify({ ES: 40, NQ: 30 }));
    flow.setBigMin('ES', 80);
    assert.deepEqual(JSON.parse(storage.items.get('bigMin')), { ES: 80, NQ: 30 });
  });
  await t.test('a failed write of the minimum is reported, and the minimum holds in memory', () => {
    const storage = memoryStorage();
    storage.full = true;
    const failed = [];
    const flow = createTradeFlow({ storage, onWriteFailure: (name) => failed.push(name) });
    flow.setBigMin('ES', 80);
    assert.deepEqual(failed, ['bigMin']);
    assert.equal(flow.bigMinFor('ES'), 80);
  });
});

test('a new New York day', async (t) => {
  const NEXT = (at('2025-07-17T00:00:00-04:00') - T0) * 1000;
  await t.test('the first trade of the new date empties the delta and the big trades', () => {
    const flow = flowWith([['ES', 0, 6300, 60, 1], ['ES', NEXT + 1000, 6300, 3, 1]]);
    assert.equal(flow.spanDelta('ES', T0, 60), null);
    assert.equal(flow.spanDelta('ES', T0 + NEXT / 1000, 60), 3);
    assert.deepEqual(flow.bigTradesToday('ES', T0 + NEXT / 1000), []);
  });
  await t.test('reading today\'s big trades empties a log of an older day', () => {
    const flow = flowWith([['ES', 0, 6300, 60, 1]]);
    assert.deepEqual(flow.bigTradesToday('ES', T0 + NEXT / 1000), []);
  });
  await t.test('a late trade of the day before does not empty the new day', () => {
    const flow = flowWith([['ES', NEXT + 1000, 6300, 60, 1], ['ES', NEXT - 500, 6301, 70, 1]]);
    assert.equal(flow.spanDelta('ES', T0 + NEXT / 1000, 60), 60);
    assert.deepEqual(flow.bigTradesToday('ES', T0 + NEXT / 1000).map((b) => b.s), [60]);
  });
});

test('change notices', async (t) => {
  // A manual timer queue: run() fires everything scheduled so far.
  function manualTimers() {
    const queue = [];
    return { queue, schedule: (fn, ms) => queue.push({ fn, ms }), run: () => queue.splice(0).forEach((q) => q.fn()) };
  }
  await t.test('trades of one symbol give one notice per delay; a big trade notifies at once', () => {
    const timers = manualTimers();
    const heard = [];
    const flow = createTradeFlow({ schedule: timers.schedule });
    flow.onFlowChange((s) => heard.push(s));
    for (const row of [['ES', 0, 6300, 1], ['ES', 10, 6300, 1], ['NQ', 20, 23000, 1]]) flow.onTick(tick(row));
    assert.deepEqual(heard, []);
    assert.deepEqual(timers.queue.map((q) => q.ms), [NOTICE_DELAY_MS, NOTICE_DELAY_MS]);
    flow.onTick(tick(['ES', 30, 6300, 48]));
    assert.deepEqual(heard, ['ES']);
    timers.run();
    assert.deepEqual(heard, ['ES', 'ES', 'NQ']);
    flow.onTick(tick(['ES', 40, 6300, 1]));
    assert.equal(timers.queue.length, 1);
  });
  await t.test('a price without a trade sends no notice; a new minimum does', () => {
    const heard = [];
    const flow = createTradeFlow();
    flow.onFlowChange((s) => heard.push(s));
    flow.onTick(tick(['SPX', 0, 6290, 0]));
    flow.setBigMin('ES', 10);
    assert.deepEqual(heard, ['ES']);
  });
});

test('what changed since a version', () => {
  const flow = flowWith([['ES', 5_000, 6300, 1]]);
  const v = flow.version('ES');
  assert.equal(flow.changedSince('ES', v), Infinity);
  flow.onTick(tick(['ES', 70_000, 6300, 1]));
  flow.onTick(tick(['ES', 9_000, 6300, 1]));
  assert.equal(flow.changedSince('ES', v), T0 + 9);
  const day2 = (at('2025-07-17T09:00:00-04:00') - T0) * 1000;
  const w = flow.version('ES');
  flow.onTick(tick(['ES', day2, 6300, 1]));
  assert.equal(flow.changedSince('ES', w), -Infinity, 'a new day changes everything');
  assert.equal(flow.changedSince('ES', v), -Infinity);
});

test('saving and reading the day back', async (t) => {
  const rows = [['ES', 0, 6300, 60, 1], ['SPX', 100, 6290.5, 0], ['ES', 61_000, 6299.75, 55, -1], ['ES', 62_000, 6299.75, 2, 1], ['NQ', 0, 23000, 3, -1]];
  await t.test('a window opened later has the minute delta and big trades, but not the seconds', () => {
    const storage = memoryStorage();
    flowWith(rows, { storage }).save();
    const reopened = createTradeFlow({ storage });
    assert.equal(reopened.spanDelta('ES', T0, 60), 60);
    assert.equal(reopened.spanDelta('ES', T0 + 60, 60), -53);
    assert.equal(reopened.spanDelta('ES', T0, 15), null);
    assert.deepEqual(reopened.bigTradesToday('ES', T0), [
      { t: T0, p: 6300, s: 60, side: 1 },
      { t: T0 + 61, p: 6299.75, s: 55, side: -1, q: { SPX: 6290.5 } },
    ]);
    assert.equal(reopened.spanDelta('NQ', T0, 60), -3);
    assert.deepEqual(reopened.bigTradesToday('NQ', T0), []);
  });
  await t.test('a save writes only the symbols that changed since the last one, each store it holds', () => {
    const storage = memoryStorage();
    const flow = flowWith(rows, { storage });
    flow.save();
    assert.deepEqual([...storage.items.keys()].sort(), ['big.ES', 'delta.ES', 'delta.NQ']);
    storage.items.clear();
    flow.onTick(tick(['NQ', 5000, 23000, 1, 1]));
    flow.save();
    assert.deepEqual([...storage.items.keys()], ['delta.NQ']);
  });
  await t.test('trades on top of a stored day add to it', () => {
    const storage = memoryStorage();
    flowWith(rows, { storage }).save();
    const reopened = flowWith([['ES', 30_000, 6301, 4, 1]], { storage });
    assert.equal(reopened.spanDelta('ES', T0, 60), 64);
  });
  await t.test('unreadable stores read as empty and failed writes are reported', () => {
    const storage = memoryStorage({ 'delta.ES': '{"day":', 'big.ES': 'null' });
    const failed = [];
    const flow = flowWith([['ES', 0, 6300, 1, 1]], { storage, onWriteFailure: (name) => failed.push(name) });
    assert.equal(flow.spanDelta('ES', T0, 60), 1);
    assert.deepEqual(flow.bigTradesToday('ES', T0), []);
    storage.full = true;
    flow.save();
    assert.deepEqual(failed.sort(), ['big.ES', 'delta.ES']);
  });
});
