// Lines and marks over the candles: the VWAP line, script plots and their horizontal lines, the
// trader's fills and the replay position; and the script pane under the price.

import { nyDate } from '../core/ny-time.js';
import { scriptPaneScale, scriptPaneY } from './geometry.js';
import { FONT_10, FONT_11, REPLAY_LABEL_TEXT, palette, withAlpha } from './palette.js';
import { NO_DASH } from './pen.js';

const LINE_W = 1.25;
const SCRIPT_DASH = [4, 4];
const POSITION_DASH = [5, 4];
const SCRIPT_LINE_ALPHA = 0.5;
const PANE_LINE_ALPHA = 0.6;
// How near the pointer must be to a fill's mark for its label to show.
const FILL_HOVER_X = 14;
const FILL_HOVER_Y = 24;

const isNum = (v) => typeof v === 'number' && !Number.isNaN(v);

// One path through the slot centres of bars from..to, lifted at every missing value and, when
// `dates` is given, at every change of New York date.
export function seriesPath(ctx, values, from, to, x, y, bars = null) {
  let down = false;
  let lastDate = 0;
  for (let i = from; i <= to; i++) {
    const v = values[i];
    if (!isNum(v)) {
      down = false;
      continue;
    }
    if (bars) {
      const date = nyDate(bars[i].t);
      if (date !== lastDate) down = false;
      lastDate = date;
    }
    if (down) ctx.lineTo(x(i), y(v));
    else ctx.moveTo(x(i), y(v));
    down = true;
  }
}

// The VWAP through bars from..to. The frame draws the closed bars' part once and the newest piece
// on every frame.
export function drawVwap(pen, values, from, to, f) {
  if (to <= from) return;
  pen.stroke(palette.vwap).width(LINE_W).dash(NO_DASH).alpha(1);
  pen.ctx.beginPath();
  seriesPath(pen.ctx, values, from, to, f.x, f.y, f.bars);
  pen.ctx.stroke();
}

// Script results drawn over the price: each plot as a line; their horizontal lines are collected
// as {v, col, dash, code} and drawn across the plot. Answers the collected lines.
//   f: {iFrom, iTo, cw, lo, hi, x(i), y(p)}
export function drawScriptOverlays(pen, results, f) {
  const ctx = pen.ctx;
  const lines = [];
  pen.width(LINE_W).dash(NO_DASH).alpha(1);
  for (const r of results) {
    for (const plot of r.plots ?? []) {
      if (!plot.data) continue;
      pen.stroke(plot.color);
      ctx.beginPath();
      seriesPath(ctx, plot.data, f.iFrom, Math.min(f.iTo, plot.data.length - 1), f.x, f.y);
      ctx.stroke();
    }
    for (const h of r.hlines ?? []) {
      lines.push({ v: h.v, col: h.color, dash: SCRIPT_DASH, code: (h.title ?? '').slice(0, 4).toUpperCase() });
    }
  }
  pen.width(1).dash(SCRIPT_DASH);
  for (const l of lines) {
    if (!(l.v >= f.lo && l.v <= f.hi)) continue;
    const y = f.y(l.v);
    pen.stroke(withAlpha(l.col, SCRIPT_LINE_ALPHA));
    ctx.beginPath();
    ctx.moveTo(8, y);
    ctx.lineTo(8 + f.cw, y);
    ctx.stroke();
  }
  pen.dash(NO_DASH);
  return lines;
}

