// The volume pane under the price pane: a column per bar and the 20-bar average, the largest volume
// on the price axis, and a header with the figures of the bar under the pointer and the volume
// read. The volumes are the chart's (an index chart's are its future's, and it has no pane until
// they are in). Three overlays:
// the closed bars' columns (cached; the whole pane when its scale changes), the newest bar's column
// (live) and the header (on the pointer canvas, so it follows the pointer without a repaint of the
// pane).

import { columnShape } from '../candles.js';
import { volumeY } from '../geometry.js';
import { ownVolume, volumeReadRuns } from '../../analysis/volume-reading.js';
import { volume } from '../../core/format.js';
import { barsKey, newestKey, POINTER, recordKind, UNDER } from '../overlay.js';
import { FONT_11, monoFont, palette, withAlpha } from '../palette.js';
import { NO_DASH, lineStartPx } from '../pen.js';

const AVG_BARS = 20;
const COLUMN_ALPHA = 0.45;
const AVG_ALPHA = 0.85;
const AVG_TEXT_ALPHA = 0.9;
const LINE_W = 1.25;
// Height of the header's line of 11-px text.
const HEADER_H = 14;

// Largest volume of bars iFrom..iTo.
export function maxVolume(bars, iFrom, iTo, volOf = ownVolume) {
  let m = 0;
  for (let i = iFrom; i <= iTo; i++) {
    const v = volOf(bars[i]);
    if (v > m) m = v;
  }
  return m;
}

// The 20-bar average at each of bars from..to: the mean of the bar's volume and the 19 before it,
// over fewer at the start of the data. One running sum that starts 19 bars before `from`, so the
// cost follows the range, not the history. `out` may be a longer array to fill from its start.
export function volumeAverages(bars, from, to, volOf = ownVolume, out = new Float64Array(Math.max(0, to - from + 1))) {
  if (to < from) return out;
  const start = Math.max(0, from - (AVG_BARS - 1));
  let sum = 0;
  for (let i = start; i <= to; i++) {
    sum += volOf(bars[i]);
    if (i - AVG_BARS >= start) sum -= volOf(bars[i - AVG_BARS]);
    if (i >= from) out[i - from] = sum / Math.min(AVG_BARS, i + 1);
  }
  return out;
}

const active = (input) => !!input.show.vol && !input.clean && input.volumes.volOf !== null;
const pane = (input) => input.panes.volume;
// What several of the overlays below read in one frame, worked out once for its frame input: the
// largest volume in view (a pass over every visible bar) and the header's texts.
const frameKind = recordKind('volume frame', () => ({ input: null, scale: undefined, texts: undefined }));
function frameMemo(input) {
  const memo = input.record(frameKind);
  if (memo.input !== input) {
    memo.input = input;
    memo.scale = undefined;
    memo.texts = undefined;
  }
  return memo;
}

function scaleOf(input) {
  const memo = frameMemo(input);
  if (memo.scale === undefined) memo.scale = maxVolume(input.bars, input.G.iFrom, input.G.iTo, input.volumes.volOf);
  return memo.scale;
}

function putColumn(list, k, x, y, w, bottom) {
  list[k] = x;
  list[k + 1] = y;
  list[k + 2] = w;
  list[k + 3] = bottom - y;
}

// Columns of bars from..to as device-pixel rectangles, rising and falling apart, and the average
// through their slot centres (CSS px), written over the lists of `into` (whose lengths are set).
function layColumns(input, vmax, from, to, into) {
  const { dpr, G, bars, coords } = input;
  const { volOf } = input.volumes;
  const { top, height } = pane(input);
  const bottom = Math.round((top + height) * dpr);
  const { bodyWidth, bodyOffset } = columnShape(G.slotW, dpr);
  const { rising, falling, average } = into;
  let r = 0;
  let f = 0;
  for (let i = from; i <= to; i++) {
    const bar = bars[i];
    const y = Math.min(bottom, Math.round(volumeY(volOf(bar), vmax, top, height) * dpr));
    const x = lineStartPx(coords.xOfIdx(i), dpr) - bodyOffset;
    if (bar.c >= bar.o) {
      putColumn(rising, r, x, y, bodyWidth, bottom);
      r += 4;
    } else {
      putColumn(falling, f, x, y, bodyWidth, bottom);
      f += 4;
    }
  }
  rising.length = r;
  falling.length = f;
  let a = 0;
  if (to > from) {
    if (!(into.sums?.length > to - from)) into.sums = new Float64Array(2 * (to - from + 1));
    const avg = volumeAverages(bars, from, to, volOf, into.sums);
    for (let i = from; i <= to; i++) {
      average[a++] = coords.xOfIdx(i);
      average[a++] = averageY(avg[i - from], vmax, top, height, dpr);
    }
  }
  average.length = a;
  return into;
}

const columnsOf = (input, vmax, from, to) => layColumns(input, vmax, from, to, { rising: [], falling: [], average: [] });

// The average's points on a quarter of a device pixel, so that a scale grown by a trade seldom
// moves one.
const averageY = (v, vmax, top, height, dpr) => Math.round(volumeY(v, vmax, top, height) * dpr * 4) / (dpr * 4);

