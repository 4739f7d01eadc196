import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createSessionProfile, sessionProfile, sessionRows } from '../../src/analysis/session-profile.js';
import { nyDayNumber } from '../../src/analysis/ny-day.js';
import { barsFrom, walkLiveChart } from './support/bars.js';

const own = (b) => b.v;
// A pane of 300 px showing a price span of 30: a row per 3 px is a row per 0.3 of price.
const VIEW = { visibleSpan: 30, paneH: 300 };
const profileOf = (bars, dayStart = 0, volOf = own) => sessionProfile(bars, { dayStart, volOf, ...VIEW });

test('the number of rows follows the pixels', async (t) => {
  const cases = [
    { name: 'a row per 3 px at the current scale', range: 6, span: 30, h: 300, want: 20 },
    { name: 'rounded to the nearest whole row', range: 6.2, span: 30, h: 300, want: 21 },
    { name: 'at least 8', range: 0.5, span: 30, h: 300, want: 8 },
    { name: 'at most 240', range: 100, span: 30, h: 300, want: 240 },
    { name: 'a flat day gets 8', range: 0, span: 30, h: 300, want: 8 },
    { name: 'a flat view of a flat day gets 8', range: 0, span: 0, h: 300, want: 8 },
  ];
  for (const c of cases) await t.test(c.name, () => assert.equal(sessionRows(c.range, c.span, c.h), c.want));
});

test('which bars the session profile covers', async (t) => {
  // Pre-market 9:20 and 9:25 at 10..11, the session from 9:30 at 20..21; one more yesterday.
  const yesterday = barsFrom('2025-07-15T15:55:00-04:00', 300, [[1, 50, 1, 1, 100]]);
  const pre = barsFrom('2025-07-16T09:20:00-04:00', 300, [[10, 11, 10, 11, 5], [11, 11, 10, 10, 5]]);
  const reg = barsFrom('2025-07-16T09:30:00-04:00', 300, [[20, 21, 20, 21, 7], [21, 21, 20, 20, 9]]);
  const cases = [
    { name: 'before 9:30, today\'s pre-market bars from the day start', bars: [...yesterday, ...pre], low: 10, high: 11, sum: 10 },
    { name: 'with one regular bar, still every bar of today', bars: [...yesterday, ...pre, reg[0]], low: 10, high: 21, sum: 17 },
    { name: 'from the second regular bar, only 9:30 onward', bars: [...yesterday, ...pre, ...reg], low: 20, high: 21, sum: 16 },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const p = profileOf(c.bars, 1);
      assert.deepEqual([p.low, p.high, p.sum], [c.low, c.high, c.sum]);
    });
  }
  await t.test('a single bar of today has no profile', () => assert.equal(profileOf([...yesterday, pre[0]], 1), null));
  await t.test('no volume accessor (an index before its future\'s volume came) has none', () => {
    assert.equal(profileOf(pre, 0, null), null);
  });
  await t.test('bars without volume have none', () => assert.equal(profileOf(pre, 0, () => 0), null));
});

test('up, down and doji rows of the session profile', () => {
  // Range 100..103 at this view: 3 / 30 * 300 / 3 = 10 rows of 0.3.
  const bars = barsFrom('2025-07-16T10:00:00-04:00', 300, [
    [100, 100.2, 100, 100.2, 10],  // up, bottom row
    [103, 103, 102.9, 102.9, 4],   // down, top row
    [101, 101.1, 101, 101, 6],     // doji
  ]);
  const p = profileOf(bars);
  assert.equal(p.rows, 10);
  const nonZero = (arr) => Object.fromEntries([...arr].map((v, r) => [r, v]).filter(([, v]) => v));
  assert.deepEqual([nonZero(p.up), nonZero(p.down), nonZero(p.doji)], [{ 0: 10 }, { 9: 4 }, { 3: 6 }]);
  assert.deepEqual([p.poc, p.vaLo, p.vaHi], [0, 0, 3]);
});

const plain = (p) => p && { ...p, up: [...p.up], down: [...p.down], doji: [...p.doji], total: [...p.total] };

test('the profile kept from tick to tick equals the one worked out afresh', () => {
  const engine = createSessionProfile();
  let volVersion = 0;
  let span = 30;
  let seen = 0;
  walkLiveChart({
    seed: 5, steps: 6000, startIso: '2025-07-14T04:00:00-04:00',
    visit(bars, version, k) {
      const n = bars.length;
      const day = nyDayNumber(bars[n - 1].t);
      let dayStart = n - 1;
      while (dayStart > 0 && nyDayNumber(bars[dayStart - 1].t) === day) dayStart--;
      if (k % 500 === 499) volVersion++;
      if (k % 700 === 0) span = 10 + (k % 40);
      const opts = { version, dayStart, volOf: own, volVersion, visibleSpan: span, paneH: 300 };
      const live = engine.update(bars, opts);
      assert.deepEqual(plain(live), plain(sessionProfile(bars, opts)), `step ${k}`);
      if (live) seen++;
    },
  });
  assert.ok(seen > 4000, `only ${seen} steps had a profile`);
});

test('borrowed volumes replaced under a new version spread today again', () => {
  const bars = barsFrom('2025-07-16T09:30:00-04:00', 300, [[10, 11, 10, 11], [11, 12, 11, 12], [12, 13, 12, 13]]);
  const volumes = new Map(bars.map((b) => [b.t, 100]));
  const volOf = (b) => volumes.get(b.t);
  const engine = createSessionProfile();
  engine.update(bars, { version: 0, dayStart: 0, volOf, volVersion: 0, ...VIEW });
  volumes.set(bars[0].t, 900);
  const opts = { version: 0, dayStart: 0, volOf, volVersion: 1, ...VIEW };
  assert.deepEqual(plain(engine.update(bars, opts)), plain(sessionProfile(bars, opts)));
});
