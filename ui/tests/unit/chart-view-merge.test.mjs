import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mergeBars } from '../../src/chart/chart-load.js';

const bar = (t, o, h, l, c, v) => ({ t, o, h, l, c, v });

const cases = [
  {
    name: 'empty fresh history keeps the held bars',
    held: [bar(60, 1, 2, 0.5, 1.5, 10)],
    fresh: [],
    want: [bar(60, 1, 2, 0.5, 1.5, 10)],
  },
  {
    name: 'nothing held takes the history whole',
    held: [],
    fresh: [bar(0, 1, 2, 1, 2, 5), bar(60, 2, 3, 2, 3, 6)],
    want: [bar(0, 1, 2, 1, 2, 5), bar(60, 2, 3, 2, 3, 6)],
  },
  {
    name: 'older held bars stay, overlapped ones are replaced, newer live bars stay after',
    held: [bar(0, 1, 1, 1, 1, 1), bar(60, 9, 9, 9, 9, 9), bar(180, 4, 4, 4, 4, 4), bar(240, 5, 5, 5, 5, 5)],
    fresh: [bar(60, 2, 2, 2, 2, 2), bar(120, 3, 3, 3, 3, 3)],
    want: [bar(0, 1, 1, 1, 1, 1), bar(60, 2, 2, 2, 2, 2), bar(120, 3, 3, 3, 3, 3), bar(180, 4, 4, 4, 4, 4),
      bar(240, 5, 5, 5, 5, 5)],
  },
  {
    name: 'a live bar at the time of the last fresh bar: live close, widest range, larger volume',
    held: [bar(0, 10, 11, 9, 10, 100), bar(60, 10, 12, 9.5, 11.75, 40)],
    fresh: [bar(0, 10, 11.5, 8, 10.5, 120), bar(60, 10.25, 12.5, 10, 11, 35)],
    want: [bar(0, 10, 11.5, 8, 10.5, 120), bar(60, 10.25, 12.5, 9.5, 11.75, 40)],
  },
  {
    name: 'held bars inside the fresh span but missing from it are dropped',
    held: [bar(0, 1, 1, 1, 1, 1), bar(60, 2, 2, 2, 2, 2), bar(120, 3, 3, 3, 3, 3)],
    fresh: [bar(0, 7, 7, 7, 7, 7), bar(120, 8, 8, 8, 8, 8)],
    want: [bar(0, 7, 7, 7, 7, 7), bar(120, 8, 8, 3, 3, 8)],
  },
];

for (const c of cases) {
  test(c.name, () => {
    const freshCopy = structuredClone(c.fresh);
    assert.deepEqual(mergeBars(c.held, c.fresh), c.want);
    assert.deepEqual(c.fresh, freshCopy, 'the fresh bars are not changed');
  });
}
