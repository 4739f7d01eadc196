// Browser side of the page benchmark, bundled by run.mjs and loaded into the test harness's probe
// page. The charts are the page's own chart widgets, given the fixed bars directly instead of
// loading them, awake and loaded, so ticks and frames run through the page's code. Every
// measurement returns raw samples in ms; the driver summarises them.

import { chartEnv } from '../../ui/src/chart/chart-env.js';
import { ChartView } from '../../ui/src/chart/chart-view.js';
import { keyLevels, levelLinesOverlay } from '../../ui/src/chart/overlays/key-levels.js';
import { palette } from '../../ui/src/chart/palette.js';
import { addTickListener, deliverTick } from '../../ui/src/core/events.js';
import { defaultShow } from '../../ui/src/core/show-flags.js';
import { defaultScripts } from '../../ui/src/scripts/default-scripts.js';
import { createScriptCache, scriptsFor } from '../../ui/src/scripts/script-cache.js';
import { renderStep, takeUntimed } from './render-step.js';

// The fixed dataset: 1,500 five-minute bars of a made-up price ending Wednesday 16 July 2025 10:40
// New York, the same in every run.
const END_S = Date.parse('2025-07-16T10:40:00-04:00') / 1000;
const TF_S = 300;

function makeBars(n, start) {
  const bars = [];
  let p = start;
  for (let k = 0; k < n; k++) {
    const o = p;
    p += Math.sin(k / 7) * 3 + (((k * 7919) % 13) - 6) * 0.4;
    bars.push({
      t: END_S - (n - 1 - k) * TF_S, o, h: Math.max(o, p) + 1 + (k % 3), l: Math.min(o, p) - 1 - (k % 2), c: p,
      v: 100 + ((k * 31) % 400),
    });
  }
  return bars;
}

// Every chart shows its key levels, the VWAP and trend candles; a plain chart shows only what the
// first chart widget drew (candles, volume, the expected-move band), for comparing with older trees,
// and the same two level lines as their lab gave it in place of the chart's own.
const PLAIN_OFF = ['vwap', 'vwx', 'sd', 'sweep', 'lvl', 'mtf', 'svp', 'vread', 'trend'];
function plainLevelLines(chart, last) {
  const lines = [
    { v: last + 6, col: palette.pd, dash: [], code: 'PDH' },
    { v: last - 7, col: palette.on, dash: [3, 3], code: 'ONL' },
  ];
  const entry = chart.overlays.entries.find((e) => e.overlay === keyLevels);
  entry.overlay = levelLinesOverlay({ lines: () => lines, broken: () => null });
}
function makeChart(sym, w, h, start, plain) {
  const show = { ...defaultShow(), trend: true };
  if (plain) for (const key of PLAIN_OFF) show[key] = false;
  const chart = new ChartView(sym, '5', [], {}, show);
  chart.box.style.cssText = `position:relative;display:inline-block;width:${w}px;height:${h}px;background:#171b21`;
  chart.canvas.style.cssText = 'position:absolute;inset:0;display:block;width:100%;height:100%';
  document.getElementById('app').appendChild(chart.box);
  const bars = makeBars(1500, start);
  const last = bars[bars.length - 1].c;
  const levels = plain ? { em: 9, open: last } : {
    pdh: last + 6, pdl: last - 12, pc: last - 2, onh: last + 3, onl: last - 7, orh: last + 1.5, orl: last - 4,
    open: last - 1, hod: null, lod: null, pwh: last + 20, pwl: last - 25, em: 9, on_source: null,
  };
  Object.assign(chart, { awake: true, loaded: true, loadedAt: Date.now(), bars, levels });
  if (plain) plainLevelLines(chart, last);
  return chart;
}

let charts = [];

// One chart of w x h, or four in a 2 x 2 grid; symbols ES, NQ, YM, RTY.
function setup(count, w, h, plain = false) {
  for (const c of charts) c.box.remove();
  const syms = ['ES', 'NQ', 'YM', 'RTY'];
  charts = [];
  for (let k = 0; k < count; k++) charts.push(makeChart(syms[k], w, h, 5000 + 1000 * k, plain));
  for (const c of charts) drawNow(c);
}

