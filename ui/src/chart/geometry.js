// Chart coordinates and scales: how a frame lays out the chart box, how bar indices and times map
// to x, how prices map to y, which bars are in view and which price range they need. Pure: no DOM,
// no canvas; every function takes what it reads.
//
// Bars sit on equal slots by index, so nights, weekends and holidays take no room. Times are Unix
// seconds, tf the timeframe's length in seconds, indices positions in the bar list (fractional
// allowed). x and y are CSS px from the chart box's top-left corner.

// Margins of the plot inside the chart box: price axis at the right, legend and buttons at the top,
// time axis at the bottom.
export const plotPad = Object.freeze({ l: 8, r: 66, t: 30, b: 24 });
// Room between the anchor (where the newest bar sits at the live edge) and the plot's right edge.
export const edgeGap = 78;

// The lower panes under the price pane, top to bottom, each with its share of the height below
// the top margin and above the time axis. A pane is there while an overlay that draws in it is.
export const PANES = Object.freeze([['volume', 0.16], ['delta', 0.12], ['script', 0.22]]);
const PANE_GAP = 10;
// The profile strip takes a tenth of the plot, at most this many px.
const PROFILE_MAX = 90;
// The newest bar may be pulled left across at most this share of the plot left of the anchor.
const MAX_PULL = 0.8;
// A key-level line this many spans beyond the bars' range widens the range; farther ones do not.
const LINE_REACH = 0.6;
// Empty room above and below the automatic range, as a share of it.
const RANGE_PAD = 0.06;
// A time inside a gap lands this far into the slot of the bar before the gap, never in the next.
const GAP_FRACTION = 0.999;

// ---- time <-> index ---------------------------------------------------------------------------

