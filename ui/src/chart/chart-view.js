// The chart widget: one per chart box. It owns its symbol, timeframe, compare list, show flags and
// script switches and the state of its view (scroll, zoom, pointer, feed state); while awake it
// loads its bars, holds one chart subscription, keeps its levels, fills, hour bars and trend row
// fresh on timers and resyncs its history now and then (chart-load.js).
//
// Redraws are asked for with `schedule` (one frame per display refresh, however many ask; the
// window's charts are drawn in one animation frame, frame-queue.js). A frame
// assembles the frame input from the widget's state (frame-input.js), stores the frame's geometry
// and scroll back here, and hands the input to the frame (frame.js), which paints it and the
// chart's overlays (overlay.js, overlays/) onto the box's two canvases and reads nothing else, then
// to the legend (legend.js), which writes the legend and the trend row over the canvas. A pointer
// move that changes nothing but the pointer asks with `schedulePointer`: while nothing else asked
// since, its frame takes the last frame's input with the new pointer and paints only the pointer
// canvas and the legend.
// Features that draw register an overlay; they add no fields or members to the widget.

import { allAlerts } from '../core/alert-store.js';
import { pixelRatio } from '../core/pixel-ratio.js';
import { tfSeconds } from '../core/timeframes.js';
import { vixQuote } from '../core/vix-quote.js';
import { drawingsVersion } from '../drawings/drawings-store.js';
import { forgetBigSub, syncBig } from './chart-big-sub.js';
import { chartEnv } from './chart-env.js';
import { loadCmp, setCmp, wireCompare } from './chart-compare.js';
import { selbarUpdate, wireControls } from './chart-controls.js';
import { finishDrawing, hitAt, openNote, removeSelected, showTool, snapAt } from './chart-drawings.js';
import { wirePointer } from './chart-pointer.js';
import { countdownText } from './countdown.js';
import { clearTimers, loadChart, resyncChart } from './chart-load.js';
import { replayKey, startReplay, stopReplay, wireReplayBar } from './chart-replay.js';
import { createInputMemo, frameInput } from './frame-input.js';
import { Frame } from './frame.js';
import { queueFrame } from './frame-queue.js';
import { idxOfT, idxOfX, priceOfY, tOfIdx, xOfIdx, yOfPrice } from './geometry.js';
import { Legend } from './legend.js';
import { feedCheck, onFeed, onTick } from './live-bars.js';
import { OverlaySet, sameKey } from './overlay.js';
import { standardOverlays } from './overlays/index.js';
import { paletteVersion } from './palette.js';
import { fontVersion } from './pen.js';

const noop = () => {};

const CLEAN_ON_TITLE = 'Clean view is on: levels and indicators are hidden. Click to show them again.';
const CLEAN_OFF_TITLE = 'Clean view: hide levels and indicators on this chart (your drawings stay)';

const svg = (body) =>
  `<svg viewBox="0 0 16 16" width="16" height="16" fill="none" stroke="currentColor" stroke-width="1.5" ` +
  `stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${body}</svg>`;

// Tool strip: data-a, title, icon, extra class, extra text.
const TOOL_BUTTONS = [
  ['cmp', 'Compare: add up to 2 more symbols as % lines',
    svg('<path d="M1 12l4-4 3 2 7-6"/><path d="M1 8l4 1 3-3 7 3" stroke-dasharray="2 1.5"/>'), 'cmpbtn', 'Compare'],
  ['snap', 'Snapshot: copy and save a picture (Shift+click: all charts)',
    svg('<path d="M2 5h2.5L6 3h4l1.5 2H14v8H2z"/><circle cx="8" cy="8.8" r="2.3"/>')],
  ['replay', 'Bar replay: play a past day candle by candle to practice',
    svg('<path d="M2.5 8a5.5 5.5 0 1 0 1.6-3.9"/><path d="M2 2.5v3h3"/><path d="M7 5.5v5l3.5-2.5z" fill="currentColor"/>')],
  ['clean', 'Clean view: hide levels and indicators on this chart (your drawings stay)',
    svg('<path d="M1 8s2.5-5 7-5 7 5 7 5-2.5 5-7 5-7-5-7-5z"/><circle cx="8" cy="8" r="2"/><path class="slash" d="M2 14L14 2"/>')],
  ['pop', 'Detach: open a copy of this chart in its own window',
    svg('<path d="M9 2h5v5M14 2L8 8"/><path d="M12 10v3.5H2.5V4H6"/>')],
  ['max', 'Maximize this chart (double-click the chart also works)',
    svg('<path d="M2 6V2h4M10 2h4v4M14 10v4h-4M6 14H2v-4"/>')],
];

