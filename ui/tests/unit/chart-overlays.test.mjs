import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createInputMemo, frameInput } from '../../src/chart/frame-input.js';
import { OverlaySet, OVER, POINTER, UNDER, barsKey, newestKey } from '../../src/chart/overlay.js';
import { defaultShow } from '../../src/core/show-flags.js';

const at = (iso) => Date.parse(iso) / 1000;
const NOW_MS = Date.parse('2025-07-16T10:40:00-04:00');

// Five-minute bars up to 10:35, volumes 100, 200, ... and rising or falling in turn.
function bars(n, volume = (k) => 100 * (k + 1)) {
  const t0 = at('2025-07-16T10:35:00-04:00') - 300 * (n - 1);
  return Array.from({ length: n }, (_, k) => {
    const up = k % 2 === 0;
    return { t: t0 + 300 * k, o: up ? 100 : 101, c: up ? 101 : 100, h: 102, l: 99, v: volume(k) };
  });
}

// The widget's fields that the frame input reads, with its overlays.
function chart(overlays, over = {}) {
  return {
    sym: 'ES', tf: '5', tfSec: 300, intraday: true, awake: true, cmp: [], cb: {}, clean: false,
    show: { ...defaultShow(), svp: false }, levels: {}, fills: [], hourBars: [], replay: null, feedState: 'live',
    flash: null, hover: null, sel: null, pending: null, measure: null, slotW: 10, right: 0, yManual: null,
    barsVersion: 1, newestVersion: 1, bars: bars(40),
    overlays: new OverlaySet(overlays),
    ...over,
  };
}

const inputOf = (c, memo = createInputMemo(), dpr = 1) =>
  frameInput(c, memo, { W: 800, H: 500, dpr }, { nowMs: NOW_MS, nowPerf: 0 });

// A stand-in overlay that counts its builds.
function counting(name, layer, key, extra = {}) {
  const overlay = {
    name, layer, key, builds: 0,
    build(input) {
      overlay.builds++;
      return { n: input.n };
    },
    draw() {},
    ...extra,
  };
  return overlay;
}

test('views are rebuilt only when their key changes, and dropped while their overlay is off', () => {
  const still = counting('still', UNDER, barsKey);
  const moving = counting('moving', OVER, newestKey, { live: true });
  const gated = counting('gated', UNDER, barsKey, { active: (input) => !!input.show.rn });
  const c = chart([still, moving, gated]);
  const memo = createInputMemo();
  const frame = () => {
    const input = inputOf(c, memo);
    c.overlays.update(input, UNDER);
    c.overlays.update(input, OVER);
    return Object.fromEntries(c.overlays.entries.map((e) => [e.overlay.name, e.changed]));
  };
  c.show.rn = true;
  assert.deepEqual(frame(), { still: true, moving: true, gated: true });
  assert.deepEqual(frame(), { still: false, moving: false, gated: false }, 'nothing changed: every view kept');
  // A tick inside the price range: only the view that follows the newest bar is built again.
  c.bars[39].c = 101.5;
  c.newestVersion++;
  assert.deepEqual(frame(), { still: false, moving: true, gated: false });
  // Scrolling moves the geometry: every view is built again.
  c.right = 3;
  assert.deepEqual(frame(), { still: true, moving: true, gated: true });
  c.show.rn = false;
  assert.deepEqual(frame(), { still: false, moving: false, gated: true }, 'a view that goes counts as a change');
  assert.equal(c.overlays.entries[2].view, null);
  assert.deepEqual([still.builds, moving.builds, gated.builds], [2, 3, 2]);
});

test('overlays decide the lower panes, the price range takes their key-level lines, tags and hits come from their views', () => {
  const paneOf = (name, pane, active) => counting(name, UNDER, barsKey, { pane, active });
  const lines = [{ v: 103.5, col: '#fdba74', dash: [], code: 'PDH' }, { v: 80, col: '#5eead4', dash: [], code: 'FAR' }];
  const levels = counting('levels', UNDER, barsKey, { lines: () => lines, tags: () => lines });
  const marks = (name, hit) => counting(name, OVER, barsKey, { hit: () => hit });
  const c = chart([
    paneOf('volume', 'volume', () => true), paneOf('script', 'script', (input) => !!input.scripts.pane), levels,
    marks('lower', { id: 1 }), marks('upper', { id: 2 }), marks('none', null),
  ]);
  const input = inputOf(c);
  assert.deepEqual(Object.keys(input.panes), ['volume']);
  assert.equal(input.G.paneH, 0, 'no script pane without a pane result');
  assert.deepEqual(input.lines, lines);
  // Bars from 99 to 102: the line at 103.5 widens the range, the one at 80 lies too far out.
  assert.ok(input.G.hi > 103.5 && input.G.lo > 90, `${input.G.lo}..${input.G.hi}`);
  c.overlays.update(input, UNDER);
  c.overlays.update(input, OVER);
  assert.deepEqual(c.overlays.tags(), lines);
  assert.deepEqual(c.overlays.hitTest(10, 10), [{ name: 'upper', item: { id: 2 } }, { name: 'lower', item: { id: 1 } }]);

  const withPane = inputOf(chart(c.overlays.entries.map((e) => e.overlay), { cb: { scriptsFor: () => ({ overlay: [], pane: { plots: [] } }) } }));
  assert.deepEqual(Object.keys(withPane.panes), ['volume', 'script']);
  assert.ok(withPane.panes.script.top > withPane.panes.volume.top);
  assert.ok(withPane.G.ch < input.G.ch);
});

test('the pointer layer is never live', () => {
  assert.throws(() => new OverlaySet([{ name: 'x', layer: POINTER, live: true }]), /pointer layer is never live/);
});