// Both default scripts (EMA cross over the price, RSI in its pane) on every chart, through one
// evaluation cache as the page's window has: a tick that moves the newest close runs them again.
function withScripts() {
  const cache = createScriptCache();
  const on = () => true;
  for (const c of charts) {
    let last = null;
    c.cb.scriptsFor = (chart) => {
      last = scriptsFor(cache, defaultScripts, { slot: chart.sym, sym: chart.sym, tf: chart.tf, bars: chart.bars }, on, last);
      return last;
    };
    drawNow(c);
  }
}

// Slot width that puts `visible` bars between the plot's left edge and the anchor.
function zoomTo(visible) {
  for (const c of charts) {
    drawNow(c);
    const room = c.G.anchor - 8;
    c.slotW = Math.max(1.5, room / (visible - 1));
    c.right = 0;
    drawNow(c);
  }
  return charts.map((c) => c.G.iTo - c.G.iFrom + 1);
}

// A tiny readback makes a canvas finish its drawing inside the measured time; the pointer canvas's
// too, where the chart has one.
const pointerContexts = new WeakMap();
function flush() {
  for (const c of charts) {
    c.ctx.getImageData(0, 0, 1, 1);
    if (!c.pointerCanvas) continue;
    if (!pointerContexts.has(c)) pointerContexts.set(c, c.pointerCanvas.getContext('2d'));
    pointerContexts.get(c).getImageData(0, 0, 1, 1);
  }
}

let tickN = 0;

// A price change inside the newest bar's bucket and inside the range: the common tick. With
// `size` 0 the volume scale stays; with trades on a newest bar that holds the largest volume in
// view, every tick rescales the volume pane.
function tickAll(size = 0) {
  tickN++;
  for (const c of charts) {
    const last = c.bars[c.bars.length - 1];
    const price = last.o + ((tickN % 5) - 2) * 0.25;
    c.onTick({ symbol: c.sym, t: (last.t + 1 + (tickN % 200)) * 1000, price, size, side: 0 });
  }
}

// How the chart is asked for a frame, and for a frame that paints everything afresh.
function drawNow(c) {
  c.draw();
}
function forgetLayers(c) {
  c.frame.forget();
  c.schedule();
}
function cacheLayers(on) {
  for (const c of charts) c.frame.cacheLayers = on;
}

// The charts' animation frame, run when the benchmark says: the frames the charts asked for are
// drawn as the page draws them (frame-queue.js).
let frameDue = null;
chartEnv.requestFrame = (fn) => {
  frameDue = fn;
  return 1;
};
function runFrame() {
  const fn = frameDue;
  if (!fn) throw new Error('no chart asked for a frame');
  frameDue = null;
  fn();
}

// The pointer moves over a chart as the page sees it: a pointer event on its canvas, at (x, y) CSS
// px of the chart box.
const boxOrigins = new WeakMap();
function movePointer(c, x, y) {
  if (!boxOrigins.has(c)) boxOrigins.set(c, c.canvas.getBoundingClientRect());
  const r = boxOrigins.get(c);
  c.canvas.dispatchEvent(new PointerEvent('pointermove', { clientX: r.left + x, clientY: r.top + y, pointerId: 1 }));
}
function leaveChart(c) {
  c.canvas.dispatchEvent(new PointerEvent('pointerleave', { pointerId: 1 }));
}

// Frame time of every chart together, `n` samples. Each sample is the mean of `batch` frames,
// since the page's clock only counts in steps of 0.1 ms. Modes:
//   full     the whole frame is painted (a new bar, a scroll, a new price range)
//   tick     a tick moved the newest bar; the cached layers stand
//   volume   a trade on a newest bar that holds the largest volume in view: the volume pane rescales
//   hover    only the pointer moved (a pointer event on each chart's canvas)
//   direct   the whole frame painted straight onto the canvas, without layers
//   naive    baseline: every visible candle with its own state changes and fill and stroke calls
function measure(mode, n, batch = 10) {
  const samples = [];
  cacheLayers(mode !== 'direct');
  let k = 0;
  if (mode === 'volume') {
    for (const c of charts) c.bars[c.bars.length - 1].v = 10000;
  }
  for (let s = 0; s < n + 2; s++) {
    const t0 = performance.now();
    for (let b = 0; b < batch; b++, k++) {
      if (mode === 'tick') tickAll();
      if (mode === 'volume') tickAll(1);
      if (mode === 'hover') for (const c of charts) movePointer(c, 100 + (k % 300), 120 + (k % 50));
      if (mode === 'full' || mode === 'direct') for (const c of charts) forgetLayers(c);
      if (mode === 'naive') for (const c of charts) naiveFrame(c);
      else runFrame();
      flush();
      renderStep();
    }
    const dt = (performance.now() - t0 - takeUntimed()) / batch;
    if (s >= 2) samples.push(dt);
  }
  for (const c of charts) leaveChart(c);
  runFrame();
  cacheLayers(true);
  return samples;
}