// Today's fills as triangles under (buys) or over (sells) their bars, labelled while the pointer
// is near.
//   f: {bars, iFrom, iTo, x(i), y(p), idxOfT(t), hover}
export function drawFills(pen, fills, f) {
  const ctx = pen.ctx;
  pen.alpha(1);
  for (const fill of fills) {
    const k = Math.floor(f.idxOfT(fill.t));
    if (k < 0 || k < f.iFrom || k > f.iTo) continue;
    const bar = f.bars[k];
    const x = f.x(k);
    const colour = fill.buy ? palette.up : palette.down;
    const yy = fill.buy ? f.y(bar.l) + 12 : f.y(bar.h) - 12;
    const s = fill.buy ? 1 : -1;
    pen.fill(colour);
    ctx.beginPath();
    ctx.moveTo(x, yy - 6 * s);
    ctx.lineTo(x - 5, yy + 3 * s);
    ctx.lineTo(x + 5, yy + 3 * s);
    ctx.closePath();
    ctx.fill();
    const h = f.hover;
    if (h && Math.abs(h.px - x) <= FILL_HOVER_X && Math.abs(h.py - yy) <= FILL_HOVER_Y) {
      const text = `${fill.buy ? 'B' : 'S'} ${fill.qty} ${fill.what} @ ${Number(fill.price).toFixed(2)}`;
      pen.font(FONT_10).align('center').baseline(fill.buy ? 'top' : 'bottom');
      ctx.fillText(text, x, fill.buy ? yy + 6 : yy - 6);
    }
  }
}

// The open practice position of bar replay: a dashed line at the entry and a label at the left.
export function drawReplayPosition(pen, pos, f) {
  const ctx = pen.ctx;
  const colour = pos.side > 0 ? palette.up : palette.down;
  const y = f.y(pos.entry);
  pen.alpha(1).stroke(colour).width(1).dash(POSITION_DASH);
  ctx.beginPath();
  ctx.moveTo(8, Math.round(y) + 0.5);
  ctx.lineTo(8 + f.cw, Math.round(y) + 0.5);
  ctx.stroke();
  pen.dash(NO_DASH).font(FONT_10);
  const text = `${pos.side > 0 ? 'Long ' : 'Short '}${pos.entry.toFixed(2)}`;
  const w = pen.measure(text) + 10;
  pen.fill(colour);
  ctx.fillRect(14, y - 8, w, 16);
  pen.fill(REPLAY_LABEL_TEXT).align('left').baseline('middle');
  ctx.fillText(text, 19, y);
}

// A script result in a pane of its own. Nothing at all when the result has no value.
//   f: {iFrom, iTo, n, cw, x(i), top, paneH}
export function drawScriptPane(pen, result, f) {
  const scale = scriptPaneScale(result, f.iFrom, f.iTo);
  if (!scale) return;
  const ctx = pen.ctx;
  const y = (v) => scriptPaneY(scale, f.top, f.paneH, v);
  pen.alpha(1).fill(palette.line);
  ctx.fillRect(8, f.top - 6, f.cw, 1);
  ctx.save();
  ctx.beginPath();
  ctx.rect(8, f.top, f.cw, f.paneH);
  ctx.clip();
  pen.forget();
  pen.width(1).dash(SCRIPT_DASH);
  for (const h of result.hlines ?? []) {
    pen.stroke(withAlpha(h.color, PANE_LINE_ALPHA));
    ctx.beginPath();
    ctx.moveTo(8, y(h.v));
    ctx.lineTo(8 + f.cw, y(h.v));
    ctx.stroke();
  }
  pen.width(LINE_W).dash(NO_DASH);
  for (const plot of result.plots ?? []) {
    if (!plot.data) continue;
    pen.stroke(plot.color);
    ctx.beginPath();
    seriesPath(ctx, plot.data, f.iFrom, Math.min(f.iTo, plot.data.length - 1), f.x, y);
    ctx.stroke();
  }
  ctx.restore();
  pen.forget();
  pen.font(FONT_11).fill(palette.muted).align('left').baseline('middle');
  for (const h of result.hlines ?? []) ctx.fillText(String(h.v), 8 + f.cw + 8, y(h.v));
  const first = result.plots?.[0]?.data?.[f.n - 1];
  const title = isNum(first) ? `${result.title ?? ''}  ${first.toFixed(2)}` : `${result.title ?? ''}`;
  pen.baseline('top');
  ctx.fillText(title, 14, f.top);
}
