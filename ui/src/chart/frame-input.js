// The frame input: one plain record per frame, assembled by the chart widget from its own state.
// The frame, its renderers and the overlays read this record and nothing of the widget.
//
// Built in two steps. The data step holds what the overlays decide on before anything is laid out:
// the bars, flags, levels, fills, drawings, scripts, replay, feed state, pointer and clock. Then the
// overlays say which lower panes they need and which key-level lines the price range must take in,
// and the geometry step adds G, the panes, the coordinates and the visible bars as columns.
//
// Versions let views be cached: `bars` changes whenever the list is replaced or a bar other than
// the newest is edited (the analysis engines' `version`), `newest` with every change of the newest
// bar, `geometry` whenever the layout, the scroll, the zoom, the price range or the number of bars
// changes.

import { alertPricesOf } from '../analysis/alert-list.js';
import { flowSymbol } from '../analysis/flow-symbols.js';
import { allAlerts } from '../core/alert-store.js';
import { drawingsOf, drawingsVersion } from '../drawings/drawings-store.js';
import { chartEnv } from './chart-env.js';
import { chartVolumes } from './chart-volume.js';
import { compareData } from './compare-data.js';
import { frameGeometry, idxOfT, idxOfX, priceOfY, tOfIdx, xOfIdx, yOfPrice } from './geometry.js';
import { trendSeries } from './indicators.js';
import { sameKey } from './overlay.js';

const NO_SCRIPTS = Object.freeze({ overlay: Object.freeze([]), pane: null });
const NO_ALERTS = Object.freeze([]);

// What the widget keeps between frames to tell whether the geometry changed.
export function createInputMemo() {
  return { geometryKey: null, geometryVersion: 0, columns: null };
}

// The visible bars iFrom..iTo as one typed array per field.
function visibleColumns(memo, bars, barsVersion, newestVersion, from, to) {
  let cols = memo.columns;
  if (!cols || cols.list !== bars || cols.barsVersion !== barsVersion || cols.from !== from || cols.to !== to) {
    const count = Math.max(0, to - from + 1);
    cols = {
      list: bars, barsVersion, newestVersion: -1, from, to, count,
      t: new Float64Array(count), o: new Float64Array(count), h: new Float64Array(count),
      l: new Float64Array(count), c: new Float64Array(count), v: new Float64Array(count),
    };
    for (let k = 0; k < count; k++) {
      const bar = bars[from + k];
      cols.t[k] = bar.t; cols.o[k] = bar.o; cols.h[k] = bar.h; cols.l[k] = bar.l; cols.c[k] = bar.c; cols.v[k] = bar.v;
    }
    memo.columns = cols;
  } else if (cols.newestVersion !== newestVersion && to === bars.length - 1 && cols.count > 0) {
    const k = cols.count - 1;
    const bar = bars[to];
    cols.t[k] = bar.t; cols.o[k] = bar.o; cols.h[k] = bar.h; cols.l[k] = bar.l; cols.c[k] = bar.c; cols.v[k] = bar.v;
  }
  cols.newestVersion = newestVersion;
  return cols;
}

function geometryVersion(memo, key) {
  if (!sameKey(memo.geometryKey, key)) {
    memo.geometryKey = key;
    memo.geometryVersion++;
  }
  return memo.geometryVersion;
}

