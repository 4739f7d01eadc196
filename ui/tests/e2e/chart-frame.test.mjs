// The chart frame in Chromium, on a stand-in chart widget: candles land where the coordinates say,
// in their colours; the newest candle follows ticks; the cached static layers give the same picture
// as painting everything afresh, also after ticks, scrolling and with overlays under the candles.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';
import { sourceMaps, startSuite } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));

// Loaded into probe.html: the chart modules and a factory of chart widgets, each in a chart box of
// its own, awake and loaded with the bars it is given (no back end).
const LAB = `
import { ChartView } from './chart-view.js';
import { chartEnv } from './chart-env.js';
import { UNDER, barsKey, newestKey } from './overlay.js';
import { levelLinesOverlay } from './overlays/key-levels.js';
import { palette } from './palette.js';
import { defaultShow } from '../core/show-flags.js';
import { storeAlerts } from '../core/alert-store.js';
import { drawingsOf, saveDrawings } from '../drawings/drawings-store.js';

function makeChart({ w = 900, h = 520, sym = 'ES', tf = '5', bars = [], show = {}, extra = {}, overlays = [] } = {}) {
  const chart = new ChartView(sym, tf, [], {}, { ...defaultShow(), ...show });
  chart.box.style.cssText = 'position:relative;width:' + w + 'px;height:' + h + 'px;background:#171b21';
  document.body.appendChild(chart.box);
  for (const o of overlays) chart.overlays.add(o);
  Object.assign(chart, { awake: true, loaded: true, loadedAt: Date.now(), bars }, extra);
  return chart;
}

// Bars of a wavy made-up price, one per bucket, ending at the bucket before 'end'.
function makeBars(n, tfSec, endS, start = 5000) {
  const bars = [];
  let p = start;
  for (let k = 0; k < n; k++) {
    const t = Math.floor(endS / tfSec) * tfSec - (n - k) * tfSec;
    const o = p;
    p += Math.sin(k / 7) * 3 + ((k * 7919) % 13 - 6) * 0.4;
    const c = p;
    bars.push({ t, o, h: Math.max(o, c) + 1 + (k % 3), l: Math.min(o, c) - 1 - (k % 2), c, v: 100 + ((k * 31) % 400) });
  }
  return bars;
}

// Both canvases, the main one first.
function pixels(chart) {
  const one = (c) => c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  return [one(chart.canvas), one(chart.pointerCanvas)];
}

// Largest channel difference and how many pixels differ at all.
function compare(a, b) {
  let max = 0;
  let count = 0;
  for (let k = 0; k < a.length; k++) {
    for (let i = 0; i < a[k].length; i += 4) {
      const d = Math.max(Math.abs(a[k][i] - b[k][i]), Math.abs(a[k][i + 1] - b[k][i + 1]), Math.abs(a[k][i + 2] - b[k][i + 2]), Math.abs(a[k][i + 3] - b[k][i + 3]));
      if (d > 0) count++;
      if (d > max) max = d;
    }
  }
  return { max, count };
}

function pixelAt(chart, x, y, canvas = chart.canvas) {
  const r = globalThis.devicePixelRatio || 1;
  return [...canvas.getContext('2d').getImageData(Math.round(x * r), Math.round(y * r), 1, 1).data];
}

// Counts the canvas calls made on each context while fn runs: Map of canvas -> calls.
function countCalls(fn) {
  const calls = new Map();
  const names = ['fillRect', 'rect', 'lineTo', 'moveTo', 'fillText', 'drawImage', 'stroke', 'fill', 'clearRect'];
  const proto = CanvasRenderingContext2D.prototype;
  const saved = {};
  for (const n of names) {
    saved[n] = proto[n];
    proto[n] = function counted(...a) { calls.set(this.canvas, (calls.get(this.canvas) ?? 0) + 1); return saved[n].apply(this, a); };
  }
  try {
    fn();
  } finally {
    for (const n of names) proto[n] = saved[n];
  }
  return calls;
}

window.lab = {
  makeChart, makeBars, pixels, compare, pixelAt, countCalls, palette, chartEnv, UNDER, barsKey, newestKey, levelLinesOverlay,
  storeAlerts, drawingsOf, saveDrawings,
};
`;

let suite;
let labJs;
before(async () => {
  suite = await startSuite();
  const out = await build({
    stdin: { contents: LAB, resolveDir: join(here, '..', '..', 'src', 'chart'), sourcefile: 'lab.js' },
    bundle: true, format: 'iife', target: ['es2022'], sourcemap: sourceMaps, write: false, logLevel: 'warning',
  });
  labJs = out.outputFiles[0].text;
});
after(async () => { await suite?.close(); });

// A Wednesday, 10:40 New York.
const NOW = '2025-07-16T10:40:00-04:00';

async function labPage({ scale } = {}) {
  const page = await suite.newPage({ time: NOW, scale });
  await page.goto(suite.url('probe.html'));
  await page.addScriptTag({ content: labJs });
  return page;
}

const hex = (h) => [Number.parseInt(h.slice(1, 3), 16), Number.parseInt(h.slice(3, 5), 16), Number.parseInt(h.slice(5, 7), 16), 255];

test('candles are drawn at their coordinates in their colours', async () => {
  const page = await labPage();
  const r = await page.evaluate(() => {
    const { makeChart, pixelAt } = window.lab;
    const t0 = Date.parse('2025-07-16T09:30:00-04:00') / 1000;
    // Alternating rising and falling bars with tall bodies; the newest is still forming.
    const bars = [];
    for (let k = 0; k < 40; k++) {
      const up = k % 2 === 0;
      bars.push({ t: t0 + 300 * k, o: up ? 100 : 110, c: up ? 110 : 100, h: 112, l: 98, v: 10 });
    }
    const chart = makeChart({ bars, show: { vol: false, svp: false, vwap: false }, extra: { slotW: 12 } });
    chart.draw();
    const out = [];
    for (const k of [10, 11, 30, 31, 39]) {
      out.push({ k, body: pixelAt(chart, chart.xOfIdx(k), chart.y(105)), gap: pixelAt(chart, chart.xOfIdx(k) + 5.5, chart.y(105)) });
    }
    return { out, G: chart.G };
  });
  assert.equal(r.G.iTo, 39);
  for (const { k, body, gap } of r.out) {
    assert.deepEqual(body, hex(k % 2 === 0 ? '#4ade80' : '#f0322e'), `bar ${k}`);
    assert.notDeepEqual(gap, body, `between bars ${k} and ${k + 1}`);
  }
  assert.deepEqual(page.pageErrors, []);
});

