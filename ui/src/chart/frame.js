// The chart's frame: paints one frame input (frame-input.js) onto the chart's two canvases, the
// main canvas and the pointer canvas above it, in layer order. It reads the input and the views of
// the chart's overlays (overlay.js), never the widget.
//
// Main canvas, bottom to top: the price-axis strip and the price grid; in the price pane the
// sessions and the overlays under the candles; the lower panes; the time axis; the candles and the
// overlays over them; the axis tags and the last-price tag. Pointer canvas: the pointer overlays.
//
// What does not change with a tick lies in a cached bitmap, `base`: everything above but the newest
// candle, the live overlays and the tags. A frame
//   - paints everything when the geometry, the closed bars or the frame's own look changed, or
//     when a cached price-pane overlay's view changed: into the layers, then put back onto the
//     canvas, where ticks come (the frame before it changed only the live part), else straight onto
//     the canvas, leaving the layers to the next frame that needs them, so pan, zoom and resize
//     frames in a row paint no layer and copy no bitmap;
//   - otherwise, when anything on the main canvas changed, puts the base back and paints the live
//     part over it. Only a lower pane's band of the base is painted again when only that pane's
//     cached views changed (the volume pane rescaling while the newest bar holds the largest
//     volume). Where every live overlay says where it paints (bounds), only the box around what the
//     live part covered in the last frame and covers in this one, and the band, is put back and
//     painted (dirty-rects.js): a tick at the live edge repaints a strip by the price axis;
//   - paints the pointer canvas when a pointer view changed; a pointer move repaints nothing else,
//     and a frame of the pointer alone (paintPointer) looks at nothing else.
// The chart box's rounded corners are cut out of what a frame painted afresh (box-corners.js): the
// whole canvas, or the repainted box where it reaches into a corner.
// While a live overlay lies under the candles, the closed candles and the cached overlays over them
// get a second bitmap, `upper`, put back over it. Without canvases to cache into (node), or with
// cacheLayers off, every frame is painted straight onto the canvas in the same order, so all ways
// give one picture.

import { BOX_INNER_RADIUS, cutCorners } from './box-corners.js';
import { candleView, drawCandles } from './candles.js';
import { drawCompare, drawCompareCrosshair } from './compare-frame.js';
import { addCssRect, addDeviceRect, boxOf, clipToBox, touchesCorner } from './dirty-rects.js';
import { axisStrip, drawPriceGrid, drawTimeAxis } from './grid.js';
import { OVER, POINTER, UNDER, sameKey } from './overlay.js';
import { paletteVersion } from './palette.js';
import { fontVersion, penFor } from './pen.js';
import { drawSessions, sessionMarks } from './sessions.js';
import {
  FLASH_MS, axisTagRects, drawAxisTags, drawLastPrice, lastPriceRect, layoutAxisTags,
} from './tags.js';

// A pane overlay may use the 10-px gap above its pane for its separator.
const BAND_ABOVE = 6;
const NO_TAGS = Object.freeze([]);
// A frame that changes only the live part repaints the box around it when that box is at most this
// share of the canvas (a view scrolled back has its newest candle far from the price axis), else
// the whole canvas.
const MAX_DIRTY_SHARE = 0.3;

function makeLayer(width, height) {
  const doc = globalThis.document;
  if (!doc?.createElement) return null;
  const canvas = doc.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d');
  return ctx ? { canvas, ctx } : null;
}

function clear(pen, input) {
  pen.forget();
  pen.cssPixels();
  pen.ctx.clearRect(0, 0, input.W, input.H);
}

function clipRect(pen, x, y, w, h) {
  pen.ctx.save();
  pen.ctx.beginPath();
  pen.ctx.rect(x, y, w, h);
  pen.ctx.clip();
}

function unclip(pen) {
  pen.ctx.restore();
  pen.forget();
  pen.cssPixels();
}

const clipMain = (pen, G) => clipRect(pen, 8, 30, G.cw, G.ch);

// A lower pane's band, on whole device pixels (top and height in device px): a row that the pane
// covers only in part belongs to it whole, so that painting the band again gives the same pixels.
function bandOf(input, pane) {
  const p = input.panes[pane];
  const top = Math.floor((p.top - BAND_ABOVE) * input.dpr);
  return { top, height: Math.ceil((p.top + p.height) * input.dpr) - top };
}

