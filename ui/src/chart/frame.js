// The chart's frame: one pass that paints the whole canvas in layer order, and the machinery that
// asks for it (one animation frame per burst of requests).
//
// A tick changes only the newest bar, so the frame is split in two. The static part (axis strip,
// grid, sessions, round numbers, expected-move band, level lines, the closed bars' candles, VWAP and
// volume, the time axis) depends only on the geometry and the closed bars; it is painted into cached
// layer canvases and blitted while nothing it depends on has changed. The live part (the newest
// candle, overlays of other parts, fills, drawings, tags, the last-price tag, the crosshair) is
// painted on every frame. Without canvases to cache into (node), or with caching switched off, the
// static part is painted straight onto the canvas by the same code, so both ways give one picture.
//
// The analytic overlays over the levels (zones, gaps, sweeps, retests, structure, VWAP marks, the
// profile) must lie under the candles; while one of them draws, the closed candles get a layer of
// their own, blitted after the overlays.

import { drawingsOf } from '../core/drawings-store.js';
import { candleView, drawCandles } from './candles.js';
import { countdownText } from './countdown.js';
import { drawCrosshair } from './crosshair.js';
import { frameGeometry, idxOfT, idxOfX, priceOfY, yOfPrice } from './geometry.js';
import {
  axisStrip, drawEmBand, drawLevelLines, drawPriceGrid, drawRoundNumbers, drawTimeAxis,
} from './grid.js';
import { FONT_11, palette, paletteVersion } from './palette.js';
import { penFor } from './pen.js';
import {
  drawFills, drawReplayPosition, drawScriptOverlays, drawScriptPane, drawVwap,
} from './series.js';
import { drawSessions, sessionMarks } from './sessions.js';
import { drawAxisTags, drawLastPrice } from './tags.js';
import { drawVolumeLive, drawVolumeStatic, maxVolume } from './volume.js';

/**
 * Fields and members of the chart widget that the frame reads. Members of other parts are optional:
 * the frame skips what a chart does not have.
 * @typedef {object} FrameChart
 * @property {{clientWidth: number, clientHeight: number, querySelector?: Function}} box the chart box
 * @property {CanvasRenderingContext2D} ctx   the canvas's context (other parts' drawers use it)
 * @property {Array<{t:number,o:number,h:number,l:number,c:number,v:number}>} bars  oldest first;
 *           replaced whole when older bars change (or call invalidate(chart, Dirty.DATA))
 * @property {string} sym
 * @property {string} tf
 * @property {number} tfSec
 * @property {boolean} intraday
 * @property {boolean} awake
 * @property {Object<string, boolean>} show  show flags (eth, rn, em, lvl, vwap, vwx, sd, fvg, sweep,
 *           bnr, svp, big, delta, vol, vread, trend, fills)
 * @property {boolean} clean
 * @property {string[]} cmp
 * @property {object|null} replay              {pos, ...} while bar replay runs
 * @property {object} levels                   the Levels record (em and open read here)
 * @property {object[]} fills
 * @property {{px:number, py:number, snapP?:number}|null} hover
 * @property {{text:string, x:number, y:number, w:number}|null} profTip
 * @property {{at:number, up:boolean}|null} flash
 * @property {number} raf                       pending animation frame, 0 when none
 * @property {object|null} sel
 * @property {object|null} pending
 * @property {object|null} measure
 * @property {number} slotW
 * @property {number} right                     clamped and stored back by each frame
 * @property {{lo:number, hi:number}|null} yManual
 * @property {object|null} G                    written by each frame (see geometry.js)
 * @property {{scriptsFor?: Function}} [cb]     the shell's callbacks
 * Optional members: levelLines(), levelStatus(), vwap(), trend(), volumes(), volProxy, drawCompare,
 * drawZones, drawGaps, drawSweeps, drawRetests, drawStructure, drawVwapMarks, drawProfile, drawBig,
 * drawShape, drawMeasure, drawDelta, volReadLabel, bell, legend, selbarUpdate.
 */

// Invalidation levels; a frame handles the highest one asked since the last frame.
//   OVERLAY  pointer, flash, countdown: only the live part changes
//   LIVE     the newest bar changed
//   DATA     older bars changed in place: the cached layers must be painted again
export const Dirty = Object.freeze({ OVERLAY: 1, LIVE: 2, DATA: 3 });