const TREND_ROW_TITLE =
  'Trend on each timeframe for this symbol, same rule as Trend candles (EMA 9 vs 21): ▲ up, ▼ down, – mixed';

function element(doc, tag, className, hidden = false) {
  const el = doc.createElement(tag);
  if (className) el.className = className;
  if (hidden) el.hidden = true;
  return el;
}

export class ChartView {
  #bars = [];
  #inputMemo = createInputMemo();
  // The box's size as the resize observer last saw it, so that a frame never asks the page for
  // a layout (another chart's legend may just have changed it); null until the first observation.
  #boxSize = null;
  // Whether anything but the pointer asked for a frame since the last whole frame; that frame's
  // input (null when none can be taken again) and the widget's state it was made from.
  #changed = true;
  #lastInput = null;
  #lastState = null;

  /**
   * @param {string} sym      already cleaned (no leading "/")
   * @param {string} tf       timeframe code
   * @param {string[]} cmp    compare symbols, at most two
   * @param {object} cb       the shell's ChartCallbacks
   * @param {object} show     show flags; the chart keeps its own copy
   * @param {object} [scr]    script switches by script id; copied
   */
  constructor(sym, tf, cmp, cb, show, scr = {}) {
    this.sym = sym;
    this.tf = tf;
    this.cmp = [...(cmp ?? [])];
    this.cb = cb ?? {};
    this.show = { ...show };
    this.scriptsOn = { ...(scr ?? {}) };

    // Versions of the bars: `barsVersion` changes when the list is replaced or a bar other than the
    // newest changes, `newestVersion` with every change of the newest bar.
    this.barsVersion = 0;
    this.newestVersion = 0;
    this.levels = {};
    this.fills = [];
    this.hourBars = [];
    this.cmpBars = new Map();
    this.cmpSubs = new Set();
    this.slotW = 7;
    this.right = 0;
    this.yManual = null;
    this.hover = null;
    this.sel = null;          // the selected drawing
    this.pending = null;
    this.measure = null;
    this.gesture = null;      // the pointer gesture from a press to its release
    this.press = null;        // where that press was
    this.clean = false;
    this.awake = false;
    this.G = null;            // geometry of the last frame
    this.lines = [];          // the key-level lines of the last frame
    this.lastTickAt = new Map();
    this.restartAt = new Map();
    this.feedDown = new Map();
    this.loadedAt = 0;
    this.feedState = 'live';
    this.loadSeq = 0;
    this.loaded = false;
    this.barsAsked = false;   // the running load has asked for its history
    this.loadFailed = false;
    this.subscribed = null;
    this.raf = 0;
    this.timers = [];
    this.flash = null;
    this.mtf = {};
    this.replay = null;

    this.buildBox(globalThis.document);
    this.overlays = new OverlaySet(standardOverlays);
    this.frame = new Frame({ canvas: this.canvas, pointerCanvas: this.pointerCanvas, overlays: this.overlays });
    this.legend = new Legend({ legendEl: this.legendEl, mtfEl: this.mtfEl, toolsEl: this.toolsEl });
    this.wire();
  }

  get tfSec() {
    return tfSeconds(this.tf);
  }

  get intraday() {
    return this.tf !== 'D' && this.tf !== 'W';
  }

  get last() {
    return this.#bars.length ? this.#bars[this.#bars.length - 1] : null;
  }