// Clips to a band across the whole canvas; unclip() ends it.
function clipBand(pen, band) {
  pen.devicePixels();
  clipRect(pen, 0, band.top, pen.ctx.canvas.width, band.height);
  pen.cssPixels();
}

function drawEntries(pen, entries) {
  for (const e of entries) {
    e.overlay.draw(pen, e.view);
    pen.forget();
    pen.cssPixels();
  }
}

// Each pane's entries clipped to its band.
function drawPaneEntries(pen, input, entries) {
  for (const e of entries) {
    clipBand(pen, bandOf(input, e.overlay.pane));
    e.overlay.draw(pen, e.view);
    unclip(pen);
  }
}

export class Frame {
  // canvas, pointerCanvas: the chart box's two canvases; overlays: the chart's OverlaySet.
  constructor({ canvas, pointerCanvas, overlays }) {
    this.canvas = canvas;
    this.pointerCanvas = pointerCanvas;
    // Asking a canvas for its context is not free; each frame would ask twice.
    this.pens = { main: penFor(canvas.getContext('2d')), pointer: penFor(pointerCanvas.getContext('2d')) };
    this.overlays = overlays;
    this.cacheLayers = true;
    this.layers = { base: null, upper: null };
    // Whether the layers hold this frame's base; whether the last frame changed only the live
    // part or a band over them (ticks come; a chart's first frame counts them as coming).
    this.filled = false;
    this.ticked = true;
    this.ownKey = null;
    this.liveKey = null;
    this.split = false;
    this.views = { closed: null, newest: null };
    // The device-px rectangles (flat, dirty-rects.js) that the last live part covered, null when
    // unknown; the array the next frame fills; the bands a frame painted again.
    this.painted = null;
    this.spareRects = [];
    this.bandRects = [];
    // What the last pointer frame painted (overlay bounds), null when unknown; the fonts it used.
    this.pointerRects = null;
    this.pointerFonts = fontVersion;
  }

  // The next frame paints the main canvas again from scratch.
  forget() {
    this.ownKey = null;
    this.liveKey = null;
    this.painted = null;
    this.overlays.forget([UNDER, OVER]);
  }