// Sessions (shading, open and close lines, the gaps between days) are for intraday charts: a daily
// chart paints the same picture whether it shows extended hours or not.
test('a daily chart has no session marks, with extended hours on or off', async () => {
  const page = await labPage();
  const r = await page.evaluate(() => {
    const { makeChart, pixels, compare } = window.lab;
    const t0 = Date.parse('2025-01-06T00:00:00-05:00') / 1000;
    const bars = [];
    for (let k = 0; k < 60; k++) bars.push({ t: t0 + 86400 * k, o: 100 + (k % 7), c: 102 + (k % 5), h: 110, l: 95, v: 50 + 10 * k });
    const painted = (eth) => {
      const chart = makeChart({ tf: 'D', tfSec: 86400, bars, show: { svp: false, eth }, extra: { slotW: 12 } });
      chart.draw();
      const p = pixels(chart);
      chart.box.remove();
      return p;
    };
    return compare(painted(true), painted(false));
  });
  assert.deepEqual(r, { max: 0, count: 0 });
  assert.deepEqual(page.pageErrors, []);
});

// The price pane's clip is the plot, from y = 30 down ch px: a drawing shows on the plot's first
// rows and is cut where the plot ends.
test('a horizontal line on the plot\'s top rows shows, one just under the plot is cut', async () => {
  const page = await labPage();
  const r = await page.evaluate(() => {
    const { makeChart, makeBars, pixelAt, drawingsOf, saveDrawings } = window.lab;
    const bars = makeBars(300, 300, Date.now() / 1000);
    const chart = makeChart({ bars, show: { svp: false, vol: false } });
    chart.draw();
    const bottom = 30 + chart.G.ch;
    const list = drawingsOf(chart.sym);
    const at = (y) => ({ id: list.length + 1, type: 'hline', color: '#f0abfc', pts: [{ t: bars.at(-20).t, p: chart.pOfY(y) }] });
    list.push(at(32.5), at(bottom + 3.5));
    saveDrawings(chart.sym);
    chart.draw();
    const x = 8 + chart.G.cw / 2 + 20;
    const out = { top: pixelAt(chart, x, 32.5), below: pixelAt(chart, x, bottom + 3.5) };
    list.length = 0;
    saveDrawings(chart.sym);
    return out;
  });
  const pink = (px) => Math.abs(px[0] - 0xf0) < 40 && Math.abs(px[1] - 0xab) < 40 && Math.abs(px[2] - 0xfc) < 40;
  assert.ok(pink(r.top), `the line 2.5 px under the plot's top: ${r.top}`);
  assert.ok(!pink(r.below), `the line 3.5 px under the plot's bottom: ${r.below}`);
});

test('the newest candle follows ticks; a new bucket opens a bar', async () => {
  const page = await labPage();
  const r = await page.evaluate(() => {
    const { makeChart, makeBars } = window.lab;
    const now = Date.now() / 1000;
    const bars = makeBars(300, 300, now);
    // The newest bar is the current bucket, 10:40.
    bars.push({ t: Math.floor(now / 300) * 300, o: 5000, h: 5001, l: 4999, c: 5001, v: 1 });
    const chart = makeChart({ bars, show: { vol: false, svp: false }, extra: { slotW: 10 } });
    chart.draw();
    // Top of the newest candle's wick: the first row from the top with the up colour.
    const top = () => {
      const x = Math.round(chart.xOfIdx(chart.bars.length - 1));
      const col = chart.ctx.getImageData(x, 0, 1, chart.canvas.height).data;
      for (let y = 0; y < chart.canvas.height; y++) {
        if (col[4 * y] === 0x4a && col[4 * y + 1] === 0xde) return y;
      }
      return -1;
    };
    const before = top();
    chart.onTick({ symbol: 'ES', t: Date.now(), price: 5004, size: 2, side: 0 });
    chart.draw();
    const after = top();
    const n = chart.bars.length;
    chart.onTick({ symbol: 'ES', t: Date.now() + 300000, price: 5003, size: 1, side: 0 });
    chart.draw();
    return { before, after, expected: Math.round(chart.y(5004)), n, n2: chart.bars.length, last: chart.bars.at(-1), prev: chart.bars.at(-2) };
  });
  assert.ok(r.before > 0 && r.after > 0);
  assert.ok(r.after < r.before, `the wick rose: ${r.before} -> ${r.after}`);
  assert.equal(r.n2, r.n + 1);
  assert.deepEqual([r.prev.h, r.prev.c, r.prev.v], [5004, 5004, 3]);
  assert.deepEqual([r.last.o, r.last.h, r.last.l, r.last.c, r.last.v], [5003, 5003, 5003, 5003, 1]);
});

