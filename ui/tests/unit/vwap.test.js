import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createVwapEngine } from '../../src/analysis/vwap.js';
import { isRegular, nyDate } from '../../src/core/ny-time.js';
import { barsFrom, seededRandom, walkLiveChart } from './support/bars.js';

const vwapOf = (bars, intraday = true) => createVwapEngine().update(bars, { version: 0, intraday });
const near = (x, y) => Math.abs(x - y) < 1e-9;

function assertSeries(actual, expected) {
  assert.equal(actual.length, expected.length);
  expected.forEach((want, i) => {
    if (Number.isNaN(want)) assert.ok(Number.isNaN(actual[i]), `bar ${i}: ${actual[i]} should have no value`);
    else assert.ok(near(actual[i], want), `bar ${i}: ${actual[i]} should be ${want}`);
  });
}

test('the session VWAP series', async (t) => {
  const cases = [
    {
      name: 'with extended hours the 9:25 bar has no value and the line starts at the 9:30 typical price',
      bars: barsFrom('2025-07-16T09:25:00-04:00', 300, [[9, 9, 9, 9, 50], [10, 12, 6, 9, 100], [11, 14, 10, 12, 300]]),
      want: [NaN, 9, (9 * 100 + 12 * 300) / 400],
    },
    {
      name: 'a new day starts again at its 9:30 bar; after-hours and pre-market bars stay out',
      bars: [
        ...barsFrom('2025-07-16T15:55:00-04:00', 300, [10, 50]),
        ...barsFrom('2025-07-17T04:00:00-04:00', 300, [70]),
        ...barsFrom('2025-07-17T09:30:00-04:00', 300, [20, 30]),
      ],
      want: [10, NaN, NaN, 20, 25],
    },
    {
      name: 'a day without a regular session has no values, and the next session starts afresh',
      bars: [
        ...barsFrom('2025-07-18T15:55:00-04:00', 300, [10]),
        ...barsFrom('2025-07-20T18:00:00-04:00', 300, [40, 41]),
        ...barsFrom('2025-07-21T09:30:00-04:00', 300, [30]),
      ],
      want: [10, NaN, NaN, 30],
    },
    {
      name: 'the session rule follows New York time across the clock change',
      bars: [
        ...barsFrom('2025-10-31T15:55:00-04:00', 300, [10]),
        ...barsFrom('2025-11-03T09:25:00-05:00', 300, [99, 30]),
      ],
      want: [10, NaN, 30],
    },
    {
      name: 'a 9:30 bar of volume 0 weighs 1, so the next bar of volume 1000 takes almost all the weight',
      bars: barsFrom('2025-07-16T09:30:00-04:00', 60, [[10, 10, 10, 10, 0], [20, 20, 20, 20, 1000]]),
      want: [10, (10 + 20 * 1000) / 1001],
    },
    {
      name: 'bars without volume (an index) give the plain running mean',
      bars: barsFrom('2025-07-16T09:30:00-04:00', 60, [[10, 10, 10, 10, 0], [20, 20, 20, 20, 0], [60, 60, 60, 60, 0]]),
      want: [10, 15, 30],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => assertSeries(vwapOf(c.bars).v, c.want));
  }
  await t.test('a daily chart has no values and no marks', () => {
    const out = vwapOf(barsFrom('2025-07-14T00:00:00-04:00', 86400, [10, 20, 30]), false);
    assertSeries(out.v, [NaN, NaN, NaN]);
    assert.deepEqual(out.marks, []);
  });
});

// Bars whose typical price is exactly 100, so the VWAP stays exactly 100: closing below it,
// above it and at it.
const B = [99.5, 101.5, 99, 99.5, 1];
const A = [100.5, 101, 98.5, 100.5, 1];
const E = [100, 100, 100, 100, 1];
const times = (n, row) => Array(n).fill(row);