function drawColumns(pen, cols) {
  const ctx = pen.ctx;
  pen.devicePixels();
  for (const [list, colour] of [[cols.rising, palette.up], [cols.falling, palette.down]]) {
    pen.fill(withAlpha(colour, COLUMN_ALPHA));
    for (let k = 0; k < list.length; k += 4) ctx.fillRect(list[k], list[k + 1], list[k + 2], list[k + 3]);
  }
  pen.cssPixels();
  const avg = cols.average;
  if (avg.length < 4) return;
  pen.stroke(withAlpha(palette.warn, AVG_ALPHA)).width(LINE_W).dash(NO_DASH);
  ctx.beginPath();
  ctx.moveTo(avg[0], avg[1]);
  for (let k = 2; k < avg.length; k += 2) ctx.lineTo(avg[k], avg[k + 1]);
  ctx.stroke();
}

function clipPlot(pen, view) {
  pen.ctx.save();
  pen.ctx.beginPath();
  pen.ctx.rect(8, view.top, view.cw, view.height);
  pen.ctx.clip();
}

// The closed columns' view, laid over `into` (a view this memo made before and no longer shows) when
// there is one.
function closedViewOf(input, into) {
  const { G, n } = input;
  const { top, height } = pane(input);
  const vmax = scaleOf(input);
  const view = into ?? { top: 0, height: 0, cw: 0, vmax: 0, note: null, columns: null, scale: null, lists: null };
  view.top = top;
  view.height = height;
  view.cw = G.cw;
  view.vmax = vmax;
  view.note = null;
  view.columns = null;
  view.scale = null;
  if (!(vmax > 0)) {
    const proxy = input.volumes.proxy;
    view.note = proxy ? `Vol: loading ${proxy} volume\u2026` : 'Vol: none';
    return view;
  }
  const lastClosed = Math.min(G.iTo, n - 2);
  view.lists ??= { rising: [], falling: [], average: [] };
  if (lastClosed >= G.iFrom) view.columns = layColumns(input, vmax, G.iFrom, lastClosed, view.lists);
  view.scale = volume(vmax);
  return view;
}

function sameList(a, b) {
  if (a.length !== b.length) return false;
  for (let k = 0; k < a.length; k++) if (a[k] !== b[k]) return false;
  return true;
}

// Whether two closed views paint the same pixels.
function samePicture(a, b) {
  if (a.top !== b.top || a.height !== b.height || a.cw !== b.cw || a.scale !== b.scale || a.note !== b.note) return false;
  if (!a.columns || !b.columns) return a.columns === b.columns;
  return sameList(a.columns.rising, b.columns.rising) && sameList(a.columns.falling, b.columns.falling)
    && sameList(a.columns.average, b.columns.average);
}

// The closed columns move only with the closed bars, the geometry or the scale: a tick that leaves
// those as they were reuses the last view instead of laying out every column in view again. What
// the view shows (not the scale itself) is counted as a picture: while the newest bar holds the
// largest volume the scale grows with each of its trades, and the closed columns are painted again
// only once that moves one of them by a pixel or changes the scale's text. Such a trade lays the
// columns out into a second view, which is kept for the next one unless its picture differs; the
// two views trade places when it does, so the ticks of a growing bar make no new lists.
const closedKind = recordKind('volume columns', () => ({
  geometry: -1, bars: -1, version: undefined, vmax: undefined, view: null, spare: null, picture: 0,
}));
function closedView(input) {
  const memo = input.record(closedKind);
  const { geometry, bars } = input.versions;
  const version = input.volumes.version;
  const vmax = scaleOf(input);
  if (memo.view !== null && memo.geometry === geometry && memo.bars === bars && Object.is(memo.version, version)
    && Object.is(memo.vmax, vmax)) return memo;
  memo.geometry = geometry;
  memo.bars = bars;
  memo.version = version;
  memo.vmax = vmax;
  const view = closedViewOf(input, memo.spare);
  if (memo.view !== null && samePicture(memo.view, view)) {
    memo.view.vmax = vmax;
    memo.spare = view;
  } else {
    memo.spare = memo.view;
    memo.view = view;
    memo.picture++;
  }
  return memo;
}

export const volumeColumns = {
  name: 'volume',
  layer: UNDER,
  pane: 'volume',
  active,
  key: (input) => [...barsKey(input), closedView(input).picture],
  build: (input) => closedView(input).view,
  draw(pen, view) {
    const ctx = pen.ctx;
    pen.alpha(1).fill(palette.line);
    // A 1-px rule centred on top - 5.5.
    ctx.fillRect(8, view.top - 6, view.cw, 1);
    pen.font(FONT_11).align('left');
    if (view.note) {
      pen.fill(palette.muted).baseline('top');
      ctx.fillText(view.note, 14, view.top);
      return;
    }
    if (view.columns) {
      clipPlot(pen, view);
      pen.forget();
      drawColumns(pen, view.columns);
      ctx.restore();
      pen.forget();
      pen.cssPixels();
    }
    pen.alpha(1).font(FONT_11).fill(palette.muted).align('left').baseline('middle');
    ctx.fillText(view.scale, 8 + view.cw + 8, view.top + 6);
  },
};

