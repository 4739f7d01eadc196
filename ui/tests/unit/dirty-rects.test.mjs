// The regions a frame repaints: rectangles in device pixels with a pixel to spare each way for soft
// edges, the one box that holds them within the canvas, and whether that box reaches a rounded corner.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { addCssRect, addDeviceRect, boxOf, touchesCorner } from '../../src/chart/dirty-rects.js';

test('a rectangle of CSS px covers every device pixel it touches and one more on each side', async (t) => {
  const cases = [
    // pixels 10..14 and rows 20..23, grown to 9..15 and 19..24
    { name: 'whole pixels at ratio 1', css: [10, 20, 5, 4], dpr: 1, want: [9, 19, 7, 6] },
    // 15.45..18.45 by 8.25..12.75: pixels 15..18 and rows 8..12
    { name: 'fractions at ratio 1.5', css: [10.3, 5.5, 2, 3], dpr: 1.5, want: [14, 7, 6, 7] },
    // 0.5..1.5 each way: pixels 0 and 1
    { name: 'half a pixel at ratio 2', css: [0.25, 0.25, 0.5, 0.5], dpr: 2, want: [-1, -1, 4, 4] },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const out = [];
      addCssRect(out, ...c.css, c.dpr);
      assert.deepEqual(out, c.want);
    });
  }
  await t.test('a rectangle of device px is grown by a pixel each way', () => {
    const out = [];
    addDeviceRect(out, 3, 4, 5, 6);
    assert.deepEqual(out, [2, 3, 7, 8]);
  });
});

test('the box that holds the rectangles of every list, within the canvas', async (t) => {
  const cases = [
    { name: 'two lists', lists: [[0, 0, 10, 10], [20, 5, 5, 30]], want: [0, 0, 25, 35] },
    { name: 'two rectangles of one list', lists: [[30, 40, 10, 10, 60, 45, 10, 20]], want: [30, 40, 40, 25] },
    { name: 'held to the canvas', lists: [[-1, -1, 4, 4], [95, 97, 10, 10]], want: [0, 0, 100, 100] },
    { name: 'nothing to repaint', lists: [[], []], want: null },
    { name: 'only outside the canvas', lists: [[120, 10, 5, 5]], want: null },
  ];
  for (const c of cases) await t.test(c.name, () => assert.deepEqual(boxOf(c.lists, 100, 100), c.want));
});

test('whether a box reaches a rounded corner of a 100 x 100 canvas with 8 px corners', async (t) => {
  const cases = [
    { name: 'top left', box: [2, 2, 3, 3], want: true },
    { name: 'top right', box: [95, 1, 3, 3], want: true },
    { name: 'bottom right, a strip by the price axis', box: [90, 60, 9, 39], want: true },
    { name: 'bottom left', box: [0, 95, 3, 3], want: true },
    { name: 'by the right edge halfway down', box: [90, 40, 9, 5], want: false },
    { name: 'by the top edge halfway across', box: [40, 2, 5, 5], want: false },
  ];
  for (const c of cases) await t.test(c.name, () => assert.equal(touchesCorner(c.box, 100, 100, 8), c.want));
});
