import { test } from 'node:test';
import assert from 'node:assert/strict';
import { nyDate, nyMinute } from '../../src/core/ny-time.js';
import { createLevelEngine } from '../../src/analysis/level-status.js';
import { barsFrom, walkLiveChart } from './support/bars.js';

const run = (bars, levels, intraday = true) => createLevelEngine().update(bars, { version: 0, intraday, levels });
const brokenOf = (bars, levels) => [...run(bars, levels).status.broken];
const marksOf = (bars, levels) => run(bars, levels).status.marks;
const fiveMin = (rows, startIso = '2025-07-16T09:30:00-04:00') => barsFrom(startIso, 300, rows);

test('when closes break a level', async (t) => {
  const cases = [
    { name: 'on a day opening below PDH, one close above and back leaves it standing', closes: [99, 101, 99], want: [] },
    { name: 'two closes above in a row break it', closes: [99, 101, 101], want: ['PDH'] },
    { name: 'two later closes below restore it', closes: [99, 101, 101, 101, 99, 99], want: [] },
    { name: 'on a day opening above PDH, two closes below break it downward', closes: [101, 99, 99], want: ['PDH'] },
    { name: 'a close at the level does not count toward a break ...', closes: [99, 101, 100, 99, 101], want: [] },
    { name: '... and does not interrupt one', closes: [99, 101, 100, 101], want: ['PDH'] },
    { name: 'closes at the level before any other do not set the first side', closes: [100, 101, 99, 99], want: ['PDH'] },
  ];
  for (const c of cases) await t.test(c.name, () => assert.deepEqual(brokenOf(fiveMin(c.closes), { pdh: 100 }), c.want));
});

test('from which bar each level is watched', async (t) => {
  const cases = [
    {
      name: 'PDH counts from today\u2019s first bar, not from yesterday\u2019s',
      bars: [...fiveMin([101, 101], '2025-07-15T15:50:00-04:00'), ...fiveMin([99, 99])],
      levels: { pdh: 100 },
      want: [],
    },
    {
      name: 'ONH ignores bars before 9:30 even with extended hours shown, while PDH takes them',
      bars: fiveMin([99, 101, 101, 101, 101], '2025-07-16T09:15:00-04:00'),
      levels: { pdh: 100, onh: 100 },
      want: ['PDH'],
    },
    {
      name: 'ORH ignores bars before 9:45, while ONH takes them',
      bars: fiveMin([99, 99, 99, 101, 101]),
      levels: { onh: 100, orh: 100 },
      want: ['ONH'],
    },
    {
      name: 'ORL is watched too',
      bars: fiveMin([99, 99, 99, 101, 99, 99]),
      levels: { orl: 100 },
      want: ['ORL'],
    },
    {
      // Bars count from 9:30:00 itself, not from the newest bar's second past 9:30.
      name: 'on a 1-second chart the opening bars count from 9:30:00',
      bars: barsFrom('2025-07-16T09:29:58-04:00', 1, [101, 101, 99, 101, 101, 101, 101, 101, 101, 101, 101, 101, 101]),
      levels: { onh: 100 },
      want: ['ONH'],
    },
    {
      name: 'a level without a value is skipped',
      bars: fiveMin([99, 101, 101]),
      levels: { pdh: null, pdl: NaN, pc: 100 },
      want: ['PC'],
    },
  ];
  for (const c of cases) await t.test(c.name, () => assert.deepEqual(brokenOf(c.bars, c.levels), c.want));
});

// An upward break of PDH 100 confirmed at bar 2, then bars that close above with lows at or near
// the level. The tolerance is 0.0002 of the newest close: about 0.0202 here.
const UP_BREAK = [99, 101, 101];
const touch = (low, close = 101) => [close, close + 0.5, low, close, 1];

