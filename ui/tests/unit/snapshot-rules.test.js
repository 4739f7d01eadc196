import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  NOT_COPIED_TITLE, areaCharts, boxLabel, boxTakes, deliveryNote, dragBox, footerTexts, pictureSize, snapshotFileName,
  snapshotTime,
} from '../../src/shell/snapshot-rules.js';
import { tfLabel } from '../../src/core/timeframes.js';

test('time stamps and file names', async (t) => {
  const cases = [
    ['a summer morning', Date.UTC(2025, 5, 3, 13, 5, 59), { label: 'Tue 6/3 09:05 ET', file: '2025-06-03-0905' }],
    ['midnight prints 00, never 24', Date.UTC(2025, 0, 7, 5, 0), { label: 'Tue 1/7 00:00 ET', file: '2025-01-07-0000' }],
    ['late evening in winter', Date.UTC(2025, 11, 13, 4, 30), { label: 'Fri 12/12 23:30 ET', file: '2025-12-12-2330' }],
  ];
  for (const [name, tMs, want] of cases) await t.test(name, () => assert.deepEqual(snapshotTime(tMs), want));
  await t.test('SPX at five minutes', () => {
    assert.equal(snapshotFileName('SPX', tfLabel('5'), '2025-06-03-0905'), 'SPX-5m-2025-06-03-0905.png');
  });
  await t.test('only letters and digits of the symbol and label', () => {
    assert.ok(snapshotFileName('BRK.B', tfLabel('60'), '2025-06-03-0905').startsWith('BRKB-1h-'));
    assert.equal(snapshotFileName('ES/NQ', '15s', 'x'), 'ESNQ-15s-x.png');
    assert.equal(snapshotFileName('../a', 'D', 'x'), 'a-D-x.png', 'nothing of a path survives');
  });
});

test('the footer and the picture size', () => {
  assert.deepEqual(footerTexts('SPX', '5m', 'Tue 6/3 09:05 ET', true, 'pemola.example'),
    { symbol: 'SPX', rest: ' \u00b7 5m \u00b7 Tue 6/3 09:05 ET', mark: 'Pemola Chart \u00b7 pemola.example' });
  assert.equal(footerTexts('SPX', '5m', 'x', false, 'pemola.example').mark, null);
  assert.deepEqual(pictureSize({ x: 0, y: 0, w: 801, h: 400 }, 1.5), { width: 1202, height: 639, dpr: 1.5 });
  for (const dpr of [undefined, 0, NaN]) assert.deepEqual(pictureSize({ w: 10, h: 10 }, dpr), { width: 10, height: 36, dpr: 1 });
});

test('the dragged area', async (t) => {
  await t.test('spans the press and the pointer in any direction', () => {
    const box = dragBox({ x: 300, y: 200 }, { x: 100.25, y: 250.5 });
    assert.deepEqual(box, { x: 100.25, y: 200, w: 199.75, h: 50.5 });
    assert.equal(boxLabel(box), '200 \u00d7 51');
  });
  await t.test('a box under 8 px either way takes nothing', () => {
    assert.deepEqual([null, { w: 100, h: 5 }, { w: 7.9, h: 100 }, { w: 8, h: 8 }].map(boxTakes), [false, false, false, true]);
  });
  // two charts side by side, 400 px wide each, from y 40 to 440
  const rects = [{ x: 0, y: 40, w: 400, h: 400 }, { x: 400, y: 40, w: 400, h: 400 }];
  const cases = [
    ['across both: the footer names the one under the centre', { x: 300, y: 100, w: 300, h: 100 }, 0, { charts: [0, 1], footer: 1 }],
    ['inside the first', { x: 10, y: 50, w: 50, h: 50 }, 1, { charts: [0], footer: 0 }],
    ['a centre on the shared edge counts for the first that holds it', { x: 350, y: 100, w: 100, h: 100 }, 1, { charts: [0, 1], footer: 0 }],
    ['touching a chart\'s edge only does not take it', { x: 400, y: 100, w: 50, h: 50 }, 0, { charts: [1], footer: 1 }],
    ['a centre outside every chart: the first taken', { x: 390, y: 0, w: 100, h: 60 }, 0, { charts: [0, 1], footer: 0 }],
    ['the same with the second chart\'s button pressed: still the first taken', { x: 390, y: 0, w: 100, h: 60 }, 1, { charts: [0, 1], footer: 0 }],
    ['a centre on the far edge of the second chart names it', { x: 390, y: 100, w: 820, h: 100 }, 0, { charts: [0, 1], footer: 1 }],
    ['over no chart: the chart whose button was pressed', { x: 0, y: 0, w: 800, h: 40 }, 1, { charts: [], footer: 1 }],
  ];
  for (const [name, area, pressed, want] of cases) await t.test(name, () => assert.deepEqual(areaCharts(area, rects, pressed), want));
});

