import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createTrendEngine, seriesTrend, trendOf } from '../../src/analysis/ema-trend.js';
import { barsFrom, walkLiveChart } from './support/bars.js';

const trendSeries = (bars) => createTrendEngine().update(bars, { version: 0 });
const close = (x, y, eps = 1e-9) => Math.abs(x - y) < eps;

test('both averages start at the first close and then weigh each close 2/10 and 2/22', () => {
  const { fast, slow } = trendSeries(barsFrom('2025-07-16T09:30:00-04:00', 60, [10, 20, 20]));
  assert.deepEqual([fast[0], slow[0]], [10, 10]);
  assert.ok(close(fast[1], 12));
  assert.ok(close(slow[1], 10 + 10 * (2 / 22)));
  assert.ok(close(fast[2], 20 * 0.2 + 12 * 0.8));
});

test('the averages run across days and extended hours without restarting', () => {
  const bars = [
    ...barsFrom('2025-07-16T15:58:00-04:00', 60, [10, 10]),
    ...barsFrom('2025-07-16T18:00:00-04:00', 60, [20]),
    ...barsFrom('2025-07-17T09:30:00-04:00', 60, [20]),
  ];
  const { fast } = trendSeries(bars);
  assert.ok(close(fast[2], 12));
  assert.ok(close(fast[3], 20 * 0.2 + 12 * 0.8));
});

test('the trend of a bar against its averages', async (t) => {
  const cases = [
    { name: 'first bar is mixed: both averages equal its close', closes: [10], at: 0, want: 'fl' },
    { name: 'a rise parts the averages into an uptrend', closes: [10, 11, 12], at: 1, want: 'up' },
    { name: 'a fall parts them into a downtrend', closes: [10, 9, 8], at: 1, want: 'dn' },
    // After the rise fast > slow, but the close dropped below slow: neither trend holds.
    { name: 'a close below slow while fast is above is mixed', closes: [10, 12, 14, 16, 10.5], at: 4, want: 'fl' },
    // Fast 12.08, slow 11.11: the close between them is still above slow.
    { name: 'a close under fast but above slow keeps the uptrend', closes: [10, 12, 14, 16, 12], at: 4, want: 'up' },
    { name: 'a long enough fall flips an uptrend down', closes: [10, 12, 14, 16, 10.5, 8, 6], at: 6, want: 'dn' },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const bars = barsFrom('2025-07-16T09:30:00-04:00', 60, c.closes);
      const { fast, slow } = trendSeries(bars);
      assert.equal(trendOf(bars[c.at].c, fast[c.at], slow[c.at]), c.want);
    });
  }
});

test('the trend row word of a bar list', async (t) => {
  const ramp = (n, from, by) => Array.from({ length: n }, (_, i) => from + i * by);
  const cases = [
    { name: 'no bars', closes: [], want: 'fl' },
    { name: '21 rising bars are still too few', closes: ramp(21, 100, 1), want: 'fl' },
    { name: '22 rising bars read up', closes: ramp(22, 100, 1), want: 'up' },
    { name: '22 falling bars read down', closes: ramp(22, 100, -1), want: 'dn' },
    { name: 'a rise ending with a close under the slow average reads mixed', closes: [...ramp(21, 100, 1), 105], want: 'fl' },
    // The second close's spike still holds the slow average above the flat closes after it.
    { name: 'every close from the second on weighs in', closes: [100, 200, ...ramp(20, 100, 0)], want: 'dn' },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      assert.equal(seriesTrend(barsFrom('2025-07-16T09:30:00-04:00', 60, c.closes)), c.want);
    });
  }
  await t.test('a missing list reads mixed', () => assert.equal(seriesTrend(null), 'fl'));
});

test('updating from the newest bar equals working the series out again, bar by bar', () => {
  const engine = createTrendEngine();
  let checked = 0;
  walkLiveChart({
    seed: 7, steps: 6000, startIso: '2025-10-29T04:00:00-04:00',
    visit(bars, version) {
      const live = engine.update(bars, { version });
      const fresh = createTrendEngine().update(bars, { version });
      assert.deepEqual({ fast: [...live.fast], slow: [...live.slow] }, fresh);
      checked++;
    },
  });
  assert.equal(checked, 6000);
});

test('a bar list edited in place under a new version is worked out again', () => {
  const engine = createTrendEngine();
  const bars = barsFrom('2025-07-16T09:30:00-04:00', 60, [10, 11, 12, 13]);
  engine.update(bars, { version: 1 });
  bars[1].c = 30;
  assert.deepEqual(engine.update(bars, { version: 2 }).fast, trendSeries(bars).fast);
});