// Hooks for parts that live outside the chart widget. alertPrices(symbol, nowS) answers the prices of
// the symbol's alerts at that time (a line alert's price moves with the clock).
export const frameHooks = { alertPrices: null };

// The animation-frame source and whether layers are cached; tests and the benchmark swap them.
export const frameEnv = {
  requestFrame: (cb) => globalThis.requestAnimationFrame(cb),
  cacheLayers: true,
  now: () => Date.now(),
  perfNow: () => globalThis.performance.now(),
};

// One frame per display refresh: further requests before it do nothing.
export function schedule(chart) {
  if (chart.raf) return;
  chart.raf = frameEnv.requestFrame(() => {
    chart.raf = 0;
    chart.draw();
  });
}

// Raises the chart's invalidation level and asks for a frame through the chart's own `schedule`.
export function invalidate(chart, level = Dirty.DATA) {
  if (!(chart.dirty >= level)) chart.dirty = level;
  chart.schedule();
}

const barVolume = (b) => b.v;

// Everything the static part reads, as one flat list of values (the level lines' prices, colours,
// codes and dash patterns and the broken codes among them); the cached layers stay valid while it is
// unchanged. The volume scale has a key of its own: while the newest bar holds the largest volume in
// view, every tick rescales the volume pane, and only that pane is painted again.
function volumeKey(s) {
  return [s.vmax, s.volSource, s.proxy];
}

function staticKey(s) {
  const { chart, G, layout, bars, n, lines, broken } = s;
  const key = [
    s.dpr, G.W, G.H, G.cw, G.ch, G.paneH, layout.hv, layout.hd, G.lo, G.hi, G.slotW, G.anchor,
    G.iFrom, G.iTo, G.prof, n, chart.right, bars, chart.tf, chart.show.eth, chart.show.rn,
    chart.show.em, chart.show.vwap, chart.show.trend, chart.clean, s.emOpen, s.emSize, !!s.vol,
    s.split, paletteVersion,
  ];
  if (n >= 2) {
    const b = bars[n - 2];
    key.push(b.t, b.o, b.h, b.l, b.c, b.v);
  }
  for (const l of lines) key.push(l.v, l.col, l.code, (l.dash ?? []).join(','));
  if (broken) for (const code of broken) key.push(code);
  return key;
}

