import { test } from 'node:test';
import assert from 'node:assert/strict';
import { advanceLine, makeLine } from '../../src/analysis/structure-lines.js';

// A line at price 100 with a zone of 1, standing at bar 0, so bars from index 4 on are judged.
// Cases are written for an uptrend's continuation line: [high, low, close] of bars 4, 5, ...
// The same numbers describe a downtrend's reversal line; mirrored around 100 (200 - price, high
// and low swapped) they describe a downtrend's continuation line and an uptrend's reversal line.
const SHAPES = [
  { name: 'continuation line, uptrend', kind: 'cont', dir: 1, mirror: false },
  { name: 'reversal line, downtrend', kind: 'rev', dir: -1, mirror: false },
  { name: 'continuation line, downtrend', kind: 'cont', dir: -1, mirror: true },
  { name: 'reversal line, uptrend', kind: 'rev', dir: 1, mirror: true },
];

const BREAK = [100.6, 99.8, 100.5];      // beyond by half a zone: a break, not clear
const CLEAR = [101.8, 101.2, 101.5];     // clear of the zone, not reaching back into it
const RETEST = [101.2, 100.8, 100.9];    // back into the zone, closing inside it
const repeat = (row, n) => Array.from({ length: n }, () => row);

function run(rows, { kind, dir, mirror }, { swingAt = 0, volumes = null } = {}) {
  const bars = [...repeat([100, 99, 99.5], 4), ...rows].map(([h, l, c], k) => {
    const b = mirror ? { h: 200 - l, l: 200 - h, c: 200 - c } : { h, l, c };
    return { t: k * 60, o: b.c, ...b, v: volumes ? volumes[k - 4] ?? 0 : 0 };
  });
  const line = makeLine(kind, { i: swingAt, p: 100 }, dir, 1);
  for (let W = 4; W < bars.length; W++) advanceLine(line, W, dir, bars, volumes && ((b) => b.v));
  return line;
}

// The line's state and the fields that are set.
function summary(L) {
  const out = { state: L.state };
  for (const f of ['broken', 'away', 'retest', 'end', 'quiet']) if (L[f] !== undefined) out[f] = L[f];
  return out;
}

test('a line moves through its states one closed bar at a time', async (t) => {
  const cases = [
    { name: 'a close beyond by a quarter zone or less is no break', rows: [[100.3, 99.8, 100.25]], want: { state: 'idle' } },
    { name: 'a wick alone never breaks', rows: [[103, 99.5, 100]], want: { state: 'idle' } },
    { name: 'no bar within three of the swing is judged', rows: [CLEAR], swingAt: 1, want: { state: 'idle' } },
    { name: 'a close beyond by more than a quarter zone breaks', rows: [BREAK], want: { state: 'broken', broken: 4, away: false } },
    { name: 'a break bar clear of the zone is away at once', rows: [CLEAR], want: { state: 'broken', broken: 4, away: true } },
    {
      name: 'decided: a clear break bar reaching back into the zone is not its own retest',
      rows: [[101.8, 99.5, 101.5]], want: { state: 'broken', broken: 4, away: true },
    },
    {
      name: 'the bar that gets clear is not retested on the same bar',
      rows: [BREAK, [101.8, 99.5, 101.5]], want: { state: 'broken', broken: 4, away: true },
    },
    { name: 'a bar back into the zone after getting clear starts the retest', rows: [CLEAR, RETEST], want: { state: 'retesting', broken: 4, away: true, retest: 5 } },
    { name: 'a low exactly at the line plus its zone is a retest', rows: [CLEAR, [101.5, 101, 101]], want: { state: 'retesting', broken: 4, away: true, retest: 5 } },
    { name: 'a close clear after the retest: tested', rows: [BREAK, CLEAR, RETEST, CLEAR], want: { state: 'tested', broken: 4, away: true, retest: 6, end: 7 } },
    { name: 'a retest and a close clear on one bar: tested at once', rows: [CLEAR, [101.8, 100.5, 101.5]], want: { state: 'tested', broken: 4, away: true, retest: 5, end: 5 } },
    { name: 'a close back through while waiting for the retest fails', rows: [CLEAR, [101.5, 98.5, 98.9]], want: { state: 'failed', broken: 4, away: true, end: 5 } },
    { name: 'a close back through while not yet clear fails', rows: [BREAK, [101.5, 98.5, 98.9]], want: { state: 'failed', broken: 4, away: false, end: 5 } },
    { name: 'a close back through while retesting fails', rows: [CLEAR, RETEST, [100.9, 98.5, 98.9]], want: { state: 'failed', broken: 4, away: true, retest: 5, end: 6 } },
    { name: 'a close exactly one zone back is not through', rows: [CLEAR, [101.2, 98.9, 99]], want: { state: 'retesting', broken: 4, away: true, retest: 5 } },
    { name: 'still not clear 20 bars after the break: still broken', rows: [BREAK, ...repeat(BREAK, 20)], want: { state: 'broken', broken: 4, away: false } },
    { name: 'still not clear 21 bars after the break: idle again', rows: [BREAK, ...repeat(BREAK, 21)], want: { state: 'idle' } },
    { name: 'clear and not retested 20 bars after the break: waiting', rows: [CLEAR, ...repeat(CLEAR, 20)], want: { state: 'broken', broken: 4, away: true } },
    { name: 'clear and not retested 21 bars after the break: expired', rows: [CLEAR, ...repeat(CLEAR, 21)], want: { state: 'expired', broken: 4, away: true, end: 25 } },
    { name: 'a retest 21 bars after the break still counts', rows: [CLEAR, ...repeat(CLEAR, 20), RETEST], want: { state: 'retesting', broken: 4, away: true, retest: 25 } },
    { name: 'a retest has no time limit', rows: [CLEAR, RETEST, ...repeat(RETEST, 40)], want: { state: 'retesting', broken: 4, away: true, retest: 5 } },
    { name: 'an ended line changes no more', rows: [CLEAR, RETEST, CLEAR, [101.5, 98.5, 98.9], BREAK], want: { state: 'tested', broken: 4, away: true, retest: 5, end: 6 } },
  ];
  for (const c of cases) {
    for (const shape of SHAPES) {
      await t.test(`${shape.name}: ${c.name}`, () => {
        assert.deepEqual(summary(run(c.rows, shape, { swingAt: c.swingAt ?? 0 })), c.want);
      });
    }
  }
});

test('a tested line is quiet when its retest bars traded less than its break bar', async (t) => {
  const rows = [CLEAR, RETEST, RETEST, CLEAR];
  const cases = [
    { name: 'less volume on average: quiet', volumes: [100, 120, 50, 90], quiet: true },
    { name: 'as much volume on average: not quiet', volumes: [100, 150, 60, 90], quiet: false },
    { name: 'a break bar without volume leaves it unset', volumes: [0, 1, 1, 1], quiet: undefined },
    { name: 'without volumes it is never set', volumes: null, quiet: undefined },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const L = run(rows, SHAPES[0], { volumes: c.volumes });
      assert.deepEqual([L.state, L.quiet], ['tested', c.quiet]);
    });
  }
});