// Paints the chart once with the layer cache and once without, in two canvases of the same state;
// answers how far the pictures differ.
async function cachedVersusFresh(page, scenario) {
  return page.evaluate((scenario) => {
    const { makeChart, makeBars, pixels, compare, palette, UNDER, newestKey, levelLinesOverlay } = window.lab;
    const now = Date.now() / 1000;
    const bars = makeBars(1500, 300, now);
    const lines = [
      { v: bars.at(-1).c + 6, col: palette.pd, dash: [], code: 'PDH' },
      { v: bars.at(-1).c - 7, col: palette.on, dash: [3, 3], code: 'ONL' },
    ];
    const overlays = () => {
      const list = [levelLinesOverlay({ lines: () => lines, broken: () => new Set(['ONL']) })];
      if (scenario.overlays) {
        // A stand-in analytic overlay that changes with every tick and must lie under the candles.
        list.push({
          name: 'zones', layer: UNDER, live: true, key: newestKey, build: () => ({}),
          draw(pen) {
            pen.fill('rgba(240,171,252,0.5)');
            pen.ctx.fillRect(100, 60, 400, 300);
          },
        });
      }
      if (scenario.boundedOverlay) {
        // One by the newest candle that says where it paints: ticks repaint only the box around it.
        const zone = [700, 150, 60, 200];
        list.push({
          name: 'zone', layer: UNDER, live: true, key: newestKey, build: () => ({}),
          bounds: () => [zone],
          draw(pen) {
            pen.fill('rgba(240,171,252,0.5)');
            pen.ctx.fillRect(...zone);
          },
        });
      }
      return list;
    };
    const extra = { slotW: scenario.slotW ?? 7, levels: { em: 9, open: bars.at(-1).c } };
    const show = { svp: !!scenario.svp, rn: true, eth: scenario.eth ?? true };
    const a = makeChart({ bars, show, extra, overlays: overlays() });
    const b = makeChart({ bars, show, extra, overlays: overlays() });
    b.frame.cacheLayers = false;
    const both = (fn) => { fn(a); fn(b); };
    const paint = () => {
      a.draw();
      b.draw();
      return compare(pixels(a), pixels(b));
    };
    const results = [];
    results.push(['first frame', paint()]);
    let price = bars.at(-1).c;
    for (let k = 0; k < 30; k++) {
      price += (k % 5) - 2 + (k === 20 ? 40 : 0);
      // Each chart gets its own copy of the tick, as the page hands every tick to every chart.
      both((c) => c.onTick({ symbol: 'ES', t: Date.now() + k * 20000, price, size: 3, side: 0 }));
      results.push([`tick ${k}`, paint()]);
    }
    // The newest bar takes the largest volume in view: the volume pane rescales on each tick.
    for (const size of [2000, 3500]) {
      both((c) => c.onTick({ symbol: 'ES', t: c.bars.at(-1).t * 1000 + 1000, price, size, side: 0 }));
      results.push([`volume ${size}`, paint()]);
    }
    both((c) => { c.hover = { px: 400, py: 200 }; });
    results.push(['crosshair', paint()]);
    both((c) => { c.right = 40.5; });
    results.push(['scrolled back', paint()]);
    both((c) => { c.right = -20; c.hover = null; });
    results.push(['pulled into the future', paint()]);
    both((c) => { c.yManual = { lo: price - 50, hi: price + 50 }; });
    results.push(['manual range', paint()]);
    // After whole frames in a row the layers are filled by the next frame that paints over them: a
    // tick, or a tick that rescales the volume pane.
    const tickAt = (ms, size) => both((c) => c.onTick({ symbol: 'ES', t: c.bars.at(-1).t * 1000 + ms, price, size, side: 0 }));
    both((c) => { c.right = 0; });
    results.push(['back to the live edge', paint()]);
    price += 1;
    tickAt(2000, 1);
    results.push(['tick after whole frames', paint()]);
    for (const right of [3, 0]) {
      both((c) => { c.right = right; });
      results.push([`panned to ${right}`, paint()]);
    }
    tickAt(3000, 6000);
    results.push(['volume after whole frames', paint()]);
    price -= 1;
    tickAt(4000, 1);
    results.push(['tick after that', paint()]);
    // The volume pane goes and comes back while ticks come.
    both((c) => { c.show.vol = false; });
    results.push(['volume pane turned off after a tick', paint()]);
    tickAt(5000, 1);
    results.push(['tick without the volume pane', paint()]);
    both((c) => { c.show.vol = true; });
    results.push(['volume pane turned on after a tick', paint()]);
    tickAt(6000, 1);
    results.push(['tick with the volume pane back', paint()]);
    return results;
  }, scenario);
}

for (const scenario of [
  { name: 'plain' },
  { name: 'with an overlay under the candles', overlays: true },
  { name: 'with an overlay under the candles that says where it paints', boundedOverlay: true },
  { name: 'regular hours only, narrow slots', eth: false, slotW: 1.5 },
  { name: 'at a device pixel ratio of 1.5', scale: 1.5 },
  { name: 'with the session profile', svp: true },
  { name: 'with the session profile at a device pixel ratio of 1.5', svp: true, scale: 1.5 },
]) {
  test(`cached layers paint the same picture as a fresh frame: ${scenario.name}`, async () => {
    const page = await labPage({ scale: scenario.scale });
    // Same bars in both charts, but each chart takes ticks into its own list.
    await page.evaluate(() => {
      const orig = window.lab.makeChart;
      window.lab.makeChart = (o) => orig({ ...o, bars: o.bars.map((b) => ({ ...b })) });
    });
    const results = await cachedVersusFresh(page, scenario);
    for (const [step, d] of results) {
      // Candles blended onto their own layer and that layer onto the overlay (or the session profile)
      // round each channel twice, so their soft edges over it may differ by a few levels.
      const limit = scenario.overlays || scenario.boundedOverlay || scenario.svp ? 4 : 0;
      assert.ok(d.max <= limit, `${step}: ${d.count} pixels differ, by up to ${d.max}`);
    }
    assert.deepEqual(page.pageErrors, []);
  });
}

// A new size clears the canvas's drawing state (font, alignment, colours, line width) behind the
// pen's back. The frame of a chart box that changed size while ticks came paints over its layers;
// what it paints first must still get its own font and colours: the session profile's share
// label beside its POC comes first here, after a last-price tag with a countdown whose 10-px font
// the pen remembers. A fill on the chart (drawn on every frame, without saying where) makes each
// tick frame paint over the whole canvas, so the pen's memory outlives the frame.
for (const scale of [1, 2]) {
  test(`after the chart box changes size while ticks come, the frame paints what a fresh one paints (ratio ${scale})`, async () => {
    const page = await labPage({ scale });
    const r = await page.evaluate(async () => {
      const { makeChart, makeBars, pixels, compare } = window.lab;
      const bars = makeBars(600, 300, Date.now() / 1000);
      const fills = [{ t: bars.at(-10).t, buy: true, qty: 1, price: bars.at(-10).l, what: 'ES' }];
      const make = () => makeChart({ bars: bars.map((b) => ({ ...b })), show: { svp: true, fills: true }, extra: { fills } });
      const a = make();
      const b = make();
      b.frame.cacheLayers = false;
      let price = bars.at(-1).c;
      for (let k = 0; k < 3; k++) {
        price += 0.5;
        for (const c of [a, b]) {
          c.onTick({ symbol: 'ES', t: Date.now() + k * 1000, price, size: 5, side: 0 });
          c.draw();
        }
      }
      const before = compare(pixels(a), pixels(b));
      for (const c of [a, b]) c.box.style.width = '700px';
      // Observers are told in the order they began to observe: the charts' own have drawn by then.
      await new Promise((ok) => {
        const seen = new ResizeObserver(() => {
          seen.disconnect();
          ok();
        });
        seen.observe(b.box);
      });
      return { before, after: compare(pixels(a), pixels(b)), width: a.G.W };
    });
    assert.equal(r.width, 700);
    // As for the cached layers with the session profile: soft edges blended twice may differ a little.
    assert.ok(r.before.max <= 4, `before: ${r.before.count} pixels differ, by up to ${r.before.max}`);
    assert.ok(r.after.max <= 4, `after the resize: ${r.after.count} pixels differ, by up to ${r.after.max}`);
    assert.deepEqual(page.pageErrors, []);
  });
}