// Index of the last bar whose start is at or before t; bars are in ascending time and t is within
// their span.
function lastAtOrBefore(bars, t) {
  let lo = 0;
  let hi = bars.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (bars[mid].t <= t) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

export function idxOfT(bars, tf, t) {
  const n = bars.length;
  if (n === 0) return 0;
  const newest = bars[n - 1].t;
  if (t >= newest) return n - 1 + (t - newest) / tf;
  const oldest = bars[0].t;
  if (t < oldest) return (t - oldest) / tf;
  const i = lastAtOrBefore(bars, t);
  return i + Math.min((t - bars[i].t) / tf, GAP_FRACTION);
}

export function tOfIdx(bars, tf, i) {
  const n = bars.length;
  if (n === 0) return 0;
  if (i >= n - 1) return bars[n - 1].t + (i - (n - 1)) * tf;
  if (i < 0) return bars[0].t + i * tf;
  const k = Math.floor(i);
  const start = bars[k].t;
  return start + Math.min((i - k) * tf, GAP_FRACTION * (bars[k + 1].t - start));
}

// ---- index/price <-> pixels, from the last frame's geometry ------------------------------------
// n and right are the chart's current values, so a change of `right` moves these at once, while a
// new slot width or price range takes effect with the next frame.

export function xOfIdx(G, n, right, i) {
  return G.anchor - (n - 1 - right - i) * G.slotW;
}

export function idxOfX(G, n, right, x) {
  return n - 1 - right - (G.anchor - x) / G.slotW;
}

export function yOfPrice(G, p) {
  return plotPad.t + ((G.hi - p) / (G.hi - G.lo)) * G.ch;
}

export function priceOfY(G, y) {
  return G.hi - ((y - plotPad.t) / G.ch) * (G.hi - G.lo);
}

// ---- frame geometry ----------------------------------------------------------------------------

// Heights of the panes. p is the height shared by all panes; each lower pane present (present:
// pane name -> true) takes its share (rounded) and a gap above it. `panes` holds each present
// lower pane's {top, height}; hv, hd and paneH are the volume, delta and script panes' heights.
export function paneLayout(W, H, present = {}) {
  const cw = W - plotPad.l - plotPad.r;
  const p = H - plotPad.t - plotPad.b;
  const heights = PANES.map(([name, share]) => (present[name] ? Math.round(share * p) : 0));
  let ch = p;
  for (const h of heights) if (h > 0) ch -= h + PANE_GAP;
  const panes = {};
  let top = plotPad.t + ch + PANE_GAP;
  const tops = [];
  PANES.forEach(([name], k) => {
    tops.push(top);
    if (heights[k] > 0) {
      panes[name] = { top, height: heights[k] };
      top += heights[k] + PANE_GAP;
    }
  });
  const [hv, hd, paneH] = heights;
  const [volTop, deltaTop, scriptTop] = tops;
  return { cw, p, ch, hv, hd, paneH, volTop, deltaTop, scriptTop, panes };
}

export function profileWidth(cw, on) {
  return on ? Math.min(PROFILE_MAX, Math.round(0.1 * cw)) : 0;
}

// Scrolled back at most until bar 1 sits at the anchor; pulled forward at most 80% of the room left
// of the anchor. When the plot is narrower than the free room the lower bound wins.
export function clampRight(right, n, cw, room, slotW) {
  let r = Math.min(right, n - 2);
  r = Math.max(r, (-MAX_PULL * (cw - room)) / slotW);
  return r;
}

// The scroll the chart keeps after a frame: the clamp, but a plot narrower than the free room forces
// its scroll only while it is that narrow. Kept, the forced scroll would leave the chart scrolled
// back once the plot is wide again, its live candle walking off the right edge bar by bar.
export function keptRight(right, n, cw, room, slotW) {
  return cw > room ? clampRight(right, n, cw, room, slotW) : Math.min(right, n - 2);
}

// An empty range, as in a box too narrow for a plot, has iFrom = iTo + 1.
export function visibleRange(n, right, cw, room, slotW) {
  const iTo = Math.min(n - 1, Math.ceil(n - 1 - right + room / slotW));
  const iFrom = Math.min(iTo + 1, Math.max(0, Math.floor(n - 1 - right - (cw - room) / slotW)));
  return { iFrom, iTo };
}

// Automatic range: the bars in view, widened by the key-level lines that lie near it (each tested
// against the range as widened so far), padded. A manual range replaces all of it.
export function priceRange(bars, iFrom, iTo, lines, yManual) {
  if (yManual) return { lo: yManual.lo, hi: yManual.hi };
  let lo = Infinity;
  let hi = -Infinity;
  for (let i = iFrom; i <= iTo; i++) {
    const b = bars[i];
    if (b.l < lo) lo = b.l;
    if (b.h > hi) hi = b.h;
  }
  if (lo > hi) {
    const last = bars[bars.length - 1];
    lo = last.l;
    hi = last.h;
  }
  const span = Math.max(hi - lo, 0.001 * Math.abs(hi));
  if (lines) {
    for (const line of lines) {
      const v = line.v;
      if (v > lo - LINE_REACH * span && v < hi + LINE_REACH * span) {
        if (v < lo) lo = v;
        if (v > hi) hi = v;
      }
    }
  }
  const pad = RANGE_PAD * (hi - lo) || 1;
  return { lo: lo - pad, hi: hi + pad };
}

// The geometry record of one frame, the clamped `right` it uses and the `right` to store back
// (keptRight). Needs at least one bar.
//   input: W, H, bars, slotW, right, yManual, lines (key-level lines for the range),
//          panes {volume, delta, script} (which lower panes are present), profile (strip on)
// G keeps the fields the overlays and pointer handlers read, in this order; `layout` has the lower
// panes' tops and heights for the frame itself.
export function frameGeometry({ W, H, bars, slotW, right, yManual = null, lines = [], panes = {}, profile = false }) {
  const n = bars.length;
  const layout = paneLayout(W, H, panes);
  const { cw, ch, paneH } = layout;
  const prof = profileWidth(cw, profile);
  // The free room right of the anchor.
  const room = edgeGap + prof;
  const anchor = plotPad.l + cw - room;
  const r = clampRight(right, n, cw, room, slotW);
  const { iFrom, iTo } = visibleRange(n, r, cw, room, slotW);
  const { lo, hi } = priceRange(bars, iFrom, iTo, lines, yManual);
  const G = { W, H, cw, ch, paneH, lo, hi, slotW, anchor, iFrom, iTo, prof };
  return { G, right: r, kept: keptRight(right, n, cw, room, slotW), layout };
}

// ---- scales and label placement ------------------------------------------------------------------

const GRID_MULTIPLES = [1, 2, 2.5, 5, 10];
// Target spacing of price grid lines, and the fewest lines.
const GRID_PX = 50;
const GRID_MIN_LINES = 3;

function decimalsOf(step) {
  for (let d = 0; d <= 2; d++) {
    const x = step * 10 ** d;
    if (Math.abs(x - Math.round(x)) < 1e-9 * Math.max(1, Math.abs(x))) return d;
  }
  return 2;
}

// One grid line per 50 px, at least 3; the step is 1, 2, 2.5, 5 or 10 times a power of ten.
export function gridStep(lo, hi, ch) {
  const target = Math.max(GRID_MIN_LINES, ch / GRID_PX);
  const raw = (hi - lo) / target;
  if (!(raw > 0) || !Number.isFinite(raw)) return { step: 0, decimals: 0 };
  const m = 10 ** Math.floor(Math.log10(raw));
  let step = 10 * m;
  for (const k of GRID_MULTIPLES) {
    if (k * m >= raw) {
      step = k * m;
      break;
    }
  }
  return { step, decimals: decimalsOf(step) };
}

// Every multiple of step from the first one at or above lo up to hi. Multiples are computed, not
// summed, so labels do not drift. A step too fine for the prices (a range only a few units of the
// last place wide) has multiples beyond the whole numbers a double counts, and no lines.
export function gridPrices(lo, hi, step) {
  const out = [];
  if (!(step > 0) || !Number.isFinite(step)) return out;
  for (let k = Math.ceil(lo / step); k * step <= hi && Number.isSafeInteger(k); k++) out.push(k * step);
  return out;
}

const ROUND_STEPS = [1, 5, 10, 25, 50, 100, 250, 500, 1000];

// Past the table, 1000 holds while its lines stay a pixel apart on a plot plotH tall; a wider
// range (a wild price: a 1e18 print would ask for 1e15 lines) takes tenfold steps.
export function roundStep(lo, hi, plotH = Infinity) {
  for (const s of ROUND_STEPS) if ((hi - lo) / s <= 10) return s;
  let step = 1000;
  while ((hi - lo) / step > plotH && Number.isFinite(step)) step *= 10;
  return step;
}

// A time label at most every 80 px, on bar indices divisible by the stride so labels move with
// their bars.
const LABEL_PX = 80;
export function labelStride(slotW) {
  return Math.max(1, Math.ceil(LABEL_PX / slotW));
}

// Zero volume on the pane's bottom edge, the largest 4 px below its top.
export function volumeY(v, vmax, top, hv) {
  return top + hv - (v / vmax) * (hv - 4);
}

// Scale of a script pane: the plot values of the bars in view and every horizontal line, padded by
// a tenth. Null when there is no value at all. Infinite values (a division by zero on some bar)
// cannot be placed and stay out of it, or the one scale would leave nothing drawable.
export function scriptPaneScale(result, iFrom, iTo) {
  let lo = Infinity;
  let hi = -Infinity;
  for (const plot of result.plots ?? []) {
    const data = plot.data ?? [];
    for (let i = Math.max(0, iFrom); i <= iTo && i < data.length; i++) {
      const v = data[i];
      if (Number.isFinite(v)) {
        if (v < lo) lo = v;
        if (v > hi) hi = v;
      }
    }
  }
  for (const line of result.hlines ?? []) {
    const v = line.v;
    if (Number.isFinite(v)) {
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
  }
  if (lo > hi) return null;
  const pad = 0.1 * (hi - lo) || 1;
  return { lo: lo - pad, hi: hi + pad };
}

export function scriptPaneY(scale, top, paneH, v) {
  return top + ((scale.hi - v) / (scale.hi - scale.lo)) * paneH;
}