// The newest bar's column and the last piece of the average.
export const volumeNewest = {
  name: 'volume',
  layer: UNDER,
  pane: 'volume',
  live: true,
  active,
  key: (input) => [...newestKey(input), input.volumes.version, scaleOf(input)],
  build(input) {
    const { G, n } = input;
    const i = n - 1;
    const vmax = scaleOf(input);
    if (!(vmax > 0) || i < G.iFrom || i > G.iTo) return { columns: null };
    const { top, height } = pane(input);
    const columns = columnsOf(input, vmax, i, i);
    if (i > G.iFrom) {
      const avg = volumeAverages(input.bars, i - 1, i, input.volumes.volOf);
      columns.average = [
        input.coords.xOfIdx(i - 1), averageY(avg[0], vmax, top, height, input.dpr),
        input.coords.xOfIdx(i), averageY(avg[1], vmax, top, height, input.dpr),
      ];
    }
    return { columns, top, height, cw: G.cw, dpr: input.dpr };
  },
  // The column (device px) and the average's last piece, with room for the line's width.
  bounds(view) {
    if (!view.columns) return [];
    const { rising, falling, average } = view.columns;
    const column = rising.length ? rising : falling;
    const rects = [[column[0] / view.dpr, column[1] / view.dpr, column[2] / view.dpr, column[3] / view.dpr]];
    if (average.length === 4) {
      const [x0, y0, x1, y1] = average;
      rects.push([x0 - LINE_W, Math.min(y0, y1) - LINE_W, x1 - x0 + 2 * LINE_W, Math.abs(y1 - y0) + 2 * LINE_W]);
    }
    return rects;
  },
  draw(pen, view) {
    if (!view.columns) return;
    clipPlot(pen, view);
    pen.forget();
    drawColumns(pen, view.columns);
    pen.ctx.restore();
  },
};

// "Vol", the volume and the 20-bar average of the bar under the pointer (the newest bar while the
// pointer is off the chart or left of the plot), then the volume read when it shows. The texts are
// its key: a trade that leaves them as they were repaints nothing.
function headerTexts(input) {
  const memo = frameMemo(input);
  if (memo.texts === undefined) memo.texts = headerTextsOf(input);
  return memo.texts;
}

function headerTextsOf(input) {
  const { n, bars, hover } = input;
  const { volOf } = input.volumes;
  if (!(scaleOf(input) > 0)) return null;
  const under = hover && hover.px >= 8 ? Math.round(input.coords.idxOfX(hover.px)) : n - 1;
  const k = Math.min(n - 1, Math.max(0, under));
  return {
    volume: volume(volOf(bars[k])),
    average: `avg ${volume(volumeAverages(bars, k, k, volOf)[0])}`,
    runs: input.volRead ? volumeReadRuns(input.volRead) : [],
  };
}

const TAG_FONT = `600 11px ${monoFont}`;
const TAG_PAD = 5;
const TAG_H = 15;
const TAG_RADIUS = 3;

// The volume read's runs of text from x on, each moving x on by its width; the unusual RVOL bold
// on an amber box.
function drawRuns(pen, runs, x, top) {
  const ctx = pen.ctx;
  for (const run of runs) {
    pen.font(run.tag ? TAG_FONT : FONT_11);
    const w = pen.measure(run.text);
    if (run.tag) {
      pen.fill(palette.warn);
      ctx.beginPath();
      ctx.roundRect(x - TAG_PAD, top - 2, w + 2 * TAG_PAD, TAG_H, TAG_RADIUS);
      ctx.fill();
    }
    pen.fill(palette[run.color] ?? run.color);
    ctx.fillText(run.text, x, top);
    x += w + (run.tag ? TAG_PAD : 0);
  }
}

export const volumeHeader = {
  name: 'volume header',
  layer: POINTER,
  active,
  key: (input) => {
    const texts = headerTexts(input);
    return [pane(input).top, input.G.cw, texts?.volume, texts?.average, ...(texts?.runs.flatMap((r) => [r.text, r.color]) ?? [])];
  },
  build(input) {
    return { top: pane(input).top, cw: input.G.cw, ...(headerTexts(input) ?? { volume: null }) };
  },
  bounds: (view) => [[8, view.top, view.cw, HEADER_H]],
  draw(pen, view) {
    if (view.volume === null) return;
    const ctx = pen.ctx;
    pen.alpha(1).font(FONT_11).align('left').baseline('top').fill(palette.muted);
    ctx.fillText('Vol', 14, view.top);
    pen.fill(palette.text);
    ctx.fillText(view.volume, 40, view.top);
    pen.fill(withAlpha(palette.warn, AVG_TEXT_ALPHA));
    ctx.fillText(view.average, 46 + pen.measure(view.volume), view.top);
    drawRuns(pen, view.runs, 60 + pen.measure(view.volume) + pen.measure(view.average), view.top);
  },
};