  // The chart's Bar records, oldest first. Replacing the list counts as a change of every bar.
  get bars() {
    return this.#bars;
  }

  set bars(list) {
    this.#bars = list;
    this.barsVersion++;
    this.newestVersion++;
  }

  buildBox(doc) {
    const box = element(doc, 'div', 'chartbox');
    this.box = box;
    this.canvas = doc.createElement('canvas');
    this.ctx = this.canvas.getContext('2d');
    // Above the chart: what follows the pointer is painted here, without repainting the chart.
    this.pointerCanvas = doc.createElement('canvas');
    this.pointerCanvas.className = 'pointer';
    this.legendEl = element(doc, 'div', 'legend mono');
    this.toolsEl = element(doc, 'div', 'ptools');
    for (const [key, title, icon, cls, word] of TOOL_BUTTONS) {
      const b = element(doc, 'button', cls);
      b.type = 'button';
      b.dataset.a = key;
      b.title = title;
      b.innerHTML = icon + (word ? `<span>${word}</span>` : '');
      this.toolsEl.appendChild(b);
    }
    // What the shell cannot do here has no button.
    if (!this.cb.detach) this.toolsEl.querySelector('[data-a="pop"]').remove();
    if (!this.cb.snapshot) this.toolsEl.querySelector('[data-a="snap"]').remove();
    this.selbarEl = element(doc, 'div', 'selbar', true);
    this.replayEl = element(doc, 'div', 'replaybar', true);
    this.hintEl = element(doc, 'div', 'hint', true);
    this.msgEl = element(doc, 'div', 'msg', true);
    this.cmpIn = element(doc, 'input', 'cmpin', true);
    this.cmpIn.placeholder = 'Compare with, Enter';
    this.cmpIn.spellcheck = false;
    this.cmpIn.setAttribute('aria-label', 'Symbol to compare');
    this.mtfEl = element(doc, 'div', 'mtf mono', true);
    this.mtfEl.title = TREND_ROW_TITLE;
    box.append(this.canvas, this.pointerCanvas, this.legendEl, this.toolsEl, this.selbarEl, this.replayEl, this.hintEl, this.msgEl,
      this.cmpIn, this.mtfEl);
    this.#showCompare();
  }

  // ---- coordinates; the last four need the last frame's geometry: callers check that `G` is set ----