test('the first retest of a standing break', async (t) => {
  const cases = [
    {
      name: 'two bars after the break a touch is no retest; three bars after, it is',
      rows: [...UP_BREAK, 101, touch(100), touch(100.02)],
      want: [{ k: 5, code: 'PDH', v: 100, up: true }],
    },
    { name: 'a wick exactly the tolerance from the level reaches it', rows: [...UP_BREAK, 101, 101, touch(100 + 101 * 0.0002)], want: [{ k: 5, code: 'PDH', v: 100, up: true }] },
    { name: 'a wick further than the tolerance from the level is none', rows: [...UP_BREAK, 101, 101, touch(100.05)], want: [] },
    {
      name: 'a close above whose wick stays away is passed over for a later one that reaches back',
      rows: [...UP_BREAK, 101, 101, 101, touch(100.01)],
      want: [{ k: 6, code: 'PDH', v: 100, up: true }],
    },
    { name: 'only the first retest is marked', rows: [...UP_BREAK, 101, 101, touch(100), touch(99.9)], want: [{ k: 5, code: 'PDH', v: 100, up: true }] },
    {
      name: 'a bar that closes back below is no retest, however deep its wick',
      rows: [...UP_BREAK, 101, 101, [101, 101, 98, 99, 1], touch(100.5)],
      want: [],
    },
    { name: 'the mark goes when price flips back below', rows: [...UP_BREAK, 101, 101, touch(100), 99, 99], want: [] },
    {
      // A later, higher close widens the tolerance to 0.04, and the bar at 100.03 becomes the retest.
      name: 'the reach is measured against the newest close',
      rows: [...UP_BREAK, 101, 101, touch(100.03), 101, 200],
      want: [{ k: 5, code: 'PDH', v: 100, up: true }],
    },
    {
      name: 'a downward break is retested by a high that reaches back up',
      rows: [101, 99, 99, 99, 99, [99, 99.99, 98.5, 99, 1]],
      want: [{ k: 5, code: 'PDH', v: 100, up: false }],
    },
  ];
  for (const c of cases) await t.test(c.name, () => assert.deepEqual(marksOf(fiveMin(c.rows), { pdh: 100 }), c.want));
  await t.test('without the newest close at 200 the same bar is out of reach', () => {
    assert.deepEqual(marksOf(fiveMin([...UP_BREAK, 101, 101, touch(100.03), 101]), { pdh: 100 }), []);
  });
});

test('today\u2019s part of the chart', async (t) => {
  const yesterday = fiveMin([[100, 150, 50, 100, 1], 100], '2025-07-15T15:50:00-04:00');
  const premarket = fiveMin([[100, 200, 10, 100, 1]], '2025-07-16T04:00:00-04:00');
  const cases = [
    { name: 'today starts after yesterday\u2019s bars', bars: [...yesterday, ...premarket, ...fiveMin([100])], dayStart: 2 },
    { name: 'every bar is today\u2019s', bars: fiveMin([100, 101]), dayStart: 0 },
    {
      name: 'today\u2019s range takes only today\u2019s regular-session bars',
      bars: [...yesterday, ...premarket, ...fiveMin([[100, 104, 99, 101, 1], [101, 103, 97, 102, 1]])],
      range: { hod: 104, lod: 97 },
    },
    { name: 'no range before today\u2019s first regular bar', bars: [...yesterday, ...premarket], range: {} },
    { name: 'no range without bars', bars: [], range: {}, dayStart: 0 },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const out = run(c.bars, {});
      if ('dayStart' in c) assert.equal(out.dayStart, c.dayStart);
      if ('range' in c) assert.deepEqual(out.range, c.range);
    });
  }
  await t.test('a daily chart has no range and no status', () => {
    const out = run(barsFrom('2025-07-14T00:00:00-04:00', 86400, [99, 101, 101]), { pdh: 100 }, false);
    assert.deepEqual(out.range, {});
    assert.deepEqual([...out.status.broken], []);
  });
});

