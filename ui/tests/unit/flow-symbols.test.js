import { test } from 'node:test';
import assert from 'node:assert/strict';
import { flowSubscription } from '../../src/analysis/flow-symbols.js';

test('the future a chart subscribes for its trades', async (t) => {
  const on = { awake: true, intraday: true, big: true, delta: false };
  const cases = [
    { name: 'an SPX chart with big trades on takes ES', chart: { ...on, symbol: 'SPX' }, want: 'ES' },
    { name: 'a DOW chart with delta on takes YM', chart: { ...on, symbol: 'DOW', big: false, delta: true }, want: 'YM' },
    { name: 'an ES chart has its own trades', chart: { ...on, symbol: 'ES' }, want: null },
    { name: 'a daily SPX chart takes none', chart: { ...on, symbol: 'SPX', intraday: false }, want: null },
    { name: 'a sleeping SPX chart takes none', chart: { ...on, symbol: 'SPX', awake: false }, want: null },
    { name: 'an SPX chart with neither big trades nor delta takes none', chart: { ...on, symbol: 'SPX', big: false }, want: null },
  ];
  for (const c of cases) await t.test(c.name, () => assert.equal(flowSubscription(c.chart), c.want));
});
