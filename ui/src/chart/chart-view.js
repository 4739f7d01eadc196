// The chart widget: one per chart box. It owns its symbol, timeframe, compare list, show flags and
// script switches; while awake it loads its bars, holds one chart subscription, keeps its levels,
// fills, hour bars and trend row fresh on timers and resyncs its history now and then.
//
// Every reply handler carries the number of the load that asked. A newer load and `sleep` both move
// `loadSeq` on, so a slow reply for an earlier symbol or timeframe, or one that arrives after the
// chart went to sleep, is dropped: it neither paints nor subscribes nor starts timers.
//
// Drawing, live bars, replay, comparison, pointer handling and the overlays live in their own
// modules and are put on the prototype (Object.assign(ChartView.prototype, ...)); the widget calls
// the optional ones only when they are there.

import { seriesTrend } from '../analysis/ema-trend.js';
import { BackendApi } from '../core/bridge.js';
import { tfSeconds } from '../core/timeframes.js';
import { chartMethods } from './chart-methods.js';

const SECOND_MS = 1000;
const MINUTE_MS = 60 * SECOND_MS;

// Timers of a load: period, what it refreshes.
const FEED_CHECK_MS = SECOND_MS;
const FILLS_MS = 30 * SECOND_MS;
const LEVELS_MS = MINUTE_MS;
const TREND_FAST_MS = MINUTE_MS;
const TREND_SLOW_MS = 5 * MINUTE_MS;
const HOUR_BARS_MS = 5 * MINUTE_MS;
const RESYNC_MS = 120 * SECOND_MS;

const TREND_FAST = ['1'];
const TREND_SLOW = ['5', '15', '60'];

// The clock, the timers and the back end; tests hand in their own.
export const chartEnv = {
  api: BackendApi,
  now: () => Date.now(),
  setInterval: (fn, ms) => globalThis.setInterval(fn, ms),
  clearInterval: (id) => globalThis.clearInterval(id),
  requestFrame: (fn) => globalThis.requestAnimationFrame(fn),
};

// The held bars H merged with fresh history F: H's bars older than F, all of F, then H's bars newer
// than F (live bars the history does not have yet). Where both have F's last bar, the live close
// wins and the range and volume widen.
export function mergeBars(H, F) {
  if (!F.length) return H;
  const first = F[0].t;
  const lastT = F[F.length - 1].t;
  const out = [];
  let i = 0;
  while (i < H.length && H[i].t < first) out.push(H[i++]);
  for (let k = 0; k < F.length - 1; k++) out.push(F[k]);
  const live = H.find((b) => b.t === lastT);
  const f = F[F.length - 1];
  out.push(live
    ? { t: lastT, o: f.o, h: Math.max(f.h, live.h), l: Math.min(f.l, live.l), c: live.c, v: Math.max(f.v, live.v) }
    : f);
  for (const b of H) if (b.t > lastT) out.push(b);
  return out;
}