  // Both canvases are blank (a new size, no bars): the next frame paints them both from scratch.
  #blank() {
    this.forget();
    this.overlays.forget([POINTER]);
    this.pointerRects = [];
  }

  hitTest(x, y) {
    return this.overlays.hitTest(x, y);
  }

  paint(input) {
    const deviceW = Math.round(input.W * input.dpr);
    const deviceH = Math.round(input.H * input.dpr);
    const { main: pen, pointer: pointerPen } = this.pens;
    for (const [canvas, canvasPen] of [[this.canvas, pen], [this.pointerCanvas, pointerPen]]) {
      if (canvas.width !== deviceW || canvas.height !== deviceH) {
        // A canvas given a new size is blank, and its context is back to its default state.
        canvas.width = deviceW;
        canvas.height = deviceH;
        canvasPen.forget();
        this.#blank();
      }
    }
    pen.dpr = input.dpr;
    pointerPen.dpr = input.dpr;
    if (!input.G) {
      clear(pen, input);
      clear(pointerPen, input);
      this.#blank();
      return;
    }
    if (input.compare) {
      this.#paintCompare(pen, pointerPen, input);
      return;
    }
    this.#paintMain(pen, input, deviceW, deviceH);
    this.#paintPointer(pointerPen, input);
  }

  // A frame of the pointer alone: the input is the last frame's with the pointer moved, so the
  // main canvas stands and only the pointer overlays are activated and painted again.
  paintPointer(input) {
    this.overlays.activate(input, POINTER);
    this.#paintPointer(this.pens.pointer, input);
  }

  // The compare frame, painted whole on both canvases; the next chart frame paints everything
  // again.
  #paintCompare(pen, pointerPen, input) {
    this.forget();
    this.overlays.forget([POINTER]);
    this.pointerRects = null;
    clear(pen, input);
    drawCompare(pen, input);
    cutCorners(pen, input.W, input.H);
    clear(pointerPen, input);
    drawCompareCrosshair(pointerPen, input);
  }

  // What changed since the last frame on the main canvas: the base (all of it), the cached bands
  // of lower panes, the live part. Records the keys of this frame.
  #changes(input, split) {
    const { overlays } = this;
    const { versions } = input;
    const ownKey = [
      versions.geometry, versions.bars, input.show.eth, input.intraday, input.trend, paletteVersion, fontVersion,
    ];
    let all = !sameKey(this.ownKey, ownKey) || split !== this.split;
    const bands = new Set();
    let live = false;
    for (const e of overlays.entries) {
      if (!e.changed || e.overlay.layer === POINTER) continue;
      if (e.overlay.live) live = true;
      else if (e.overlay.pane) bands.add(e.overlay.pane);
      else all = true;
    }
    const flashOn = input.flash && input.nowPerf >= input.flash.at && input.nowPerf - input.flash.at < FLASH_MS;
    const liveKey = [
      versions.geometry, versions.bars, versions.newest, input.countdown, flashOn ? input.nowPerf : -1, input.formingIndex,
      fontVersion,
    ];
    if (!sameKey(this.liveKey, liveKey)) live = true;
    this.ownKey = ownKey;
    this.liveKey = liveKey;
    this.split = split;
    return { all, bands, live };
  }

  #paintMain(pen, input, deviceW, deviceH) {
    const { overlays } = this;
    overlays.update(input, UNDER);
    overlays.update(input, OVER);
    const split = overlays.select({ layer: UNDER, live: true, pane: null }).length > 0;
    const changed = this.#changes(input, split);
    if (!changed.all && !changed.live && changed.bands.size === 0) return;

    const { G, n } = input;
    if (changed.all) {
      const last = Math.min(G.iTo, n - 2);
      this.views.closed = last >= G.iFrom ? candleView(input, G.iFrom, last) : null;
    }
    this.views.newest = G.iFrom <= n - 1 && n - 1 <= G.iTo ? candleView(input, n - 1, n - 1) : null;
    const live = this.#layoutLive(pen, input);
    const rects = this.#liveRects(input, live);

    const base = this.cacheLayers ? this.#layer('base', deviceW, deviceH) : null;
    const upper = base && split ? this.#layer('upper', deviceW, deviceH) : null;
    if (!base || (split && !upper) || (changed.all && !this.ticked)) {
      this.#paintWhole(pen, input, live, split);
    } else {
      this.#paintOverLayers(pen, input, live, changed, rects, base, upper);
    }
    this.spareRects = this.painted ?? (rects === this.spareRects ? [] : this.spareRects);
    this.painted = rects;
  }

  // Everything painted straight onto the canvas, in the layers' order; the layers are left to be
  // filled by the next frame that paints over them. Frames that paint everything, one after the
  // other (pan, zoom, resize), so copy no bitmap.
  #paintWhole(pen, input, live, split) {
    clear(pen, input);
    this.#paintBase(pen, input);
    if (!split) this.#paintUpper(pen, input);
    this.#paintLiveUnder(pen, input);
    if (split) this.#paintUpper(pen, input);
    this.#paintLive(pen, input, live);
    cutCorners(pen, input.W, input.H);
    this.filled = false;
    this.ticked = false;
  }

  // The layers put back and the live part painted over them. The layers are painted first where
  // they do not hold this frame's base: on a frame that paints everything while ticks come (the
  // frame before it painted over the layers), and on the first frame after frames that painted
  // straight onto the canvas. Where only the live part or a lower pane's band changed, only the box
  // around them is put back and painted, when there is one.
  #paintOverLayers(pen, input, live, changed, rects, base, upper) {
    const deviceW = base.canvas.width;
    const deviceH = base.canvas.height;
    const bands = this.bandRects;
    bands.length = 0;
    const fill = changed.all || !this.filled;
    if (fill) {
      const basePen = this.#layerPen(base, input);
      this.#paintBase(basePen, input);
      this.#paintUpper(upper ? this.#layerPen(upper, input) : basePen, input);
      this.filled = true;
    }
    // A frame that paints everything has no band to repaint on its own, and the pane of a view
    // that went (the volume pane turned off) has no band any more.
    if (!changed.all) {
      for (const pane of changed.bands) {
        const band = bandOf(input, pane);
        if (!fill) this.#repaintBand(penFor(base.ctx), input, band, pane);
        addDeviceRect(bands, 0, band.top, deviceW, band.height);
      }
    }
    let dirty = null;
    if (!changed.all && rects && this.painted) {
      const box = boxOf([this.painted, rects, bands], deviceW, deviceH);
      if (box && box[2] * box[3] <= MAX_DIRTY_SHARE * deviceW * deviceH) dirty = box;
    }
    if (dirty) {
      pen.devicePixels();
      clipToBox(pen.ctx, dirty);
    }
    this.#blit(pen, base, 'copy');
    this.#paintLiveUnder(pen, input);
    if (upper) this.#blit(pen, upper, 'source-over');
    this.#paintLive(pen, input, live);
    // Cut once from what was painted afresh: inside the box, or everywhere.
    if (!dirty || touchesCorner(dirty, deviceW, deviceH, BOX_INNER_RADIUS * input.dpr)) {
      cutCorners(pen, input.W, input.H);
    }
    if (dirty) unclip(pen);
    this.ticked = !changed.all;
  }

  // A cached bitmap of the canvas's size, null without canvases to cache into; a new one leaves
  // the layers to be filled.
  #layer(name, width, height) {
    const layer = this.layers[name];
    if (layer && layer.canvas.width === width && layer.canvas.height === height) return layer;
    this.filled = false;
    this.layers[name] = makeLayer(width, height);
    return this.layers[name];
  }

  // A layer's pen, the layer cleared.
  #layerPen(layer, input) {
    const layerPen = penFor(layer.ctx);
    layerPen.dpr = input.dpr;
    clear(layerPen, input);
    return layerPen;
  }

  #blit(pen, layer, op) {
    pen.devicePixels().op(op).alpha(1);
    pen.ctx.drawImage(layer.canvas, 0, 0);
    pen.op('source-over').cssPixels();
  }

  // The axis strip, the price grid, the price pane's sessions and cached overlays under the
  // candles, the lower panes' cached overlays, the time axis.
  #paintBase(pen, input) {
    const { G } = input;
    axisStrip(pen, 8 + G.cw, G.W, G.H);
    drawPriceGrid(pen, input);
    clipMain(pen, G);
    if (input.intraday) {
      drawSessions(pen, input, sessionMarks(input.bars, G.iFrom, G.iTo, input.tfSec, !!input.show.eth));
    }
    drawEntries(pen, this.overlays.select({ layer: UNDER, live: false, pane: null }));
    unclip(pen);
    drawPaneEntries(pen, input, this.overlays.select({ live: false, pane: true }));
    drawTimeAxis(pen, input);
  }

  // One lower pane's band of the base painted again: what the base has there (the axis strip, a
  // price label that may reach into it) and the pane's cached overlays.
  #repaintBand(pen, input, band, pane) {
    pen.dpr = input.dpr;
    pen.forget();
    clipBand(pen, band);
    pen.devicePixels();
    pen.ctx.clearRect(0, band.top, pen.ctx.canvas.width, band.height);
    pen.cssPixels();
    axisStrip(pen, 8 + input.G.cw, input.W, input.H);
    drawPriceGrid(pen, input);
    drawEntries(pen, this.overlays.select({ live: false, pane }));
    unclip(pen);
  }

  // The closed candles and the cached overlays over them.
  #paintUpper(pen, input) {
    clipMain(pen, input.G);
    if (this.views.closed) drawCandles(pen, this.views.closed);
    drawEntries(pen, this.overlays.select({ layer: OVER, live: false, pane: null }));
    unclip(pen);
  }

  #paintLiveUnder(pen, input) {
    const entries = this.overlays.select({ layer: UNDER, live: true, pane: null });
    if (!entries.length) return;
    clipMain(pen, input.G);
    drawEntries(pen, entries);
    unclip(pen);
  }

  // Where the tags and the last-price tag of the live part stand.
  #layoutLive(pen, input) {
    const { G, bars, n, coords } = input;
    const last = bars[n - 1];
    const lastY = coords.y(last.c);
    const tags = this.overlays.tags();
    const laid = tags.length ? layoutAxisTags(pen, {
      cw: G.cw, ch: G.ch, prof: G.prof, lo: G.lo, hi: G.hi, y: coords.y, lastY,
      chipEdge: input.right <= 0.5 ? coords.xOfIdx(n - 1) + G.slotW / 2 + 10 : Infinity,
    }, tags) : NO_TAGS;
    return { last, lastY, laid, lastShown: last.c >= G.lo && last.c <= G.hi };
  }

  // The rectangles (device px) that hold all the live part paints, or null when a live overlay does
  // not say where it paints.
  #liveRects(input, live) {
    const rects = this.spareRects;
    rects.length = 0;
    const { dpr, G, W } = input;
    for (const e of this.overlays.entries) {
      if (!e.overlay.live || !e.shown || e.view === null) continue;
      if (!e.overlay.bounds) return null;
      for (const [x, y, w, h] of e.overlay.bounds(e.view)) addCssRect(rects, x, y, w, h, dpr);
    }
    const candle = this.views.newest;
    if (candle) {
      const left = Math.min(candle.wickLeft[0], candle.bodyLeft[0]);
      const top = Math.min(candle.highY[0], candle.bodyTop[0]);
      const right = Math.max(candle.wickLeft[0] + candle.line, candle.bodyLeft[0] + candle.bodyWidth);
      const bottom = Math.max(candle.lowY[0], candle.bodyTop[0] + candle.bodyHeight[0]);
      addDeviceRect(rects, left, top, right - left, bottom - top);
    }
    for (const [x, y, w, h] of axisTagRects(G.cw, W, live.laid)) addCssRect(rects, x, y, w, h, dpr);
    if (live.lastShown) {
      const [x, y, w, h] = lastPriceRect(G.cw, W, live.lastY, input.countdown);
      addCssRect(rects, x, y, w, h, dpr);
    }
    return rects;
  }

  // The newest candle, the live overlays over the candles and in the lower panes, the tags.
  #paintLive(pen, input, live) {
    const { G } = input;
    clipMain(pen, G);
    if (this.views.newest) drawCandles(pen, this.views.newest);
    drawEntries(pen, this.overlays.select({ layer: OVER, live: true, pane: null }));
    unclip(pen);
    // Live pane overlays clip their own plot.
    drawEntries(pen, this.overlays.select({ live: true, pane: true }));
    if (live.laid.length) drawAxisTags(pen, G.cw, live.laid);
    if (live.lastShown) {
      drawLastPrice(pen, {
        cw: G.cw, bar: live.last, y: live.lastY, countdown: input.countdown, flash: input.flash, nowPerf: input.nowPerf,
      });
    }
  }

  // The pointer canvas holds little: where its overlays say what they covered, only that is
  // cleared before the next paint, not the whole canvas, and the box's corners are cut again only
  // where what was cleared or painted reaches into one.
  #paintPointer(pen, input) {
    const { overlays } = this;
    input.hits = input.hover ? overlays.hitTest(input.hover.px, input.hover.py) : [];
    if (this.pointerFonts !== fontVersion) {
      this.pointerFonts = fontVersion;
      overlays.forget([POINTER]);
    }
    if (!overlays.update(input, POINTER)) return;
    const cleared = this.pointerRects;
    if (cleared) {
      pen.forget();
      pen.cssPixels();
      for (const [x, y, w, h] of cleared) pen.ctx.clearRect(x, y, w, h);
    } else {
      clear(pen, input);
    }
    const entries = overlays.select({ layer: POINTER });
    drawEntries(pen, entries);
    let rects = [];
    for (const e of entries) {
      if (!e.overlay.bounds) {
        rects = null;
        break;
      }
      for (const [x, y, w, h] of e.overlay.bounds(e.view)) {
        // Grown to whole CSS px and beyond, for soft edges.
        rects.push([Math.floor(x) - 1, Math.floor(y) - 1, Math.ceil(w) + 3, Math.ceil(h) + 3]);
      }
    }
    this.pointerRects = rects;
    const corner = (rect) => touchesCorner(rect, input.W, input.H, BOX_INNER_RADIUS);
    if (!cleared || !rects || cleared.some(corner) || rects.some(corner)) cutCorners(pen, input.W, input.H);
  }
}