test('a tick frame repaints only the live part', async () => {
  const page = await labPage();
  const r = await page.evaluate(() => {
    const { makeChart, makeBars, countCalls } = window.lab;
    const bars = makeBars(1500, 300, Date.now() / 1000);
    // The session profile, which every trade changes, is live too: off here, so that the count is
    // the frame's own.
    const chart = makeChart({ bars, show: { svp: false }, extra: { slotW: 3 } });
    chart.draw();
    const total = (calls) => [...calls.values()].reduce((a, b) => a + b, 0);
    // The first tick opens the current bucket's bar; the others only move it. The first frame that
    // paints over the layers after two whole frames in a row fills them.
    const p = chart.bars.at(-1).c;
    for (const [k, dp] of [0.25, 0.5].entries()) {
      chart.onTick({ symbol: 'ES', t: Date.now() + k * 1000, price: p + dp, size: 1, side: 0 });
      chart.draw();
    }
    chart.onTick({ symbol: 'ES', t: Date.now() + 2000, price: p + 0.75, size: 1, side: 0 });
    const tickCalls = total(countCalls(() => chart.draw()));
    chart.frame.forget();
    const fullCalls = total(countCalls(() => chart.draw()));
    return { tickCalls, fullCalls, visible: chart.G.iTo - chart.G.iFrom + 1 };
  });
  assert.ok(r.visible > 200, JSON.stringify(r));
  assert.ok(r.tickCalls < 60, `tick frame: ${r.tickCalls} canvas calls`);
  assert.ok(r.fullCalls > 4 * r.tickCalls, `full frame: ${r.fullCalls} calls`);
});

// A tick at the live edge paints the box around the newest candle, its volume column, the axis tags,
// the last price and the session profile's lane, and nothing else: a mark left on the canvas away
// from them stays, one on the last-price tag is painted over.
for (const c of [
  { name: 'without the session profile', svp: false, size: 1, kept: [true, true, true, false] },
  { name: 'with the session profile', svp: true, size: 1, kept: [true, true, true, false] },
]) {
  test(`a tick at the live edge repaints only a strip by the price axis: ${c.name}`, async () => {
    const page = await labPage();
    const r = await page.evaluate((c) => {
      const { makeChart, makeBars } = window.lab;
      const bars = makeBars(1500, 300, Date.now() / 1000);
      const last = bars.at(-1);
      const levels = { pdh: last.c + 6, onl: last.c - 7, em: 9, open: last.c };
      const chart = makeChart({ w: 900, h: 520, bars, show: { svp: c.svp }, extra: { levels } });
      let price = last.c;
      const tick = () => {
        price += 0.25;
        chart.onTick({ symbol: 'ES', t: Date.now(), price, size: c.size, side: 0 });
        chart.draw();
      };
      chart.draw();
      tick();
      const edge = Math.round(chart.xOfIdx(chart.bars.length - 1));
      // Left of the newest candle in the price pane and in the volume pane; on the last-price tag.
      const spots = [[200, 200], [edge - 40, 100], [edge - 40, 460], [8 + chart.G.cw + 40, Math.round(chart.y(price))]];
      const ctx = chart.ctx;
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.fillStyle = '#ff00ff';
      for (const [x, y] of spots) ctx.fillRect(x, y, 2, 2);
      tick();
      tick();
      return spots.map(([x, y]) => ctx.getImageData(x, y, 1, 1).data.join(',') === '255,0,255,255');
    }, c);
    assert.deepEqual(r, c.kept);
    assert.deepEqual(page.pageErrors, []);
  });
}

// The box clips nothing (a rounded clip costs the compositor a mask on every frame), so the canvas
// leaves the box's corners outside its inner curve transparent itself, on every kind of frame; the
// price-axis strip still reaches the box's edge beside them.
test('the canvas leaves the box\'s rounded corners transparent on a first, a tick and a full frame', async () => {
  const page = await labPage({ scale: 2 });
  const r = await page.evaluate(() => {
    const { makeChart, makeBars } = window.lab;
    const chart = makeChart({ w: 600, h: 400, bars: makeBars(300, 300, Date.now() / 1000) });
    const alpha = (x, y) => chart.ctx.getImageData(x, y, 1, 1).data[3];
    // Device pixels: the inner radius of 7 CSS px is 14 here.
    const look = () => {
      const { width: W, height: H } = chart.canvas;
      return {
        corners: [alpha(W - 1, 0), alpha(W - 3, 1), alpha(W - 1, H - 1), alpha(W - 2, H - 3)],
        strip: [alpha(W - 1, 15), alpha(W - 16, 0), alpha(W - 1, H - 16), alpha(W - 16, H - 1)],
      };
    };
    chart.draw();
    const first = look();
    chart.onTick({ symbol: 'ES', t: Date.now(), price: chart.bars.at(-1).c + 1, size: 1, side: 0 });
    chart.draw();
    const tick = look();
    chart.frame.forget();
    chart.draw();
    return { first, tick, full: look() };
  });
  for (const [frame, look] of Object.entries(r)) {
    assert.deepEqual(look.corners, [0, 0, 0, 0], `${frame} frame: corners`);
    assert.deepEqual(look.strip, [255, 255, 255, 255], `${frame} frame: the axis strip`);
  }
  assert.deepEqual(page.pageErrors, []);
});