test('the status follows changes beside the newest bar', async (t) => {
  await t.test('a resync that edits older bars in place, under a new version', () => {
    const engine = createLevelEngine();
    const bars = fiveMin([99, 101, 101, 101]);
    assert.deepEqual([...engine.update(bars, { version: 1, levels: { pdh: 100 } }).status.broken], ['PDH']);
    bars[1].c = 99;
    bars[2].c = 99;
    assert.deepEqual([...engine.update(bars, { version: 2, levels: { pdh: 100 } }).status.broken], []);
  });
  await t.test('a levels answer with other values', () => {
    const engine = createLevelEngine();
    const bars = fiveMin([99, 101, 101, 101]);
    engine.update(bars, { version: 1, levels: { pdh: 100 } });
    assert.deepEqual([...engine.update(bars, { version: 1, levels: { pdh: 102 } }).status.broken], []);
  });
});

// The level status walked bar by bar as written down, for comparison with the engine's.
function literalStatus(bars, levels) {
  const n = bars.length;
  const newest = bars[n - 1];
  let dayStart = n - 1;
  while (dayStart > 0 && nyDate(bars[dayStart - 1].t) === nyDate(newest.t)) dayStart--;
  const tolerance = newest.c * 0.0002;
  const minuteT = (minute) => newest.t - (newest.t % 60) + (minute - nyMinute(newest.t)) * 60;
  const watched = [['PDH', 'pdh', -Infinity], ['PDL', 'pdl', -Infinity], ['PC', 'pc', -Infinity],
    ['ONH', 'onh', minuteT(570)], ['ONL', 'onl', minuteT(570)], ['ORH', 'orh', minuteT(585)], ['ORL', 'orl', minuteT(585)]];
  const broken = [];
  const marks = [];
  for (const [code, key, startT] of watched) {
    const level = levels[key];
    if (!Number.isFinite(level)) continue;
    let first = 0;
    let cur = 0;
    let count = 0;
    let flip = -1;
    let retest = -1;
    for (let i = dayStart; i < n; i++) {
      const b = bars[i];
      if (b.t < startT) continue;
      const side = Math.sign(b.c - level);
      if (side === 0) continue;
      if (first === 0) {
        first = cur = side;
      } else if (side !== cur) {
        count++;
        if (count === 2) {
          cur = side;
          count = 0;
          flip = i;
          retest = -1;
        }
      } else {
        count = 0;
        const reaches = cur > 0 ? b.l <= level + tolerance : b.h >= level - tolerance;
        if (cur !== first && retest < 0 && i >= flip + 3 && reaches) retest = i;
      }
    }
    if (cur !== first) {
      broken.push(code);
      if (retest >= 0) marks.push({ k: retest, code, v: level, up: cur > 0 });
    }
  }
  return { broken, marks };
}

const snapshot = (out) => ({ dayStart: out.dayStart, range: out.range, broken: [...out.status.broken], marks: out.status.marks });

test('updating from the newest bar equals working today out again, and the walk as written, bar by bar', () => {
  const engine = createLevelEngine();
  const seen = { broken: 0, marks: 0, days: new Set() };
  let levels = { pdh: 100.5, pdl: 99.5, pc: 100, onh: 101, onl: 99, orh: 100.25, orl: 99.75 };
  walkLiveChart({
    seed: 5, steps: 8000, startIso: '2025-10-29T04:00:00-04:00',
    visit(bars, version, k) {
      // Now and then a levels refresh moves every level.
      if (k % 900 === 899) levels = Object.fromEntries(Object.entries(levels).map(([key, v]) => [key, v + 0.25]));
      const live = snapshot(engine.update(bars, { version, levels }));
      assert.deepEqual(live, snapshot(run(bars, levels)), `step ${k}`);
      if (k % 10 === 0) assert.deepEqual({ broken: live.broken, marks: live.marks }, literalStatus(bars, levels), `step ${k}`);
      seen.broken += live.broken.length;
      seen.marks += live.marks.length;
      seen.days.add(live.dayStart);
    },
  });
  // The walk must have broken and retested levels on several days for the comparison to mean much.
  assert.ok(seen.broken > 1000 && seen.marks > 100 && seen.days.size > 5, JSON.stringify({ ...seen, days: seen.days.size }));
});
