// The page's volume read as charts meet it: what it asks the back end for and when, and what the
// read answers as those answers and the eight stocks' ticks come in. Its state is page-wide, so the
// steps run in order on one page.
import { mock, test } from 'node:test';
import assert from 'node:assert/strict';
import { BREADTH_STOCKS } from '../../src/analysis/volume-reading.js';
import { startBridge } from '../../src/core/bridge.js';
import { deliverTick } from '../../src/core/events.js';
import { leadDone, leads } from '../../src/core/start-order.js';
import { resubscribeAll } from '../../src/shell/resubscribe.js';
import { readVolume } from '../../src/shell/volume-read.js';
import { at, barsFrom } from './support/bars.js';

const NOW_MS = at('2025-07-16T17:00:00-04:00') * 1000;
const fullDay = (date, v) => barsFrom(`${date}T09:30:00-04:00`, 300, Array(78).fill([1, 1, 1, 1, v]));
// ES today at twice its volume of the day before: RVOL 2.
const ES_5M = [...fullDay('2025-07-15', 10), ...fullDay('2025-07-16', 20)];
// Every stock closed at 100 yesterday; no bar of today yet.
const DAILY = [{ t: at('2025-07-14T00:00:00-04:00'), o: 99, h: 99, l: 99, c: 99, v: 1 },
  { t: at('2025-07-15T00:00:00-04:00'), o: 100, h: 100, l: 100, c: 100, v: 1 }];

const calls = [];
let failHistory = false;
startBridge({
  pemola: {
    invoke(command, args) {
      calls.push([command, args]);
      if (command !== 'history') return Promise.resolve(null);
      if (failHistory) return Promise.reject(new Error('no history'));
      return Promise.resolve(args.tf === 'D' ? DAILY : ES_5M);
    },
    listen: () => Promise.resolve(0),
  },
});

// Lets the microtasks, the answers and the page's own tasks run.
const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise((resolve) => setImmediate(resolve));
};
const taken = () => calls.splice(0).map(([c, a]) => `${c} ${a.symbol}${a.tf ? ` ${a.tf}` : ''} ${a.ext ?? a.chart}`);
const read = (sym) => readVolume(sym);

test('the volume read asks after the first paint, follows its answers and the stocks\' ticks, and asks again in time', async (t) => {
  mock.timers.enable({ apis: ['Date', 'setInterval'], now: NOW_MS });
  t.after(() => mock.timers.reset());

  await t.test('before the first chart has painted it answers with nothing known and asks nothing', async () => {
    assert.deepEqual(read('ES'), { rv: null, up: null, word: null });
    await settle();
    assert.deepEqual(taken(), []);
  });

  await t.test('once it has painted: the RVOL bars of the flow symbol, then each stock subscribed and its daily bars', async () => {
    const lead = {};
    leads(lead);
    leadDone(lead);
    await settle();
    assert.deepEqual(taken(), [
      'history ES 5 false',
      ...BREADTH_STOCKS.map((s) => `subscribe ${s} false`),
      ...BREADTH_STOCKS.map((s) => `history ${s} D false`),
    ]);
  });

  await t.test('the answers show at the next read; ticks of the stocks move the count', async () => {
    assert.deepEqual(read('ES'), { rv: 2, up: 0, word: 'Bearish' });
    for (const symbol of BREADTH_STOCKS.slice(0, 6)) deliverTick({ symbol, t: NOW_MS, price: 101, size: 1, side: 1 });
    assert.deepEqual(read('ES'), { rv: 2, up: 6, word: 'Bullish' });
    deliverTick({ symbol: 'NVDA', t: NOW_MS, price: 99.5, size: 1, side: -1 });
    assert.deepEqual(read('ES'), { rv: 2, up: 5, word: 'Usual' });
    await settle();
    assert.deepEqual(taken(), [], 'within three minutes nothing is asked again, and the feed starts once');
  });

  await t.test('after three minutes the RVOL is asked again; a failed answer keeps the value', async () => {
    mock.timers.tick(180_001);
    failHistory = true;
    read('ES');
    await settle();
    assert.deepEqual(taken(), ['history ES 5 false']);
    failHistory = false;
    assert.equal(read('ES').rv, 2);
  });

  await t.test('the daily closes load again every five minutes', async () => {
    mock.timers.tick(300_000 - 180_001);
    await settle();
    assert.deepEqual(taken(), BREADTH_STOCKS.map((s) => `history ${s} D false`));
  });

  await t.test('three minutes after the failed answer the RVOL is asked again', async () => {
    mock.timers.tick(60_002);
    assert.equal(read('ES').rv, 2);
    await settle();
    assert.deepEqual(taken(), ['history ES 5 false']);
  });

  await t.test('another flow symbol has its own RVOL; the stocks are not subscribed twice', async () => {
    assert.equal(read('NQ').rv, null);
    await settle();
    assert.deepEqual(taken(), ['history NQ 5 false']);
    assert.equal(read('NQ').rv, 2);
  });

  await t.test('a settings save subscribes the stocks again', async () => {
    resubscribeAll();
    await settle();
    assert.deepEqual(taken(), BREADTH_STOCKS.map((s) => `subscribe ${s} false`));
  });
});