// Reads the canvas in device pixels around candles of daily bars (no session shading): in a row
// across a body or a wick, and down a column at a body's edge, every pixel is either exactly the
// candle's colour or exactly what the canvas holds between the candles there, so no edge is
// smeared over two pixels; the wick sits in the body's middle; the volume column under a candle
// spans the body's pixels; grid lines are whole rows of one colour.
test('candle edges, volume columns and grid lines fall on whole device pixels', async (t) => {
  for (const scale of [1, 1.25, 1.5, 2]) {
    await t.test(`device pixel ratio ${scale}`, async () => {
      const page = await labPage({ scale });
      const r = await page.evaluate(() => {
        const { makeChart } = window.lab;
        const t0 = Date.parse('2025-01-06T00:00:00-05:00') / 1000;
        const bars = [];
        for (let k = 0; k < 30; k++) {
          const up = k % 2 === 0;
          bars.push({ t: t0 + 86400 * k, o: up ? 100 : 110, c: up ? 110 : 100, h: 115, l: 95, v: 50 + 10 * k });
        }
        const chart = makeChart({ tf: 'D', tfSec: 86400, bars, show: { svp: false }, extra: { slotW: 13.3 } });
        chart.draw();
        const ratio = devicePixelRatio;
        const { width, data } = chart.ctx.getImageData(0, 0, chart.canvas.width, chart.canvas.height);
        const at = (x, y) => data.slice(4 * (y * width + x), 4 * (y * width + x) + 4).join(',');
        const dev = (v) => Math.round(v * ratio);
        const slot = chart.G.slotW * ratio;
        // The runs of `colour` in a row between a and b, and the pixels that are neither it nor the
        // canvas between the candles (gapX) in that row.
        const scanRow = (y, a, b, colour, gapX) => {
          const runs = [];
          const smeared = [];
          const gap = at(gapX, y);
          for (let x = a; x < b; x++) {
            const p = at(x, y);
            if (p === colour) {
              const run = runs[runs.length - 1];
              if (run && run[1] === x) run[1] = x + 1;
              else runs.push([x, x + 1]);
            } else if (p !== gap) smeared.push([x, y, p, gap]);
          }
          return { runs, smeared };
        };
        const out = [];
        for (const k of [9, 10, 29]) {
          const centre = dev(chart.xOfIdx(k));
          const a = Math.round(centre - slot / 2) + 1;
          const b = Math.round(centre + slot / 2) - 1;
          const gapX = Math.round(centre + slot / 2);
          const colour = at(centre, dev(chart.y(105)));
          const body = scanRow(dev(chart.y(105)), a, b, colour, gapX);
          const wick = scanRow(dev(chart.y(112.5)), a, b, colour, gapX);
          // Down the body's left column, from above the high to below the low.
          const left = body.runs[0]?.[0] ?? centre;
          const column = [];
          for (let y = dev(chart.y(115)) - 3; y <= dev(chart.y(95)) + 3; y++) {
            const p = at(left, y);
            if (p !== colour && p !== at(gapX, y)) column.push([left, y, p]);
          }
          // The volume column under the candle, two rows above the pane's bottom.
          const paneTop = 30 + chart.G.ch + 10;
          const paneHeight = Math.round(0.16 * (chart.G.H - 54));
          const vy = dev(paneTop + paneHeight) - 2;
          const volume = scanRow(vy, a, b, at(centre, vy), gapX);
          out.push({ k, colour, body, wick, column, volume });
        }
        // Grid lines down a column between two candles, inside the price pane.
        const gx = Math.round(dev(chart.xOfIdx(12)) + slot / 2);
        const grid = [];
        for (let y = dev(30) + 1; y < dev(30 + chart.G.ch) - 1; y++) {
          const p = at(gx, y);
          if (p !== '0,0,0,0') grid.push([y, p]);
        }
        return { ratio, out, grid, line: Math.max(1, Math.round(ratio)), slotW: chart.G.slotW };
      });
      assert.equal(r.ratio, scale);
      for (const c of r.out) {
        const name = `candle ${c.k} at ratio ${scale}`;
        assert.deepEqual(c.body.smeared, [], `${name}: body row`);
        assert.deepEqual(c.wick.smeared, [], `${name}: wick row`);
        assert.deepEqual(c.column, [], `${name}: left column`);
        assert.equal(c.body.runs.length, 1, `${name}: one body run ${JSON.stringify(c.body.runs)}`);
        assert.equal(c.wick.runs.length, 1, `${name}: one wick run ${JSON.stringify(c.wick.runs)}`);
        const [[bl, br]] = c.body.runs;
        const [[wl, wr]] = c.wick.runs;
        assert.equal(wr - wl, r.line, `${name}: wick width`);
        assert.equal(bl + br, wl + wr, `${name}: wick in the body's middle`);
        assert.ok(Math.abs(br - bl - 0.65 * r.slotW * scale) <= 1, `${name}: body ${br - bl} px`);
        assert.deepEqual(c.volume.smeared, [], `${name}: volume row`);
        assert.deepEqual(c.volume.runs, c.body.runs, `${name}: the volume column spans the body`);
      }
      // Grid lines: whole rows of the grid colour, one line width tall.
      assert.ok(r.grid.length > 0);
      const rows = [];
      for (const [y, p] of r.grid) {
        assert.equal(p, '28,33,41,255', `row ${y}`);
        const run = rows[rows.length - 1];
        if (run && run[1] === y) run[1] = y + 1;
        else rows.push([y, y + 1]);
      }
      for (const [a, b] of rows) assert.equal(b - a, r.line, `grid line at ${a}`);
      assert.deepEqual(page.pageErrors, []);
    });
  }
});

test('a pointer move repaints only the pointer canvas; a tick repaints the main canvas over its cached layer', async () => {
  const page = await labPage();
  const r = await page.evaluate(() => {
    const { makeChart, makeBars, countCalls } = window.lab;
    const chart = makeChart({ bars: makeBars(600, 300, Date.now() / 1000) });
    chart.draw();
    const name = (canvas) => (canvas === chart.canvas ? 'main' : canvas === chart.pointerCanvas ? 'pointer' : 'layer');
    const frame = () => {
      const out = {};
      for (const [canvas, n] of countCalls(() => chart.draw())) out[name(canvas)] = (out[name(canvas)] ?? 0) + n;
      return out;
    };
    chart.hover = { px: 300, py: 200 };
    const enter = frame();
    chart.hover = { px: 320, py: 210 };
    const move = frame();
    const still = frame();
    const last = chart.bars.at(-1);
    chart.onTick({ symbol: 'ES', t: last.t * 1000 + 1000, price: last.c, size: 0, side: 0 });
    const tick = frame();
    return { enter, move, still, tick };
  });
  assert.deepEqual(Object.keys(r.enter), ['pointer']);
  assert.deepEqual(Object.keys(r.move), ['pointer'], JSON.stringify(r.move));
  assert.deepEqual(r.still, {}, 'nothing changed, nothing painted');
  assert.ok(r.tick.main > 0 && !r.tick.layer, JSON.stringify(r.tick));
});