function sameKey(a, b) {
  if (!a || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (!Object.is(a[i], b[i])) return false;
  return true;
}

function makeLayer(w, h) {
  const doc = globalThis.document;
  if (!doc?.createElement) return null;
  const canvas = doc.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext('2d');
  return ctx ? { canvas, ctx } : null;
}

function layerFor(layers, name, w, h) {
  let layer = layers[name];
  if (!layer || layer.canvas.width !== w || layer.canvas.height !== h) {
    layer = makeLayer(w, h);
    layers[name] = layer;
  }
  return layer;
}

function clearCanvas(pen, dpr, W, H) {
  pen.ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  pen.ctx.clearRect(0, 0, W, H);
}

function blit(ctx, pen, layer, op, dpr) {
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  pen.op(op).alpha(1);
  ctx.drawImage(layer.canvas, 0, 0);
  pen.op('source-over');
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
}

function clipMain(ctx, G) {
  ctx.save();
  ctx.beginPath();
  ctx.rect(8, 30, G.cw, G.ch);
  ctx.clip();
}

// Steps of the static part under the overlays: axis strip, grid, sessions, round numbers,
// expected-move band, level lines, the volume pane's closed bars, the time axis.
function paintBase(pen, s) {
  const { chart, G, f } = s;
  const ctx = pen.ctx;
  axisStrip(pen, 8 + G.cw, G.W, G.H);
  drawPriceGrid(pen, f);
  clipMain(ctx, G);
  pen.forget();
  if (chart.intraday) drawSessions(pen, f, sessionMarks(s.bars, G.iFrom, G.iTo, chart.tfSec, !!chart.show.eth));
  const guides = chart.intraday && !chart.clean;
  if (guides && chart.show.rn) drawRoundNumbers(pen, f);
  if (guides && chart.show.em && s.emSize != null) drawEmBand(pen, f, s.emOpen, s.emSize);
  drawLevelLines(pen, f, s.lines, s.broken);
  ctx.restore();
  pen.forget();
  if (s.vol) drawVolumeStatic(pen, s.volume);
  drawTimeAxis(pen, f, G.H);
}

// The volume pane's band of the base layer (separator, pane, its figure on the axis) painted again.
function repaintVolume(pen, s) {
  const { G, layout } = s;
  const ctx = pen.ctx;
  const y0 = layout.volTop - 6;
  ctx.save();
  ctx.beginPath();
  ctx.rect(0, y0, G.W, layout.hv + 6);
  ctx.clip();
  ctx.clearRect(0, y0, G.W, layout.hv + 6);
  pen.forget();
  // The lowest price label of the grid may reach into the band.
  axisStrip(pen, 8 + G.cw, G.W, G.H);
  drawPriceGrid(pen, s.f);
  drawVolumeStatic(pen, s.volume);
  ctx.restore();
  pen.forget();
}

// Closed bars' candles and VWAP.
function paintClosedCandles(pen, s) {
  const { G, f, n } = s;
  const last = Math.min(G.iTo, n - 2);
  if (last < G.iFrom) return;
  clipMain(pen.ctx, G);
  pen.forget();
  drawCandles(pen, candleView(s.candles, G.iFrom, last));
  if (s.vwap) drawVwap(pen, s.vwap, G.iFrom, last, f);
  pen.ctx.restore();
  pen.forget();
}

// Calls a drawer of another part and forgets what it may have done to the context.
function foreign(pen, fn) {
  fn();
  pen.forget();
}

function paintOverlays(pen, s) {
  const { chart, G } = s;
  const show = chart.show;
  const w = G.cw - G.prof;
  const ctx = pen.ctx;
  clipMain(ctx, G);
  if (show.sd && chart.drawZones) chart.drawZones(w, G.slotW);
  if (show.fvg && chart.drawGaps) chart.drawGaps(G.iFrom, G.iTo, w, G.slotW);
  if (show.sweep && chart.drawSweeps) chart.drawSweeps(G.iFrom, G.iTo);
  if (s.status && chart.drawRetests) chart.drawRetests(s.status, G.iFrom, G.iTo);
  if (show.bnr && chart.drawStructure) chart.drawStructure(G.iFrom, G.iTo, w);
  if (show.vwx && show.vwap && chart.drawVwapMarks) chart.drawVwapMarks(G.iFrom, G.iTo);
  if (G.prof > 0 && chart.drawProfile) chart.drawProfile(G.cw, G.ch, G.prof);
  ctx.restore();
  pen.forget();
}

function overlaysActive(chart, status, G) {
  if (!chart.intraday || chart.clean) return false;
  const show = chart.show;
  return !!((show.sd && chart.drawZones) || (show.fvg && chart.drawGaps) || (show.sweep && chart.drawSweeps)
    || (status && chart.drawRetests) || (show.bnr && chart.drawStructure)
    || (show.vwx && show.vwap && chart.drawVwapMarks) || (G.prof > 0 && chart.drawProfile));
}

// Everything from the newest candle to the end of the frame.
function paintLive(pen, s) {
  const { chart, G, f, n, bars } = s;
  const ctx = pen.ctx;
  const newest = n - 1;
  const intraday = chart.intraday;
  const clean = chart.clean;

  clipMain(ctx, G);
  pen.forget();
  if (newest >= G.iFrom && newest <= G.iTo) {
    drawCandles(pen, candleView(s.candles, newest, newest));
    if (s.vwap) drawVwap(pen, s.vwap, Math.max(G.iFrom, newest - 1), newest, f);
  }
  let scriptLines = [];
  if (s.scripts.overlay.length) scriptLines = drawScriptOverlays(pen, s.scripts.overlay, f);
  if (intraday && chart.show.fills && !clean && !chart.replay && chart.fills?.length) {
    drawFills(pen, chart.fills, f);
  }
  if (intraday && chart.show.big && !clean && chart.drawBig) foreign(pen, () => chart.drawBig(G.iFrom, G.iTo, G.cw - G.prof));
  if (chart.replay?.pos) drawReplayPosition(pen, chart.replay.pos, f);
  const drawingTags = [];
  if (chart.drawShape) {
    for (const d of drawingsOf(chart.sym)) chart.drawShape(d, d === chart.sel, drawingTags);
    if (chart.pending) chart.drawShape(chart.pending, chart.pending === chart.sel, drawingTags);
    pen.forget();
  }
  if (chart.measure && chart.drawMeasure) foreign(pen, () => chart.drawMeasure());
  ctx.restore();
  pen.forget();

  if (s.vol) drawVolumeLive(pen, s.volume);
  if (s.layout.hd > 0 && chart.drawDelta) foreign(pen, () => chart.drawDelta(s.layout.deltaTop, s.layout.hd, G.cw, G.iFrom, G.iTo));
  if (s.scripts.pane && G.paneH > 0) drawScriptPane(pen, s.scripts.pane, { ...f, top: s.layout.scriptTop, paneH: G.paneH });

  const last = bars[newest];
  const lastY = f.y(last.c);
  const tags = [...s.lines, ...scriptLines, ...drawingTags];
  if (tags.length) {
    drawAxisTags(pen, {
      ...f,
      lastY,
      prof: G.prof,
      chipEdge: chart.right <= 0.5 ? f.x(newest) + G.slotW / 2 + 10 : Infinity,
      broken: s.broken,
    }, tags);
  }
  if (last.c >= G.lo && last.c <= G.hi) {
    drawLastPrice(pen, {
      cw: G.cw, bar: last, y: lastY, countdown: countdown(chart), flash: chart.flash, nowPerf: frameEnv.perfNow(),
    });
  }
  if (frameHooks.alertPrices && chart.bell) {
    for (const p of frameHooks.alertPrices(chart.sym, frameEnv.now() / 1000) ?? []) {
      if (p >= G.lo && p <= G.hi) chart.bell(G.W - 9, f.y(p));
    }
    pen.forget();
  }
  if (chart.hover) drawCrosshair(pen, { ...f, hover: chart.hover, H: G.H, pOfY: (y) => priceOfY(G, y), idxOfX: f.idxOfX });
  if (chart.legend) foreign(pen, () => chart.legend());
  if (chart.profTip) {
    const tip = chart.profTip;
    pen.alpha(1).fill(palette.raised);
    ctx.fillRect(tip.x, tip.y - 10, tip.w, 20);
    pen.stroke(palette.lineStrong).width(1);
    ctx.strokeRect(tip.x, tip.y - 10, tip.w, 20);
    pen.font(FONT_11).fill(palette.text).align('left').baseline('middle');
    ctx.fillText(tip.text, tip.x + 6, tip.y);
    chart.profTip = null;
  }
  if (chart.selbarUpdate) chart.selbarUpdate();
}

// Time left in the current bar, '' when none shows.
export function countdown(chart) {
  const n = chart.bars.length;
  return countdownText({
    awake: chart.awake,
    newestT: n ? chart.bars[n - 1].t : null,
    tfSec: chart.tfSec,
    comparing: chart.cmp.length > 0,
    replaying: !!chart.replay,
    nowS: frameEnv.now() / 1000,
  });
}

// Paints the chart's frame now.
/** @param {FrameChart} chart @param {CanvasRenderingContext2D} ctx */
export function drawFrame(chart, ctx) {
  const W = chart.box.clientWidth;
  const H = chart.box.clientHeight;
  // A hidden or empty box keeps its picture and its last geometry.
  if (!W || !H) return;
  const dirty = chart.dirty || 0;
  chart.dirty = 0;
  const dpr = globalThis.devicePixelRatio || 1;
  const pen = penFor(ctx);
  pen.dpr = dpr;
  const canvas = ctx.canvas;
  const bw = Math.round(W * dpr);
  const bh = Math.round(H * dpr);
  if (canvas.width !== bw || canvas.height !== bh) {
    canvas.width = bw;
    canvas.height = bh;
    pen.forget();
  }
  const bars = chart.bars;
  const n = bars.length;
  if (n === 0) {
    clearCanvas(pen, dpr, W, H);
    chart.G = null;
    if (chart.legend) foreign(pen, () => chart.legend());
    return;
  }

  const comparing = chart.cmp.length > 0;
  chart.box.querySelector?.('[data-a="cmp"]')?.classList.toggle('on', comparing);
  if (comparing && chart.drawCompare) {
    clearCanvas(pen, dpr, W, H);
    foreign(pen, () => chart.drawCompare(W, H));
    return;
  }

  const { show, clean, intraday } = chart;
  const scripts = (!clean && chart.cb?.scriptsFor?.(chart)) || { overlay: [], pane: null };
  if (!scripts.overlay) scripts.overlay = [];
  const lines = (intraday && !clean && chart.levelLines?.()) || [];
  const vol = show.vol && !clean ? (chart.volumes ? chart.volumes() : barVolume) : null;
  const { G, right, layout } = frameGeometry({
    W, H, bars, slotW: chart.slotW, right: chart.right, yManual: chart.yManual, lines,
    panes: { volume: !!vol, delta: !!show.delta && !clean && intraday, script: !!scripts.pane },
    profile: !!show.svp && intraday && !clean,
  });
  chart.right = right;
  chart.G = G;

  const x = (i) => G.anchor - (n - 1 - right - i) * G.slotW;
  const y = (p) => yOfPrice(G, p);
  const status = show.lvl && intraday && !clean && chart.levelStatus ? chart.levelStatus() : null;
  const trendOn = !!show.trend && !clean;
  const nowS = frameEnv.now() / 1000;
  const f = {
    bars, n, x, y, dpr, slotW: G.slotW, cw: G.cw, ch: G.ch, lo: G.lo, hi: G.hi, iFrom: G.iFrom, iTo: G.iTo,
    intraday, tfSec: chart.tfSec, hover: chart.hover,
    idxOfT: (t) => idxOfT(bars, chart.tfSec, t),
    idxOfX: (px) => idxOfX(G, n, right, px),
    trend: trendOn && chart.trend ? chart.trend() : null,
    trendOn,
    formingIndex: bars[n - 1].t + chart.tfSec > nowS ? n - 1 : -1,
  };
  const levels = chart.levels ?? {};
  const emOk = Number.isFinite(levels.em) && Number.isFinite(levels.open);
  const s = {
    chart, G, layout, f, bars, n, lines, scripts, status, dpr,
    broken: status?.broken ?? null,
    vwap: intraday && !clean && show.vwap && chart.vwap ? chart.vwap() : null,
    emOpen: emOk ? levels.open : null,
    emSize: emOk ? levels.em : null,
    vol,
    candles: {
      coords: { bars, xOfIdx: x, y }, G: { slotW: G.slotW }, dpr, trend: f.trendOn ? f.trend : null,
      formingIndex: f.formingIndex,
    },
  };
  if (vol) {
    s.vmax = maxVolume(bars, vol, G.iFrom, G.iTo);
    s.volSource = chart.volProxy?.v ?? null;
    const proxyKey = chart.volProxy?.key;
    s.proxy = proxyKey ? proxyKey.split('|')[0] : null;
    s.volume = {
      bars, vol, vmax: s.vmax, iFrom: G.iFrom, iTo: G.iTo, n, top: layout.volTop, hv: layout.hv, cw: G.cw, dpr,
      slotW: G.slotW, x, proxy: s.proxy,
      hoverIndex: Math.min(n - 1, Math.max(0, chart.hover && chart.hover.px >= 8 ? Math.round(f.idxOfX(chart.hover.px)) : n - 1)),
      vread: show.vread && chart.volReadLabel ? (vx, vy) => chart.volReadLabel(ctx, vx, vy) : null,
    };
  }
  s.split = overlaysActive(chart, status, G);

  const layers = frameEnv.cacheLayers ? (chart.frameLayers ??= { key: null }) : null;
  const base = layers && layerFor(layers, 'base', bw, bh);
  const upper = base && s.split ? layerFor(layers, 'upper', bw, bh) : null;
  if (base && (!s.split || upper)) {
    const key = staticKey(s);
    const volKey = volumeKey(s);
    if (dirty >= Dirty.DATA || !sameKey(layers.key, key)) {
      const bp = penFor(base.ctx);
      bp.dpr = dpr;
      bp.forget();
      clearCanvas(bp, dpr, W, H);
      paintBase(bp, s);
      let cp = bp;
      if (upper) {
        cp = penFor(upper.ctx);
        cp.dpr = dpr;
        cp.forget();
        clearCanvas(cp, dpr, W, H);
      }
      paintClosedCandles(cp, s);
      layers.key = key;
      layers.volKey = volKey;
    } else if (s.vol && !sameKey(layers.volKey, volKey)) {
      const vp = penFor(base.ctx);
      vp.dpr = dpr;
      repaintVolume(vp, s);
      layers.volKey = volKey;
    }
    blit(ctx, pen, base, 'copy', dpr);
    if (upper) {
      paintOverlays(pen, s);
      blit(ctx, pen, upper, 'source-over', dpr);
    }
  } else {
    if (layers) layers.key = null;
    clearCanvas(pen, dpr, W, H);
    paintBase(pen, s);
    if (s.split) paintOverlays(pen, s);
    paintClosedCandles(pen, s);
  }
  paintLive(pen, s);
}
