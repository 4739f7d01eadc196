import { test } from 'node:test';
import assert from 'node:assert/strict';
import { tickHistogram } from '../../src/analysis/tick-histogram.js';

const minutes = (entries) => {
  const m = new Array(390).fill(null);
  for (const [i, h, l] of entries) m[i] = { h, l };
  return m;
};

// 390 × 100 px: one pixel per minute, zero at 50, (50 - 2) / 1500 px per TICK.
test('TICK histogram items', async (t) => {
  await t.test('a high of +1,200 draws a full bar above, a low of -300 a faint one below', () => {
    const view = tickHistogram(minutes([[10, 1200, -300]]), 390, 100);
    assert.deepEqual(view.bars, [
      { x: 10, y: 50 - 38.4, w: 1, h: 38.4, side: 'up', alpha: 1 },
      { x: 10, y: 50, w: 1, h: 9.6, side: 'down', alpha: 0.6 },
    ]);
  });
  await t.test('bars stop at the edges', () => {
    const [up, down] = tickHistogram(minutes([[0, 1800, -2000]]), 390, 100).bars;
    assert.deepEqual([up.y, up.h, down.y, down.h, down.alpha], [0, 50, 50, 50, 1]);
  });
  await t.test('a minute on one side of zero has one bar; a minute at 0 has none', () => {
    const view = tickHistogram(minutes([[1, 500, 20], [2, -10, -900], [3, 0, 0]]), 390, 100);
    assert.deepEqual(view.bars.map((b) => [b.x, b.side, b.alpha]), [[1, 'up', 0.6], [2, 'down', 0.6]]);
  });
  await t.test('a TICK of exactly ±1,000 is a burst and draws at full opacity', () => {
    const view = tickHistogram(minutes([[4, 1000, -1000], [5, 999, -999]]), 390, 100);
    assert.deepEqual(view.bars.map((b) => [b.x, b.side, b.alpha]), [[4, 'up', 1], [4, 'down', 1], [5, 'up', 0.6], [5, 'down', 0.6]]);
  });
  await t.test('the session shares the width; a bar is at least 1 px wide', () => {
    const wide = tickHistogram(minutes([[389, 100, 100]]), 780, 100).bars[0];
    assert.deepEqual([wide.x, wide.w], [778, 1.6]);
    assert.equal(tickHistogram(minutes([[389, 100, 100]]), 195, 100).bars[0].w, 1);
  });
  await t.test('zero line and guides sit on half pixels', () => {
    const { zeroY, upGuideY, downGuideY } = tickHistogram(minutes([]), 390, 75);
    // mid 37.5, scale 35.5 / 1500: guides at 13.83 and 61.17.
    assert.deepEqual([zeroY, upGuideY, downGuideY], [38.5, 14.5, 61.5]);
  });
  await t.test('a hidden canvas draws nothing', () => {
    assert.equal(tickHistogram(minutes([[1, 500, -500]]), 0, 100), null);
    assert.equal(tickHistogram(minutes([[1, 500, -500]]), 390, 0), null);
  });
});