// A pointer move clears only what the pointer canvas's overlays covered: after a few moves (on
// whole and on fractional CSS px) the pointer canvas is the same as one that drew the last
// position afresh, with the volume header under the vertical line and without it; and a pointer
// overlay that paints into a corner leaves the box's corner transparent.
test('the crosshair moves without leaving pixels behind; the pointer canvas keeps its corners cut', async (t) => {
  for (const scale of [1, 1.5, 2]) {
    await t.test(`device pixel ratio ${scale}`, async () => {
      const page = await labPage({ scale });
      const r = await page.evaluate(() => {
        const { makeChart, makeBars, compare } = window.lab;
        const bars = makeBars(300, 300, Date.now() / 1000);
        const last = { px: 300.25, py: 180.5 };
        const pointer = (c) => c.pointerCanvas.getContext('2d').getImageData(0, 0, c.pointerCanvas.width, c.pointerCanvas.height).data;
        const stale = {};
        for (const vol of [true, false]) {
          const moved = makeChart({ bars, show: { svp: false, vol } });
          const fresh = makeChart({ bars, show: { svp: false, vol } });
          moved.draw();
          for (const hover of [{ px: 200, py: 150 }, { px: 420.5, py: 260.25 }, { px: 301, py: 181 }, last]) {
            moved.hover = hover;
            moved.draw();
          }
          fresh.draw();
          fresh.hover = last;
          fresh.draw();
          stale[vol ? 'with volume' : 'without volume'] = compare([pointer(moved)], [pointer(fresh)]);
          moved.box.remove();
          fresh.box.remove();
        }
        // A square over the top left corner while the pointer is left of x = 100.
        const square = {
          name: 'square', layer: 'pointer', active: (input) => !!input.hover && input.hover.px < 100,
          key: () => [], build: () => ({}), bounds: () => [[0, 0, 40, 40]],
          draw(pen) {
            pen.fill('#f0abfc');
            pen.ctx.fillRect(0, 0, 40, 40);
          },
        };
        // And a see-through one over it, painted last: the corner is cut whole all the same.
        const veil = {
          ...square,
          name: 'veil',
          draw(pen) {
            pen.alpha(0.5).fill('#f0abfc');
            pen.ctx.fillRect(0, 0, 40, 40);
          },
        };
        const chart = makeChart({ bars, overlays: [square, veil] });
        const alpha = (x, y) => chart.pointerCanvas.getContext('2d').getImageData(x, y, 1, 1).data[3];
        const corners = [];
        for (const px of [300, 50, 60, 300]) {
          chart.hover = { px, py: 200 };
          chart.draw();
          corners.push([px, alpha(0, 0), alpha(30, 30)]);
        }
        return { stale, corners };
      });
      for (const [name, diff] of Object.entries(r.stale)) assert.deepEqual(diff, { max: 0, count: 0 }, name);
      assert.deepEqual(r.corners, [[300, 0, 0], [50, 0, 255], [60, 0, 255], [300, 0, 0]]);
      assert.deepEqual(page.pageErrors, []);
    });
  }
});

// Pointer moves through the page's handler, each drawn in the animation frame it asks for: a frame
// of the pointer alone paints only the pointer canvas and the legend over the last frame's input.
// Whatever else changed by then (a tick in the same frame, the box's size, drawings or alerts
// stored elsewhere) makes it a whole frame: both canvases and the legend end as a fresh chart
// draws them.
test('a frame of the pointer alone paints what a whole frame would, also with a tick, a new size, drawings or alerts changed', async () => {
  const page = await labPage();
  const r = await page.evaluate(async () => {
    const { makeChart, makeBars, pixels, compare, chartEnv, storeAlerts, drawingsOf, saveDrawings } = window.lab;
    const frames = [];
    const saved = chartEnv.requestFrame;
    chartEnv.requestFrame = (cb) => { frames.push(cb); return frames.length; };
    const runFrames = () => { while (frames.length) frames.shift()(); };
    const move = (c, x, y) => {
      const box = c.canvas.getBoundingClientRect();
      c.canvas.dispatchEvent(new PointerEvent('pointermove', { clientX: box.left + x, clientY: box.top + y, pointerId: 1 }));
    };
    const resized = (c, w) => new Promise((resolve) => {
      // Called after the chart's own observer, which drew the new size.
      new ResizeObserver((_, observer) => { observer.disconnect(); resolve(); }).observe(c.box);
      c.box.style.width = w + 'px';
    });
    const bars = makeBars(300, 300, Date.now() / 1000);
    const price = bars.at(-20).c;
    const changes = {
      'moves alone': () => {},
      'a tick in the same frame': (c) => {
        const last = c.bars.at(-1);
        c.onTick({ symbol: c.sym, t: last.t * 1000 + 1000, price: last.c + 4, size: 3, side: 0 });
      },
      'a new size': (c) => resized(c, 760),
      'a drawing stored': (c) => {
        drawingsOf(c.sym).push({ id: 1, type: 'hline', color: '#f0abfc', pts: [{ t: bars.at(-30).t, p: price }] });
        saveDrawings(c.sym);
      },
      'an alert stored': (c) => storeAlerts([{ sym: c.sym, label: 'ES ' + price, price, id: 1, made: 1 }]),
    };
    const out = {};
    try {
      for (const [name, change] of Object.entries(changes)) {
        drawingsOf('ES').length = 0;
        saveDrawings('ES');
        storeAlerts([]);
        const moved = makeChart({ bars: bars.map((b) => ({ ...b })), show: { svp: false } });
        moved.draw();
        let whole = 0;
        const paint = moved.frame.paint.bind(moved.frame);
        moved.frame.paint = (input) => { whole++; paint(input); };
        for (const [x, y] of [[200, 150], [420.5, 260.25]]) {
          move(moved, x, y);
          runFrames();
        }
        const alone = whole;
        await change(moved);
        whole = 0;
        move(moved, 301, 181);
        runFrames();
        const fresh = makeChart({
          w: moved.box.clientWidth, bars: moved.bars.map((b) => ({ ...b })), show: { svp: false },
          extra: { flash: moved.flash, hover: moved.hover },
        });
        fresh.draw();
        out[name] = {
          alone, whole, diff: compare(pixels(moved), pixels(fresh)), legend: moved.legendEl.textContent === fresh.legendEl.textContent,
        };
        moved.box.remove();
        fresh.box.remove();
      }
    } finally {
      chartEnv.requestFrame = saved;
    }
    return out;
  });
  for (const [name, o] of Object.entries(r)) {
    assert.equal(o.alone, 0, `${name}: the moves before the change painted the pointer alone`);
    assert.deepEqual(o.diff, { max: 0, count: 0 }, name);
    assert.ok(o.legend, `${name}: the legend`);
  }
  assert.equal(r['moves alone'].whole, 0);
  for (const name of ['a tick in the same frame', 'a drawing stored', 'an alert stored']) assert.equal(r[name].whole, 1, name);
  assert.deepEqual(page.pageErrors, []);
});