// The data step. size: {W, H, dpr}; clock: {nowMs, nowPerf}.
function dataOf(chart, size, clock) {
  const { bars, show, clean, intraday } = chart;
  const n = bars.length;
  const nowS = clock.nowMs / 1000;
  const overlays = chart.overlays;
  return {
    W: size.W,
    H: size.H,
    dpr: size.dpr,
    n,
    bars,
    sym: chart.sym,
    tf: chart.tf,
    tfSec: chart.tfSec,
    intraday,
    clean,
    show,
    levels: chart.levels ?? {},
    fills: chart.fills,
    hourBars: chart.hourBars,
    // The window's trade flow (null when there is none) and the symbol whose flow this chart reads.
    flow: chartEnv.flow,
    flowSym: flowSymbol(chart.sym),
    // The volume the chart reads (chart-volume.js): {volOf, version, proxy}.
    volumes: chartVolumes(chart),
    // The volume read of the flow symbol {rv, up, word}, while it shows.
    volRead: show.vol && show.vread && !clean ? chartEnv.volumeRead?.(flowSymbol(chart.sym)) ?? null : null,
    replay: chart.replay,
    feedState: chart.feedState,
    flash: chart.flash,
    hover: chart.hover,
    // The symbol's drawings (`version` moves on with every change of a kept list), the selected one,
    // the one being placed, the one a gesture moves or reshapes, and the measurement; none of them
    // shows while the chart compares symbols.
    drawings: {
      list: drawingsOf(chart.sym), version: drawingsVersion(), selected: chart.sel, pending: chart.pending,
      moving: chart.gesture?.drawing ?? null, measure: chart.measure, hidden: chart.cmp.length > 0,
    },
    // Neither clean view nor comparison lines show script output.
    scripts: (!clean && chart.cmp.length === 0 && chart.cb.scriptsFor?.(chart)) || NO_SCRIPTS,
    // The prices of the symbol's alerts now (a line alert's moves with the clock); none while the
    // chart compares symbols, whose scale is in percent.
    alertPrices: chart.cmp.length ? NO_ALERTS : alertPricesOf(allAlerts(), chart.sym, nowS),
    // The trend EMAs {fast, slow} that trend candles follow, when they are on; set below.
    trend: null,
    // This chart's per-chart records (overlay.js).
    record: (kind) => overlays.record(kind),
    // Hands a line just tested to the shell (main window only), or null.
    tested: chart.cb.tested ? (line) => chart.cb.tested(chart, line) : null,
    nowS,
    nowPerf: clock.nowPerf,
    countdown: chart.countdown(),
    formingIndex: n && bars[n - 1].t + chart.tfSec > nowS ? n - 1 : -1,
    // Filled in by the geometry step.
    versions: { bars: chart.barsVersion, newest: chart.newestVersion, geometry: 0 },
    lines: [],
    G: null,
    // The scroll this frame uses, and the one the widget keeps.
    right: chart.right,
    rightKept: chart.right,
    panes: {},
    coords: null,
    visible: null,
    hits: [],
    // While the chart compares symbols: the compare frame's series and scale (compare-data.js);
    // the overlays then draw nothing.
    compare: null,
  };
}

// The frame input of the chart now. Without bars it has no geometry (G null): the frame then
// clears the canvases and the widget forgets its geometry. The overlays' activate() and lines()
// run here.
export function frameInput(chart, memo, size, clock) {
  const input = dataOf(chart, size, clock);
  const { bars, n } = input;
  if (n === 0) return input;
  const comparing = chart.cmp.length > 0;
  const overlays = chart.overlays;
  const present = {};
  if (comparing) {
    overlays.deactivate();
  } else {
    if (input.show.trend && !input.clean) input.trend = trendSeries(input);
    for (const name of overlays.activate(input)) present[name] = true;
    input.lines = overlays.lines(input);
  }
  const { G, right, kept, layout } = frameGeometry({
    W: size.W, H: size.H, bars, slotW: chart.slotW, right: chart.right, yManual: comparing ? null : chart.yManual,
    lines: input.lines, panes: present, profile: !comparing && !!input.show.svp && input.intraday && !input.clean,
  });
  input.G = G;
  input.right = right;
  input.rightKept = kept;
  input.panes = layout.panes;
  const tf = input.tfSec;
  input.coords = {
    bars,
    cw: G.cw,
    idxOfT: (t) => idxOfT(bars, tf, t),
    tOfIdx: (i) => tOfIdx(bars, tf, i),
    xOfIdx: (i) => xOfIdx(G, n, right, i),
    idxOfX: (x) => idxOfX(G, n, right, x),
    y: (p) => yOfPrice(G, p),
    pOfY: (y) => priceOfY(G, y),
  };
  if (comparing) {
    input.compare = compareData(input, chart.cmp, chart.cmpBars, chart.yManual);
    // The scale is in percent: the axis drag and the crosshair work in it.
    G.lo = input.compare.lo;
    G.hi = input.compare.hi;
  }
  input.versions.geometry = geometryVersion(memo, [
    size.W, size.H, size.dpr, G.cw, G.ch, G.paneH, G.lo, G.hi, G.slotW, G.anchor, G.iFrom, G.iTo, G.prof, right, n,
    layout.hv, layout.hd,
  ]);
  input.visible = visibleColumns(memo, bars, input.versions.bars, input.versions.newest, G.iFrom, G.iTo);
  return input;
}
