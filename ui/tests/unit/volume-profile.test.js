import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  emptyGrid, fixedRangeProfile, pocAndValueArea, pocShareText, profileRowTip, spreadBar,
} from '../../src/analysis/volume-profile.js';
import { barsFrom } from './support/bars.js';

// A one-class grid holding the given row volumes, lowest price first.
function gridOf(rows) {
  const g = emptyGrid(0, rows.length, rows.length, 1);
  g.parts[0].set(rows);
  return g;
}

test('point of control and value area', async (t) => {
  const cases = [
    { name: 'a known distribution: the area grows toward the larger neighbour until it holds 70%',
      rows: [1, 2, 6, 10, 4, 3, 1, 3], want: { poc: 3, vaLo: 2, vaHi: 5 } },
    { name: 'a tie for the largest row makes the lower-priced one the POC',
      rows: [1, 8, 1, 8, 1], want: { poc: 1, vaLo: 1, vaHi: 3 } },
    { name: 'equal rows beside the area: the higher-priced one joins first',
      rows: [0, 3, 10, 3, 0], want: { poc: 2, vaLo: 2, vaHi: 3 } },
    { name: 'the top row as POC grows downward only (no row above counts as -1)',
      rows: [0, 0, 5, 20], want: { poc: 3, vaLo: 3, vaHi: 3 } },
    { name: 'the area grows until it holds 70%: 69% is not enough',
      rows: [31, 38, 31], want: { poc: 1, vaLo: 0, vaHi: 2 } },
    { name: 'a POC holding 70% on its own is the whole area',
      rows: [1, 7, 1, 1], want: { poc: 1, vaLo: 1, vaHi: 1 } },
    { name: 'empty rows beside the area still join one at a time',
      rows: [5, 0, 0, 6], want: { poc: 3, vaLo: 0, vaHi: 3 } },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const { poc, vaLo, vaHi, sum } = pocAndValueArea(gridOf(c.rows));
      assert.deepEqual({ poc, vaLo, vaHi }, c.want);
      assert.equal(sum, c.rows.reduce((a, b) => a + b, 0));
    });
  }
});

test('spreading a bar over the rows', async (t) => {
  // Ten rows of 1 from 100 to 110.
  const cases = [
    { name: 'a bar inside one row puts all its volume there', bar: { l: 102.2, h: 102.9 }, v: 30, want: { 2: 30 } },
    { name: 'a bar spanning ten rows puts a tenth in each', bar: { l: 100, h: 109.5 }, v: 50, want: Object.fromEntries([...Array(10)].map((_, r) => [r, 5])) },
    { name: 'the range\'s high falls in the top row', bar: { l: 109, h: 110 }, v: 8, want: { 9: 8 } },
    { name: 'a bar of volume 0 adds nothing', bar: { l: 101, h: 103 }, v: 0, want: {} },
    { name: 'a negative volume adds nothing', bar: { l: 101, h: 103 }, v: -4, want: {} },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const g = emptyGrid(100, 110, 10, 1);
      spreadBar(g, c.bar, c.v, 0);
      const got = {};
      g.parts[0].forEach((x, r) => { if (x) got[r] = x; });
      assert.deepEqual(got, c.want);
    });
  }
});

test('the fixed-range profile of a drawing', async (t) => {
  // 5-minute bars from 10:00: [o, h, l, c, v]. Ranges 100..124 over the first three.
  const bars = barsFrom('2025-07-16T10:00:00-04:00', 300, [
    [101, 103.5, 100, 103, 40],
    [110, 110.5, 110, 110, 60],   // a doji: counted as up
    [120, 124, 118, 119, 120],    // down
    [119, 119, 90, 90, 999],
  ]);
  const T = bars.map((b) => b.t);
  const own = (b) => b.v;
  await t.test('bars from the earlier time to the later, either way round', () => {
    const a = fixedRangeProfile(bars, T[0], T[2] + 100, own);
    const b = fixedRangeProfile(bars, T[2] + 100, T[0] - 0, own);
    assert.deepEqual([a.from, a.to, a.low, a.high], [0, 2, 100, 124]);
    assert.deepEqual(b, a);
  });
  await t.test('a time between bars starts at the next bar', () => {
    const p = fixedRangeProfile(bars, T[0] + 1, T[3], own);
    assert.deepEqual([p.from, p.to, p.low, p.high], [1, 3, 90, 124]);
  });
  await t.test('one bar draws nothing', () => assert.equal(fixedRangeProfile(bars, T[1] - 10, T[1] + 10, own), null));
  await t.test('24 rows of 1; doji volume is up; POC, VAH and VAL prices', () => {
    const p = fixedRangeProfile(bars, T[0], T[2], own);
    assert.equal(p.rows, 24);
    assert.equal(p.rowH, 1);
    assert.equal(p.up[10], 60, 'the doji bar, all in row 10 (110 to 111)');
    assert.deepEqual([...p.down.slice(18, 24)], [20, 20, 20, 20, 20, 20]);
    assert.deepEqual([...p.up.slice(0, 5)], [10, 10, 10, 10, 0]);
    // Totals: rows 0-3 10 each, row 10 60, rows 18-23 20 each; 70% of 220 is 154: the POC
    // row 10 (60) takes the empty rows upward until it reaches the down rows.
    assert.deepEqual([p.poc, p.vaLo, p.vaHi], [10, 10, 22]);
    assert.deepEqual([p.pocPrice, p.vahPrice, p.valPrice], [110.5, 123, 110]);
  });
  await t.test('without a volume accessor nothing is spread', () => {
    const p = fixedRangeProfile(bars, T[0], T[2], null);
    assert.deepEqual([p.sum, p.from, p.to], [0, 0, 2]);
  });
  await t.test('a flat range gets rows of 1', () => {
    const flat = barsFrom('2025-07-16T10:00:00-04:00', 300, [[5, 5, 5, 5, 10], [5, 5, 5, 5, 20]]);
    const p = fixedRangeProfile(flat, flat[0].t, flat[1].t, own);
    assert.deepEqual([p.rowH, p.up[0], p.poc], [1, 30, 0]);
  });
});

test('profile texts', async (t) => {
  await t.test('the POC share', () => assert.equal(pocShareText(2, 1, 3.5), '57/29'));
  await t.test('the row tooltip', () => {
    assert.equal(profileRowTip(6301.125, 1500, 500, 2100), '6301.13  Buy 1.5K (71%) \u00b7 Sell 500 (24%) \u00b7 of 2.1K');
  });
});