test('a fill under the pointer: the hit test finds its mark and its label shows on the pointer canvas', async () => {
  const page = await labPage();
  const r = await page.evaluate(() => {
    const { makeChart, makeBars } = window.lab;
    const bars = makeBars(200, 300, Date.now() / 1000);
    // A buy early in bar 190, a sell late in bar 180, and a buy on a bar far left of the view.
    const fills = [
      { t: bars[190].t + 20, buy: true, qty: 2, price: 12.4, what: 'SPX 7705C' },
      { t: bars[180].t + 250, buy: false, qty: 1, price: 13, what: 'SPX 7705C' },
      { t: bars[5].t, buy: true, qty: 1, price: 9, what: 'SPX 7705C' },
    ];
    // Without the session profile, whose rows the point away from the mark could find.
    const chart = makeChart({ bars, show: { svp: false }, extra: { fills, slotW: 10 } });
    chart.draw();
    const marks = chart.frame.overlays.entries.find((e) => e.overlay.name === 'fills').view.marks;
    const mark = marks[0];
    // Each mark on its fill's bar, a buy's under the bar's low, a sell's over its high.
    const placed = marks.map((m) => {
      const k = Math.round(chart.idxOfX(m.x));
      return [k, m.buy, m.buy ? m.y > chart.y(bars[k].l) : m.y < chart.y(bars[k].h)];
    });
    const main = () => [...chart.ctx.getImageData(0, 0, chart.canvas.width, chart.canvas.height).data].join();
    // Opaque pixels of the pointer canvas in a box, and in the label's band under the buy's mark.
    const opaque = (x, y, w, h) => {
      const { data } = chart.pointerCanvas.getContext('2d').getImageData(x, y, w, h);
      let count = 0;
      for (let i = 3; i < data.length; i += 4) if (data[i] > 0) count++;
      return count;
    };
    const label = () => opaque(Math.round(mark.x - 60), Math.round(mark.y + 6), 120, 12);
    const before = main();
    chart.hover = { px: mark.x + 200, py: mark.y - 100 };
    chart.draw();
    const away = { hits: chart.hitTest(mark.x + 200, mark.y - 100).map((h) => h.name), label: label() };
    chart.hover = { px: mark.x + 3, py: mark.y + 5 };
    chart.draw();
    const near = { hits: chart.hitTest(mark.x + 3, mark.y + 5), label: label() };
    const sameMain = main() === before;
    // Then over the sell: its label shows above its mark and the buy's goes; then away: no label
    // is left anywhere. Straight above the buy's mark but farther than 24 px finds nothing.
    const sell = marks[1];
    const sellLabel = () => opaque(Math.round(sell.x - 60), Math.round(sell.y - 18), 120, 12);
    const labels = [];
    for (const [px, py] of [[sell.x - 2, sell.y - 4], [mark.x + 200, mark.y - 100]]) {
      chart.hover = { px, py };
      chart.draw();
      labels.push([chart.hitTest(px, py).map((h) => h.item.text), label() > 0, sellLabel() > 0]);
    }
    const above = chart.hitTest(mark.x + 3, mark.y - 30).length;
    // A fill that comes in later shows at the next frame.
    chart.hover = null;
    chart.fills = [...fills, { t: bars[185].t, buy: true, qty: 3, price: 11, what: 'SPX 7705C' }];
    chart.draw();
    const later = chart.frame.overlays.entries.find((e) => e.overlay.name === 'fills').view.marks.length;
    // In bar replay the day's fills stay off the chart.
    chart.replay = { day: '2025-07-16', pos: null };
    chart.draw();
    const replaying = chart.frame.overlays.entries.find((e) => e.overlay.name === 'fills')?.view ?? null;
    return { placed, away, near, sameMain, labels, above, later, replaying };
  });
  assert.deepEqual(r.placed, [[190, true, true], [180, false, true]]);
  assert.deepEqual(r.labels, [[['S 1 SPX 7705C @ 13.00'], false, true], [[], false, false]]);
  assert.equal(r.above, 0);
  assert.equal(r.later, 3);
  assert.equal(r.replaying, null);
  assert.deepEqual(r.away, { hits: [], label: 0 });
  assert.deepEqual(r.near.hits.map((h) => [h.name, h.item.text]), [['fills', 'B 2 SPX 7705C @ 12.40']]);
  assert.ok(r.near.label > 20, `label pixels: ${r.near.label}`);
  assert.ok(r.sameMain, 'the main canvas stays as it was');
});

test('one frame for many requests; a chart without bars is blank, a hidden box keeps its last geometry', async () => {
  const page = await labPage();
  const r = await page.evaluate(() => {
    const { makeChart, makeBars, chartEnv } = window.lab;
    const chart = makeChart({ w: 800, h: 500 });
    let draws = 0;
    const draw = chart.draw.bind(chart);
    chart.draw = () => { draws++; draw(); };
    const frames = [];
    const saved = chartEnv.requestFrame;
    chartEnv.requestFrame = (cb) => { frames.push(cb); return frames.length; };
    try {
      for (let k = 0; k < 50; k++) chart.schedule();
      const asked = frames.length;
      frames.shift()();
      const after = { draws, raf: chart.raf };
      chart.schedule();
      const next = frames.length;
      const blank = chart.ctx.getImageData(0, 0, chart.canvas.width, chart.canvas.height).data.every((v) => v === 0);
      const empty = { asked, after, next, G: chart.G, size: [chart.canvas.width, chart.canvas.height], blank };

      chart.bars = makeBars(300, 300, Date.now() / 1000);
      chart.right = 1e6;
      draw();
      const clamped = { right: chart.right, W: chart.G.W, cw: chart.G.cw, ch: chart.G.ch };
      const kept = chart.G;
      chart.box.style.display = 'none';
      draw();
      return { empty, clamped, keptGeometry: chart.G === kept };
    } finally {
      chartEnv.requestFrame = saved;
    }
  });
  assert.deepEqual(r.empty, { asked: 1, after: { draws: 1, raf: 0 }, next: 1, G: null, size: [800, 500], blank: true });
  // The scroll held at bar 1; the plot 74 px narrower than the box; the volume pane takes its share.
  assert.deepEqual([r.clamped.right, r.clamped.W, r.clamped.cw], [298, 800, 726]);
  assert.ok(r.clamped.ch < 500 - 54 - 70, `${r.clamped.ch}`);
  assert.equal(r.keptGeometry, true);
});