const errorText = (e) => (e && typeof e.message === 'string' ? e.message : String(e));
const noop = () => {};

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

    this.bars = [];
    this.levels = {};
    this.fills = [];
    this.hourBars = [];
    this.cmpBars = new Map();
    this.cmpSubs = new Set();
    this.slotW = 7;
    this.right = 0;
    this.yManual = null;
    this.hover = null;
    this.profTip = null;
    this.sel = null;          // the selected drawing
    this.pending = null;
    this.measure = null;
    this.clean = false;
    this.awake = false;
    this.G = null;            // geometry of the last frame
    this.lastTickAt = new Map();
    this.restartAt = new Map();
    this.feedDown = new Map();
    this.loadedAt = 0;
    this.feedState = 'live';
    this.loadSeq = 0;
    this.loaded = false;
    this.loadFailed = false;
    this.subscribed = null;
    this.raf = 0;
    this.timers = [];
    this.flash = null;
    this.vwapCache = { key: '', v: [] };
    this.trendCache = { key: '', fast: [], slow: [] };
    this.mtf = {};
    this.lvlCache = { key: '', v: { broken: new Set(), marks: [] } };
    this.structCache = { key: '', v: { trend: null, swings: [], tests: [] } };
    this.structTold = new Set();
    this.volProxy = { key: '', at: 0, v: new Map() };
    this.bigSub = null;
    this.replay = null;

    this.buildBox(globalThis.document);
  }

  get tfSec() {
    return tfSeconds(this.tf);
  }

  get intraday() {
    return this.tf !== 'D' && this.tf !== 'W';
  }

  get last() {
    return this.bars.length ? this.bars[this.bars.length - 1] : null;
  }

  buildBox(doc) {
    const box = element(doc, 'div', 'chartbox');
    this.box = box;
    this.canvas = doc.createElement('canvas');
    this.ctx = this.canvas.getContext('2d');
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
    box.append(this.canvas, this.legendEl, this.toolsEl, this.selbarEl, this.replayEl, this.hintEl, this.msgEl,
      this.cmpIn, this.mtfEl);
  }

  // ---- drawing entry points; the frame module puts its own on the prototype ----

  // One frame per display refresh, however many ask.
  schedule() {
    if (this.raf) return;
    this.raf = chartEnv.requestFrame(() => {
      this.raf = 0;
      this.draw();
    });
  }

  draw() {}

  showMsg(text) {
    this.msgEl.textContent = text ?? '';
    this.msgEl.hidden = !text;
  }

  // ---- configuration ----

  scriptOn(script) {
    return Object.hasOwn(this.scriptsOn, script.id) ? !!this.scriptsOn[script.id] : !!script.on;
  }

  #reframe() {
    this.sel = null;
    this.right = 0;
    this.yManual = null;
    this.cb.changed?.(this);
  }

  async setSymbol(sym) {
    if (sym === this.sym) return;
    this.sym = sym;
    this.cmp = this.cmp.filter((s) => s !== sym);
    this.#reframe();
    if (this.awake) await this.load();
  }

  async setTf(tf) {
    if (tf === this.tf) return;
    this.tf = tf;
    this.#reframe();
    if (this.awake) await this.load();
  }

  async configure(c) {
    this.sym = c.sym;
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
    if (this.replay) this.stopReplay?.(true);
    this.awake = false;
    // Replies still under way belong to no load any more.
    this.loadSeq++;
    this.#clearTimers();
    const api = chartEnv.api;
    if (this.subscribed) {
      api.unsubscribe(this.subscribed, true).catch(noop);
      this.subscribed = null;
    }
    this.syncBig?.();
    for (const s of this.cmpSubs) api.unsubscribe(s, false).catch(noop);
    this.cmpSubs.clear();
  }

  async reload() {
    if (this.awake) await this.load();
  }

  // The connection came back: a chart whose data is sound only fetches what it missed.
  async recover() {
    if (!this.awake) return;
    if (this.bars.length && !this.loadFailed) await this.resync();
    else await this.load();
  }

  #clearTimers() {
    for (const id of this.timers) chartEnv.clearInterval(id);
    this.timers = [];
  }

  #every(ms, fn) {
    this.timers.push(chartEnv.setInterval(fn, ms));
  }

  // ---- the load sequence ----

  async load() {
    if (this.replay) this.stopReplay?.(false);
    const seq = ++this.loadSeq;
    const stale = () => seq !== this.loadSeq;
    const { sym, tf } = this;
    const ext = !!this.show.eth;
    const api = chartEnv.api;

    this.#clearTimers();
    if (this.subscribed && this.subscribed !== sym) {
      api.unsubscribe(this.subscribed, true).catch(noop);
      this.subscribed = null;
    }

    this.bars = [];
    this.levels = {};
    this.fills = [];
    this.hourBars = [];
    this.cmpBars.clear();
    this.loaded = false;
    this.loadFailed = false;
    this.lastTickAt.clear();
    this.feedDown.clear();
    this.loadedAt = chartEnv.now();
    this.feedState = 'live';
    this.showMsg(`Loading ${sym}…`);
    this.draw();

    let failure = null;
    try {
      const cached = await api.cached(sym, tf, ext);
      if (stale()) return;
      if (Array.isArray(cached) && cached.length) {
        this.bars = cached;
        this.showMsg('');
        this.draw();
      }
      try {
        const fresh = await api.history(sym, tf, ext);
        if (stale()) return;
        this.bars = Array.isArray(fresh) ? fresh : [];
        if (this.bars.length) this.showMsg('');
        else if (tf === '1s') this.showMsg(`No ${sym} trades in the last 30 minutes. The chart fills in from live prices.`);
        else this.showMsg(`IBKR sent no candles for ${sym}. Check the symbol and your market data subscriptions.`);
      } catch (e) {
        failure = e;
      }
    } catch (e) {
      failure = e;
    }
    if (stale()) return;
    if (failure) {
      this.loadFailed = true;
      this.showMsg(errorText(failure));
    }

    this.loaded = true;
    this.draw();
    if (!this.subscribed) {
      this.subscribed = sym;
      api.subscribe(sym, true).catch((e) => {
        if (!stale()) this.showMsg(errorText(e));
      });
    }

    this.syncBig?.();
    this.loadCmp?.(seq);

    this.#refreshLevels(seq, sym);
    this.#refreshFills(seq, sym);
    this.#refreshHourBars(seq, sym, ext);
    this.mtf = {};
    this.#refreshTrend(seq, sym, ext, [...TREND_FAST, ...TREND_SLOW]);

    this.#every(FEED_CHECK_MS, () => {
      this.feedCheck?.();
      if (this.countdown?.()) this.schedule();
    });
    this.#every(FILLS_MS, () => this.#refreshFills(seq, sym));
    this.#every(LEVELS_MS, () => this.#refreshLevels(seq, sym));
    this.#every(TREND_FAST_MS, () => this.#refreshTrend(seq, sym, ext, TREND_FAST));
    this.#every(TREND_SLOW_MS, () => this.#refreshTrend(seq, sym, ext, TREND_SLOW));
    this.#every(HOUR_BARS_MS, () => this.#refreshHourBars(seq, sym, ext));
    this.#every(RESYNC_MS, () => {
      if (this.feedState !== 'closed') this.resync().catch(noop);
    });
  }

  // Each refresher ignores its own failures: the next timer tick tries again.

  #refreshLevels(seq, sym) {
    chartEnv.api.levels(sym).then((lv) => {
      if (seq !== this.loadSeq) return;
      const levels = lv && typeof lv === 'object' ? lv : {};
      // During replay the live levels wait for its end.
      if (this.replay) this.replay.live = levels;
      else this.levels = levels;
      this.cb.changed?.(this);
      this.schedule();
    }, noop);
  }

  #refreshFills(seq, sym) {
    chartEnv.api.fills(sym).then((list) => {
      if (seq !== this.loadSeq) return;
      this.fills = Array.isArray(list) ? list : [];
      this.schedule();
    }, noop);
  }

  #refreshHourBars(seq, sym, ext) {
    if (!this.intraday) return;
    chartEnv.api.history(sym, '60', ext).then((list) => {
      if (seq !== this.loadSeq) return;
      this.hourBars = Array.isArray(list) ? list : [];
      this.schedule();
    }, noop);
  }

  #refreshTrend(seq, sym, ext, codes) {
    for (const code of codes) {
      chartEnv.api.history(sym, code, ext).then((list) => {
        if (seq !== this.loadSeq) return;
        if (Array.isArray(list)) this.mtf[code] = seriesTrend(list);
        if (typeof this.legend === 'function') this.legend();
        else this.schedule();
      }, noop);
    }
  }

  // ---- history resync ----

  async resync() {
    if (!this.awake || !this.loaded || this.replay) return;
    const seq = this.loadSeq;
    const { sym, tf } = this;
    const ext = !!this.show.eth;
    const api = chartEnv.api;
    const one = async (s) => {
      let fresh;
      try {
        fresh = await api.history(s, tf, ext);
      } catch {
        return;
      }
      if (seq !== this.loadSeq || !Array.isArray(fresh)) return;
      if (s === sym) {
        if (this.replay) return;
        this.bars = mergeBars(this.bars, fresh);
      } else {
        const held = this.cmpBars.get(s);
        if (!held) return;
        this.cmpBars.set(s, mergeBars(held, fresh));
      }
      this.schedule();
    };
    await Promise.all([sym, ...this.cmp].map(one));
  }
}

// Coordinates, the frame and live bars.
Object.assign(ChartView.prototype, chartMethods);