test('the note after a snapshot', async (t) => {
  const prefs = { place: 'pictures', dir: '', told: true };
  const cases = [
    ['copied and saved', { copied: true, bridge: true, path: '/p/S.png', error: null }, prefs,
      { title: 'Copied. Paste anywhere.', text: 'Saved to /p/S.png', path: null, told: false }],
    ['saved, not copied', { copied: false, bridge: true, path: '/p/S.png', error: null }, prefs,
      { title: 'Snapshot saved', text: 'Saved to /p/S.png', path: null, told: false }],
    ['the first saved file hands its path on and sets snapTold', { copied: true, bridge: true, path: '/p/S.png', error: null },
      { ...prefs, told: false }, { title: 'Copied. Paste anywhere.', text: 'Saved to /p/S.png', path: '/p/S.png', told: true }],
    ['copied in the browser preview', { copied: true, bridge: false, path: null, error: null }, prefs,
      { title: 'Copied. Paste anywhere.', text: 'Ctrl+V pastes it into X, Discord or Reddit.', path: null, told: false }],
    ['neither copied nor saved never claims a save', { copied: false, bridge: false, path: null, error: null }, prefs,
      { title: NOT_COPIED_TITLE, text: 'Copying was refused by the system.', path: null, told: false }],
    ['a failed save', { copied: true, bridge: true, path: null, error: 'disk full' }, { ...prefs, told: false },
      { title: 'Couldn\u2019t save the snapshot', text: 'disk full', path: null, told: false }],
    ['the chosen folder is gone: no first-save note either', { copied: true, bridge: true, path: '/home/u/Pictures/Pemola Chart/S.png', error: null },
      { place: 'folder', dir: '/mnt/usb', told: false },
      { title: 'Your snapshot folder wasn\u2019t found', text: 'Saved to /home/u/Pictures/Pemola Chart/S.png instead.', path: null, told: false }],
    ['a sibling folder with the same beginning is not the chosen one', { copied: true, bridge: true, path: '/a/pics2/S.png', error: null },
      { place: 'folder', dir: '/a/pics', told: true },
      { title: 'Your snapshot folder wasn\u2019t found', text: 'Saved to /a/pics2/S.png instead.', path: null, told: false }],
    ['saved into the chosen folder', { copied: true, bridge: true, path: '/a/pics/S.png', error: null },
      { place: 'folder', dir: '/a/pics', told: true },
      { title: 'Copied. Paste anywhere.', text: 'Saved to /a/pics/S.png', path: null, told: false }],
    ['a folder chosen once, then Pictures again: no folder to miss', { copied: true, bridge: true, path: '/home/u/Pictures/Pemola Chart/S.png', error: null },
      { place: 'pictures', dir: '/a/pics', told: true },
      { title: 'Copied. Paste anywhere.', text: 'Saved to /home/u/Pictures/Pemola Chart/S.png', path: null, told: false }],
    ['a chosen folder written with its trailing separator', { copied: false, bridge: true, path: 'C:\\snaps\\S.png', error: null },
      { place: 'folder', dir: 'C:\\snaps\\', told: true },
      { title: 'Snapshot saved', text: 'Saved to C:\\snaps\\S.png', path: null, told: false }],
  ];
  for (const [name, result, p, want] of cases) await t.test(name, () => assert.deepEqual(deliveryNote(result, p), want));
});