// The baseline: the same candles drawn one by one, as a first implementation would.
function naiveFrame(c) {
  const { ctx, G, bars } = c;
  const dpr = globalThis.devicePixelRatio || 1;
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  ctx.clearRect(0, 0, G.W, G.H);
  const n = bars.length;
  const y = (p) => 30 + ((G.hi - p) / (G.hi - G.lo)) * G.ch;
  const F = Math.max(1, 0.65 * G.slotW);
  for (let i = G.iFrom; i <= G.iTo; i++) {
    const b = bars[i];
    const x = Math.round(G.anchor - (n - 1 - c.right - i) * G.slotW);
    const col = b.c >= b.o ? palette.up : palette.down;
    ctx.strokeStyle = col;
    ctx.fillStyle = col;
    ctx.lineWidth = 1;
    ctx.beginPath();
    ctx.moveTo(x + 0.5, y(b.h));
    ctx.lineTo(x + 0.5, y(b.l));
    ctx.stroke();
    const top = y(Math.max(b.o, b.c));
    ctx.fillRect(x - F / 2 + 0.5, top, F, Math.max(1, y(Math.min(b.o, b.c)) - top));
  }
}

// Ticks through the page's tick listeners with every chart listening, as the page wires them:
// `count` ticks spread over the charts' symbols, delivered back to back. Frames are only requested
// (at most one per chart), as in the page between two animation frames.
function tickThroughput(count) {
  if (!tickThroughput.wired) {
    addTickListener((t) => { for (const c of charts) c.onTick(t); });
    tickThroughput.wired = true;
  }
  const syms = charts.map((c) => c.sym);
  const bases = charts.map((c) => c.bars[c.bars.length - 1]);
  const ticks = [];
  for (let k = 0; k < count; k++) {
    const j = k % syms.length;
    const b = bases[j];
    ticks.push({ symbol: syms[j], t: (b.t + 1 + (k % 290)) * 1000, price: b.o + ((k % 9) - 4) * 0.25, size: 1, side: 0 });
  }
  const t0 = performance.now();
  for (const t of ticks) deliverTick(t);
  return performance.now() - t0;
}

// Sustained load: for `seconds`, each animation frame delivers its share of `perSecond` ticks and
// the charts paint. Answers the ticks delivered, the elapsed time and each frame's paint time.
function sustained(perSecond, seconds) {
  return new Promise((resolve) => {
    const paint = [];
    let delivered = 0;
    const start = performance.now();
    let lastT = start;
    const syms = charts.map((c) => c.sym);
    const bases = charts.map((c) => c.bars[c.bars.length - 1]);
    const step = (now) => {
      const due = Math.floor(((now - start) / 1000) * perSecond) - delivered;
      for (let k = 0; k < due; k++) {
        const j = (delivered + k) % syms.length;
        const b = bases[j];
        deliverTick({ symbol: syms[j], t: (b.t + 1 + (k % 290)) * 1000, price: b.o + ((k % 9) - 4) * 0.25, size: 1, side: 0 });
      }
      delivered += Math.max(0, due);
      const t0 = performance.now();
      for (const c of charts) {
        if (c.raf) {
          c.raf = 0;
          drawNow(c);
        }
      }
      flush();
      paint.push(performance.now() - t0);
      lastT = now;
      if (now - start < seconds * 1000) requestAnimationFrame(step);
      else resolve({ delivered, elapsedMs: lastT - start, paint });
    };
    // The charts' own frame requests are served by this loop.
    chartEnv.requestFrame = () => 1;
    requestAnimationFrame(step);
  });
}

window.bench = { setup, withScripts, zoomTo, charts: () => charts, measure, runFrame, tickThroughput, sustained, dpr: () => globalThis.devicePixelRatio || 1 };
