import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createInputMemo, frameInput } from '../../src/chart/frame-input.js';
import { alertBells, drawBell } from '../../src/chart/overlays/alert-bells.js';
import { allAlerts, followStoredAlerts, onAlertsChange, storeAlerts } from '../../src/core/alert-store.js';
import { initStore } from '../../src/core/store.js';
import { widgetStub } from './support/widget.js';

const NOW_MS = Date.parse('2025-07-16T10:40:00-04:00');
const NOW_S = NOW_MS / 1000;

function memoryStorage(items) {
  const map = new Map(Object.entries(items));
  return {
    getItem: (k) => (map.has(k) ? map.get(k) : null),
    setItem: (k, v) => map.set(k, String(v)),
    removeItem: (k) => map.delete(k),
    key: (i) => [...map.keys()][i] ?? null,
    get length() { return map.size; },
  };
}

const storageEvent = (key, value) => Object.assign(new Event('storage'), { key, newValue: JSON.stringify(value) });

const priceAlert = (sym, price, id) => ({ sym, label: price.toFixed(2), price, id, made: 1 });

test('the window\u2019s alert list: checked on read, stored whole, and reloaded on another window\u2019s write', () => {
  const good = priceAlert('ES', 6300, 1.5);
  const storage = memoryStorage({
    'qv.alerts': JSON.stringify([good, { sym: 'ES', label: 'no price', id: 2, made: 1 }, { ...good, id: 'x' }]),
  });
  initStore({ storage });
  const target = new EventTarget();
  followStoredAlerts(target);
  const seen = [];
  onAlertsChange((list) => seen.push(list.map((a) => a.id)));

  assert.deepEqual(allAlerts(), [good]);
  storeAlerts([...allAlerts(), priceAlert('NQ', 23000, 3.5)]);
  assert.deepEqual(JSON.parse(storage.getItem('qv.alerts')).map((a) => a.id), [1.5, 3.5]);

  target.dispatchEvent(storageEvent('qv.alertFired', { id: 9 }));
  target.dispatchEvent(storageEvent('qv.alerts', [priceAlert('SPY', 600, 4.5), { junk: true }]));
  assert.deepEqual(allAlerts().map((a) => a.id), [4.5]);
  assert.deepEqual(seen, [[1.5, 3.5], [4.5]]);
});

// A chart of ES 5-minute bars from 95 to 105 around 10:00-10:35, with the bells overlay only.
function chart(over = {}) {
  const bars = Array.from({ length: 40 }, (_, k) => {
    const t = NOW_S - 300 * (40 - k);
    return { t, o: 100, c: 100, h: 105, l: 95, v: 1 };
  });
  return widgetStub([alertBells], { cmpBars: new Map(), bars, ...over });
}

// The bells' rows as the pointer layer would paint them, or null when the overlay is off.
function bellRows(c, nowMs = NOW_MS) {
  const input = frameInput(c, createInputMemo(), { W: 800, H: 500, dpr: 1 }, { nowMs, nowPerf: 0 });
  c.overlays.update(input, 'pointer');
  const [entry] = c.overlays.select({ layer: 'pointer' });
  if (!entry) return null;
  assert.equal(entry.view.x, 800 - 9);
  return entry.view.rows.map((y) => Math.round(input.coords.pOfY(y) * 100) / 100);
}

test('a chart marks the alerts of its symbol in view, a line alert where it is now', async (t) => {
  const line = { sym: 'ES', label: 'trend line', line: { a: { t: NOW_S - 3600, p: 96 }, b: { t: NOW_S, p: 100 } }, id: 5, made: 1 };
  const cases = [
    { name: 'a price in view', alerts: [priceAlert('ES', 101, 1)], want: [101] },
    { name: 'another symbol\u2019s alert is not drawn', alerts: [priceAlert('NQ', 101, 1)], want: null },
    { name: 'a price outside the range is left out', alerts: [priceAlert('ES', 101, 1), priceAlert('ES', 400, 2)], want: [101] },
    { name: 'a line alert at its price now', alerts: [line], want: [100] },
    { name: 'a line alert half an hour on', alerts: [line], nowMs: NOW_MS + 1800e3, want: [102] },
    { name: 'none while the chart compares symbols', alerts: [priceAlert('ES', 101, 1)], over: { cmp: ['NQ'] }, want: null },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      storeAlerts(c.alerts);
      assert.deepEqual(bellRows(chart(c.over), c.nowMs), c.want);
    });
  }
});

test('an alert added on a drawn chart rings its bell in the next frame, inside the region that frame repaints', () => {
  const c = chart();
  storeAlerts([priceAlert('ES', 101, 1)]);
  assert.deepEqual(bellRows(c), [101]);
  storeAlerts([priceAlert('ES', 101, 1), priceAlert('ES', 99, 2)]);
  assert.deepEqual(bellRows(c), [101, 99]);

  // Every point the glyph's path reaches lies in its bell's rectangle.
  const [entry] = c.overlays.select({ layer: 'pointer' });
  const rects = alertBells.bounds(entry.view);
  entry.view.rows.forEach((y, k) => {
    const pts = [];
    const ctx = {
      beginPath() {}, closePath() {}, fill() {},
      moveTo: (px, py) => pts.push([px, py]),
      lineTo: (px, py) => pts.push([px, py]),
      quadraticCurveTo: (cx, cy, px, py) => pts.push([cx, cy], [px, py]),
      arc: (cx, cy, r) => pts.push([cx - r, cy - r], [cx + r, cy + r]),
    };
    drawBell(ctx, entry.view.x, y);
    const [rx, ry, rw, rh] = rects[k];
    const outside = pts.filter(([px, py]) => px < rx || px > rx + rw || py < ry || py > ry + rh);
    assert.deepEqual(outside, [], `bell ${k}`);
  });
});