  idxOfT(t) {
    return idxOfT(this.#bars, this.tfSec, t);
  }

  tOfIdx(i) {
    return tOfIdx(this.#bars, this.tfSec, i);
  }

  xOfIdx(i) {
    return xOfIdx(this.G, this.#bars.length, this.right, i);
  }

  idxOfX(x) {
    return idxOfX(this.G, this.#bars.length, this.right, x);
  }

  y(p) {
    return yOfPrice(this.G, p);
  }

  pOfY(y) {
    return priceOfY(this.G, y);
  }

  // The chart box's observers and handlers; called once, by the constructor. A box that changes
  // size is painted again at once, also while no price arrives.
  wire() {
    wirePointer(this);
    wireControls(this);
    wireReplayBar(this);
    wireCompare(this);
    if (!globalThis.ResizeObserver) return;
    new ResizeObserver(() => {
      this.#boxSize = { W: this.box.clientWidth, H: this.box.clientHeight };
      this.draw();
    }).observe(this.box);
  }

  // ---- drawings (chart-drawings.js) ----

  // The point under (x, y), caught by the magnet while a drawing tool is chosen. Needs `G`.
  snap(x, y) {
    return snapAt(this, x, y);
  }

  // The drawing under (x, y) and the point it grabs, or null.
  hit(x, y) {
    return hitAt(this, x, y);
  }

  finish(drawing) {
    return finishDrawing(this, drawing);
  }

  removeSel() {
    removeSelected(this);
  }

  openText(x, y, point) {
    return openNote(this, x, y, point);
  }

  // ---- frames ----

  // One frame per display refresh, however many ask.
  schedule() {
    this.#changed = true;
    this.#ask();
  }

  // Only the pointer moved (`hover`): the frame may paint what follows it alone.
  schedulePointer() {
    this.#ask();
  }

  #ask() {
    if (this.raf) return;
    this.raf = queueFrame(this);
  }

  // The frame asked for with schedule() or schedulePointer() (frame-queue.js).
  drawQueued() {
    if (this.#changed || !this.#drawPointer()) this.draw();
  }

  // Paints the whole frame at once; for a snapshot, which needs the canvas complete, a load and a
  // new box size. Everything else asks with schedule().
  draw() {
    const size = this.#size();
    // A hidden or empty box keeps its picture and its last geometry.
    if (!size.W || !size.H) return;
    this.#changed = false;
    const input = frameInput(this, this.#inputMemo, size, { nowMs: chartEnv.now(), nowPerf: chartEnv.perfNow() });
    this.G = input.G;
    this.lines = input.lines;
    this.right = input.rightKept;
    this.frame.paint(input);
    selbarUpdate(this);
    this.legend.write(input, this.#legendExtras());
    const again = input.G && !input.compare;
    this.#lastInput = again ? input : null;
    this.#lastState = again ? this.#state(input.W, input.H, input.dpr, input.nowS) : null;
  }

  // The box's size in CSS px and the device pixel ratio a frame is painted at.
  #size() {
    const { W, H } = this.#boxSize ?? { W: this.box.clientWidth, H: this.box.clientHeight };
    return { W, H, dpr: pixelRatio() };
  }

  #legendExtras() {
    return { feedReason: this.feedDown.get(this.sym) ?? null, words: this.mtf, vix: vixQuote };
  }

  // What a frame input is made from that can change without asking for a frame through
  // schedule(): a frame takes the last input again only while all of it is as it was. The clock
  // counts in whole seconds (the countdown's unit).
  #state(W, H, dpr, nowS) {
    return [
      W, H, dpr, Math.floor(nowS), this.bars, this.barsVersion, this.newestVersion, this.slotW, this.right,
      this.yManual, this.sel, this.pending, this.measure, this.gesture, this.clean, this.replay, this.feedState,
      this.flash, this.sym, this.tf, this.cmp.length, this.show, this.levels, this.fills, this.hourBars,
      drawingsVersion(), allAlerts(), fontVersion, paletteVersion,
    ];
  }

  // A frame of the pointer alone, over the last frame's input; answers false, painting nothing,
  // where that input is not this frame's but for the pointer.
  #drawPointer() {
    const input = this.#lastInput;
    if (!input) return false;
    const { W, H, dpr } = this.#size();
    const state = this.#state(W, H, dpr, chartEnv.now() / 1000);
    if (!sameKey(this.#lastState, state)) return false;
    const moved = { ...input, hover: this.hover, hits: [] };
    this.frame.paintPointer(moved);
    this.legend.write(moved, this.#legendExtras(), true);
    return true;
  }

  // What of the overlays lies under a point of the chart box (CSS px), topmost first.
  hitTest(x, y) {
    return this.frame.hitTest(x, y);
  }

  // Time left in the current bar, '' when none shows.
  countdown() {
    const n = this.#bars.length;
    return countdownText({
      awake: this.awake, newestT: n ? this.#bars[n - 1].t : null, tfSec: this.tfSec, comparing: this.cmp.length > 0,
      replaying: !!this.replay, nowS: chartEnv.now() / 1000,
    });
  }

  showClean(button) {
    button.classList.toggle('on', !!this.clean);
    button.title = this.clean ? CLEAN_ON_TITLE : CLEAN_OFF_TITLE;
  }

  showMsg(text) {
    this.msgEl.textContent = text ?? '';
    this.msgEl.hidden = !text;
  }

  // The chart's side of a tool change: a half-placed drawing is dropped, the pointer and the hint
  // show the tool.
  setToolUi() {
    showTool(this);
  }

  // ---- live bars and the feed ----

  onTick(tick) {
    onTick(this, tick);
  }

  onFeed(ev) {
    onFeed(this, ev);
  }

  feedCheck() {
    feedCheck(this);
  }

  // ---- bar replay (chart-replay.js) ----

  // Starts replay, or restarts it on `day`; refused with a hint on daily charts and while comparing.
  startReplay(day = null) {
    startReplay(this, day);
  }

  stopReplay(notify = true) {
    stopReplay(this, notify);
  }

  // Space and the right arrow while replay runs; answers whether the key was used.
  replayKey(key) {
    return replayKey(this, key);
  }

  // ---- comparison lines (chart-compare.js) ----

  setCmp(list) {
    setCmp(this, list);
  }

  loadCmp(seq = this.loadSeq) {
    loadCmp(this, seq);
  }

  // ---- configuration ----

  scriptOn(script) {
    return Object.hasOwn(this.scriptsOn, script.id) ? !!this.scriptsOn[script.id] : !!script.on;
  }

  #reframe() {
    this.sel = null;
    this.right = 0;
    this.yManual = null;
    this.#showCompare();
    this.cb.changed?.(this);
  }

  // The Compare button is lit while the compare list is not empty.
  #showCompare() {
    this.toolsEl.querySelector('[data-a="cmp"]')?.classList.toggle('on', this.cmp.length > 0);
  }

  async setSymbol(sym) {
    if (sym === this.sym) return;
    this.#takeSymbol(sym);
    this.cmp = this.cmp.filter((s) => s !== sym);
    this.#reframe();
    if (this.awake) await this.load();
  }

  // A sleeping chart keeps its levels until it wakes, and the main window's level bells read them
  // for its symbol: another symbol's levels must not stay behind under the new one. Nor may a
  // drawing half placed on the old symbol: finished on the new one, it would join that symbol's
  // drawings with a point at the old symbol's price.
  #takeSymbol(sym) {
    if (sym !== this.sym) {
      this.levels = {};
      this.pending = null;
    }
    this.sym = sym;
  }

  async setTf(tf) {
    if (tf === this.tf) return;
    this.tf = tf;
    this.#reframe();
    if (this.awake) await this.load();
  }

  async configure(c) {
    this.#takeSymbol(c.sym);
    this.tf = c.tf;
    this.cmp = [...(c.cmp ?? [])];
    if (c.show) Object.assign(this.show, c.show);
    if (c.scr) this.scriptsOn = { ...c.scr };
    this.#reframe();
    if (this.awake) await this.load();
  }

  // ---- waking and sleeping ----

  async wake() {
    if (this.awake) return;
    this.awake = true;
    await this.load();
  }

  sleep() {
    if (!this.awake) return;
    this.stopReplay();
    this.awake = false;
    // Replies still under way belong to no load any more.
    this.loadSeq++;
    clearTimers(this);
    const api = chartEnv.api;
    if (this.subscribed) {
      api.unsubscribe(this.subscribed, true).catch(noop);
      this.subscribed = null;
    }
    for (const s of this.cmpSubs) api.unsubscribe(s, false).catch(noop);
    this.cmpSubs.clear();
    syncBig(this);
  }

  async reload() {
    if (this.awake) await this.load();
  }

  // The back end has forgotten every subscription (a settings save): an awake chart loads anew and
  // subscribes again. Nothing is unsubscribed first; the back end's count would go one short for
  // a symbol that another window has subscribed again in the meantime.
  async resubscribe() {
    this.subscribed = null;
    this.cmpSubs.clear();
    forgetBigSub(this);
    if (this.awake) await this.load();
  }

  // The connection came back: a chart whose data is sound only fetches what it missed. A load that
  // has not asked for its bars yet goes on: it asks the connection that is back.
  async recover() {
    if (!this.awake || (!this.loaded && !this.barsAsked)) return;
    if (this.bars.length && !this.loadFailed) await this.resync();
    else await this.load();
  }

  // A new load ends replay; the load repaints anyway.
  load() {
    this.stopReplay(false);
    return loadChart(this);
  }

  resync() {
    return resyncChart(this);
  }
}