test('VWAP reclaim and lost marks', async (t) => {
  const cases = [
    { name: 'five closes below and one above: a reclaim on the sixth', rows: [E, ...times(5, B), A], want: [[6, true]] },
    { name: 'four closes below and one above: no mark', rows: [E, ...times(4, B), A], want: [] },
    { name: 'five closes above and one below: lost', rows: [E, ...times(5, A), B], want: [[6, false]] },
    { name: 'a close at the VWAP neither counts toward the run ...', rows: [E, ...times(4, B), E, A], want: [] },
    { name: '... nor breaks it', rows: [E, ...times(5, B), E, A], want: [[7, true]] },
    // 10-minute bars: after the reclaim one close below starts a new run, so the close back above
    // 40 minutes after the reclaim is no second reclaim.
    { name: 'a close above ends the run below', step: 600, rows: [E, ...times(5, B), A, A, A, B, A], want: [[6, true]] },
    // The first bar is not walked: its close does not count.
    { name: 'the first bar does not count toward a run', rows: [B, ...times(4, B), A], want: [] },
    // 2-minute bars: the lost mark at bar 6, a reclaim 1200 s later at bar 16 stays unmarked but
    // starts the run above, so bar 21, 1800 s after the lost mark, is lost again.
    {
      name: 'a cross within 1800 s of the last mark is not marked, but its run goes on',
      step: 120,
      rows: [E, ...times(5, A), ...times(10, B), ...times(5, A), B],
      want: [[6, false], [21, false]],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const { marks } = vwapOf(barsFrom('2025-07-16T09:30:00-04:00', c.step ?? 300, c.rows));
      assert.deepEqual(marks.map((m) => [m.k, m.up]), c.want);
    });
  }
  await t.test('the first regular bar of a new day never carries a mark', () => {
    const bars = [
      ...barsFrom('2025-07-16T15:30:00-04:00', 300, [E, ...times(5, B)]),
      ...barsFrom('2025-07-17T09:30:00-04:00', 300, [A]),
    ];
    assert.deepEqual(vwapOf(bars).marks, []);
  });
  await t.test('a mark carries its bar index and start', () => {
    const bars = barsFrom('2025-07-16T09:30:00-04:00', 300, [E, ...times(5, B), A]);
    assert.deepEqual(vwapOf(bars).marks, [{ k: 6, t: bars[6].t, up: true }]);
  });
});

test('updating from the newest bar equals working the VWAP out again, bar by bar', () => {
  const engine = createVwapEngine();
  let marks = 0;
  walkLiveChart({
    seed: 11, steps: 6000, startIso: '2025-10-29T04:00:00-04:00',
    visit(bars, version) {
      const live = engine.update(bars, { version });
      const fresh = vwapOf(bars);
      assert.deepEqual({ v: [...live.v], marks: [...live.marks] }, fresh);
      marks = live.marks.length;
    },
  });
  // The walk must have crossed the VWAP often enough to test the marks too.
  assert.ok(marks >= 10, `only ${marks} marks`);
});

test('switching between intraday and daily starts the series over', () => {
  const engine = createVwapEngine();
  const bars = barsFrom('2025-07-16T09:30:00-04:00', 300, [10, 20]);
  engine.update(bars, { version: 0, intraday: false });
  assertSeries(engine.update(bars, { version: 0, intraday: true }).v, [10, 15]);
});

// The series against a walk that reads each bar's date and session from the New York clock
// itself, over minute bars around the clock (a bar every 7 minutes, so bars fall at every minute
// of the hour) for days either side of both clock changes.
test('the series follows the New York clock bar by bar across the clock changes', async (t) => {
  for (const iso of ['2025-03-05T00:03:00-05:00', '2025-10-29T00:03:00-04:00']) {
    await t.test(iso, () => {
      const rand = seededRandom(7);
      const rows = Array.from({ length: 6 * 1440 / 7 }, () => {
        const c = 100 + Math.round(rand() * 40) / 4;
        return [c, c + 0.5, c - 0.5, c, Math.floor(rand() * 3) * 100];
      });
      const bars = barsFrom(iso, 420, rows);
      const want = [];
      let day = null;
      let sumPW = 0;
      let sumW = 0;
      for (const b of bars) {
        if (!isRegular(b.t)) {
          want.push(NaN);
          continue;
        }
        if (nyDate(b.t) !== day) [day, sumPW, sumW] = [nyDate(b.t), 0, 0];
        const w = b.v > 0 ? b.v : 1;
        sumPW += ((b.h + b.l + b.c) / 3) * w;
        sumW += w;
        want.push(sumPW / sumW);
      }
      assert.ok(want.filter((x) => !Number.isNaN(x)).length > 100);
      assertSeries(vwapOf(bars).v, want);
    });
  }
});