// A chart whose bars are gone (a symbol without any) shows nothing: its crosshair goes as well.
test('a chart that loses its bars paints both canvases blank, the crosshair too', async () => {
  const page = await labPage();
  const r = await page.evaluate(() => {
    const { makeChart, makeBars, pixels } = window.lab;
    const chart = makeChart({ bars: makeBars(300, 300, Date.now() / 1000) });
    chart.hover = { px: 300, py: 200 };
    chart.draw();
    const painted = () => pixels(chart).map((d) => d.some((v) => v !== 0));
    const before = painted();
    chart.bars = [];
    chart.draw();
    return { before, after: painted() };
  });
  assert.deepEqual(r, { before: [true, true], after: [false, false] });
  assert.deepEqual(page.pageErrors, []);
});

test('four charts ticked in one frame: one animation frame draws each once, in the order they asked, with its newest price', async () => {
  const page = await labPage();
  const r = await page.evaluate(() => {
    const { makeChart, makeBars, chartEnv } = window.lab;
    const now = Date.now() / 1000;
    const syms = ['ES', 'NQ', 'YM', 'RTY'];
    const charts = syms.map((sym, k) => makeChart({ sym, w: 400, h: 300, bars: makeBars(60, 300, now, 5000 + 100 * k), show: { vol: false, svp: false } }));
    const order = [];
    for (const c of charts) {
      c.draw();
      const draw = c.draw.bind(c);
      c.draw = () => { order.push(c.sym); draw(); };
    }
    // The first row from the top in the up colour at the newest candle: the top of its wick.
    const top = (c) => {
      const x = Math.round(c.xOfIdx(c.bars.length - 1));
      const col = c.ctx.getImageData(x, 0, 1, c.canvas.height).data;
      for (let y = 0; y < c.canvas.height; y++) if (col[4 * y] === 0x4a && col[4 * y + 1] === 0xde) return y;
      return -1;
    };
    const frames = [];
    const saved = chartEnv.requestFrame;
    chartEnv.requestFrame = (cb) => { frames.push(cb); return frames.length; };
    try {
      // Interleaved ticks, the last chart first, each chart's high well above its bars.
      const highs = charts.map((c) => Math.max(...c.bars.map((b) => b.h)) + 20);
      for (let k = 0; k < 3; k++) {
        for (const i of [3, 1, 0, 2]) charts[i].onTick({ symbol: charts[i].sym, t: Date.now(), price: highs[i] - 2 + k, size: 1, side: 0 });
      }
      const asked = frames.length;
      const ids = charts.map((c) => c.raf);
      // NQ's frame asks for another of RTY, drawn already, and of ES, still to come; then it fails.
      const drawNq = charts[1].draw;
      charts[1].draw = () => { drawNq(); charts[3].schedule(); charts[0].schedule(); throw new Error('drawing NQ failed'); };
      const errors = [];
      window.addEventListener('error', (e) => { e.preventDefault(); errors.push(e.message); }, { once: true });
      frames.shift()();
      const shown = charts.map((c) => ({ top: top(c), want: Math.round(c.y(highs[charts.indexOf(c)])), G: c.G.hi >= highs[charts.indexOf(c)] }));
      const first = [...order];
      const again = frames.length;
      frames.shift()();
      return { asked, ids, first, again, second: order.slice(first.length), shown, errors, rafs: charts.map((c) => c.raf) };
    } finally {
      chartEnv.requestFrame = saved;
    }
  });
  assert.equal(r.asked, 1, 'one animation frame for the four charts');
  assert.deepEqual(r.ids, [1, 1, 1, 1]);
  assert.deepEqual(r.first, ['RTY', 'NQ', 'ES', 'YM'], 'each drawn once, in the order its first tick came');
  for (const [k, s] of r.shown.entries()) {
    assert.ok(s.G, `chart ${k}: its scale holds the newest high`);
    assert.ok(Math.abs(s.top - s.want) <= 1, `chart ${k}: the wick reaches the newest high (${s.top} against ${s.want})`);
  }
  assert.match(r.errors.join(), /drawing NQ failed/);
  assert.equal(r.again, 1, 'a chart asking during the frame gets the next one');
  assert.deepEqual(r.second, ['RTY']);
  assert.deepEqual(r.rafs, [0, 0, 0, 0]);
});

test('script results: a plot and a dashed line over the price with its axis tag, and a pane of their own', async () => {
  const page = await labPage();
  const r = await page.evaluate(() => {
    const { makeChart, makeBars, pixelAt } = window.lab;
    const bars = makeBars(300, 300, Date.now() / 1000);
    const level = bars.at(-1).c - 3;
    const closes = bars.map((b) => b.c + 1);
    const overlay = [{ title: 'EMA', plots: [{ data: closes, color: '#22d3ee' }], hlines: [{ v: level, title: 'Pivot', color: '#f59e0b' }] }];
    const pane = { title: 'RSI', plots: [{ data: bars.map((_, i) => 50 + 20 * Math.sin(i / 9)), color: '#a855f7' }], hlines: [{ v: 70, color: '#ef4444' }] };
    const chart = makeChart({ bars, show: { vol: false, svp: false, hl: false } });
    chart.cb = { scriptsFor: () => ({ overlay, pane }) };
    chart.draw();
    const { G } = chart;
    const dashRow = Math.round(chart.y(level));
    // Along the dashed line, some pixels carry its colour and some do not.
    const row = [];
    for (let x = 20; x < 120; x++) row.push(pixelAt(chart, x, dashRow)[0]);
    const plotX = chart.xOfIdx(280);
    return {
      pane: { top: G.ch + 40, paneH: G.paneH },
      dashed: new Set(row).size > 1,
      plot: pixelAt(chart, plotX, chart.y(closes[280])),
      tag: pixelAt(chart, 8 + G.cw + 30, dashRow),
      hits: chart.frame.overlays.select({ pane: 'script' }).length,
    };
  });
  assert.ok(r.pane.paneH > 0, 'the pane takes its share');
  assert.equal(r.hits, 1);
  assert.ok(r.dashed);
  const [red, green, blue] = r.plot;
  assert.ok(red < 120 && green > 150 && blue > 150, `the plot's cyan under its line: ${r.plot}`);
  assert.notDeepEqual(r.tag.slice(0, 3), [0x11, 0x15, 0x1a], 'a tag stands on the axis at the line');
  assert.deepEqual(page.pageErrors, []);
});
