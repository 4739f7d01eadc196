// The compare frame: in place of the candles, levels and indicators, one line per symbol as its
// percentage change from the first bar in view, on one percentage scale, with session markers, time
// labels, end tags and a crosshair with a dot on each line. Painted whole from input.compare
// (compare-data.js); the frame calls it while the chart compares symbols.

import { compareColors, compareEndTags, compareLineWidths, compareTimeLabel, fmtPct, pctGridLines, pctGridStep } from '../analysis/compare-lines.js';
import { REGULAR_CLOSE_MIN, REGULAR_OPEN_MIN, dateMD, isRegular, nyDate } from '../core/ny-time.js';
import { axisStrip } from './grid.js';
import { FONT_10, FONT_11, palette, withAlpha } from './palette.js';
import { NO_DASH } from './pen.js';
import { CLOSE_LABEL, OPEN_LABEL, secondOfDay, vline } from './sessions.js';
import { placeTags } from './tags.js';

const TOP = 30;
const TAG_W = 62;
const TAG_H = 16;
const NAME_H = 14;
const NAME_ALPHA = 0.18;
const LABEL_PX = 90;
const LABEL_EDGE_PX = 24;
const CROSS_DASH = [3, 3];
const DOT_R = 3;

// "9:30" and "16:00" markers at the left edge of bar i's slot, for bars F..V that have a bar before.
export function compareSessionMarks(bars, F, V, tfSec) {
  const marks = [];
  for (let i = Math.max(F, 1); i <= V; i++) {
    const t = bars[i].t;
    const prevT = bars[i - 1].t;
    const reg = isRegular(t);
    const prevReg = isRegular(prevT);
    const sameDate = nyDate(t) === nyDate(prevT);
    if (reg && !(prevReg && sameDate) && secondOfDay(t) <= REGULAR_OPEN_MIN * 60 + tfSec) {
      marks.push({ at: i - 0.5, label: OPEN_LABEL });
    }
    if (prevReg && (!reg || !sameDate) && secondOfDay(prevT) + tfSec >= REGULAR_CLOSE_MIN * 60) {
      marks.push({ at: i - 0.5, label: CLOSE_LABEL });
    }
  }
  return marks;
}

// Every k-th bar from index 0, k = ceil(90 / slot width); the date where it changes from the label
// drawn before, else the time.
export function compareTimeLabels(bars, F, V, G, tf, intraday, x) {
  const k = Math.max(1, Math.ceil(LABEL_PX / G.slotW));
  const out = [];
  let lastDate = null;
  for (let i = Math.ceil(F / k) * k; i <= V; i += k) {
    const xi = x(i);
    if (xi < 8 + LABEL_EDGE_PX || xi > 8 + G.cw - LABEL_EDGE_PX) continue;
    const t = bars[i].t;
    let text = compareTimeLabel(t, tf);
    if (intraday) {
      const date = nyDate(t);
      if (lastDate !== null && date !== lastDate) text = dateMD(t);
      lastDate = date;
    }
    out.push({ x: xi, text });
  }
  return out;
}

function strokeLine(ctx, pct, F, x, y) {
  ctx.beginPath();
  let open = false;
  for (let j = 0; j < pct.length; j++) {
    if (Number.isNaN(pct[j])) {
      open = false;
      continue;
    }
    if (open) ctx.lineTo(x(F + j), y(pct[j]));
    else ctx.moveTo(x(F + j), y(pct[j]));
    open = true;
  }
  ctx.stroke();
}

function drawTags(pen, input, cmp) {
  const { G, coords, n, right } = input;
  const ctx = pen.ctx;
  const tags = compareEndTags(cmp.syms, cmp.lines, cmp.F);
  const edge = 8 + G.cw;
  const atLive = right <= 0.5;
  for (const { tag, yy } of placeTags(tags, cmp.lo, cmp.hi, coords.y)) {
    pen.alpha(1).fill(tag.col);
    ctx.fillRect(edge + 2, yy - TAG_H / 2, TAG_W, TAG_H);
    pen.font(FONT_10).fill(palette.bg).align('left').baseline('middle');
    ctx.fillText(tag.text, edge + 6, yy);
    const w = pen.measure(tag.sym) + 8;
    const nameX = Math.min(atLive ? coords.xOfIdx(n - 1) + G.slotW / 2 + 10 : Infinity, edge - w - 4);
    pen.fill(palette.panel);
    ctx.fillRect(nameX, yy - NAME_H / 2, w, NAME_H);
    pen.fill(withAlpha(tag.col, NAME_ALPHA));
    ctx.fillRect(nameX, yy - NAME_H / 2, w, NAME_H);
    pen.fill(tag.col);
    ctx.fillText(tag.sym, nameX + 4, yy);
  }
}

// The main canvas, already cleared.
export function drawCompare(pen, input) {
  const { G, coords, bars, compare: cmp } = input;
  const ctx = pen.ctx;
  const edge = 8 + G.cw;
  axisStrip(pen, edge, G.W, G.H);
  const grid = pctGridLines(cmp.lo, cmp.hi, pctGridStep(cmp.lo, cmp.hi, G.ch));
  pen.alpha(1).width(1).dash(NO_DASH);
  for (const g of grid) {
    const y = Math.round(coords.y(g.v)) + 0.5;
    pen.stroke(g.zero ? palette.lineStrong : palette.grid);
    ctx.beginPath();
    ctx.moveTo(8, y);
    ctx.lineTo(edge, y);
    ctx.stroke();
  }
  pen.font(FONT_11).fill(palette.muted).align('left').baseline('middle');
  for (const g of grid) ctx.fillText(g.text, edge + 8, coords.y(g.v));

  ctx.save();
  ctx.beginPath();
  ctx.rect(8, TOP, G.cw, G.ch);
  ctx.clip();
  if (input.intraday) {
    for (const m of compareSessionMarks(bars, cmp.F, cmp.V, input.tfSec)) vline(pen, coords.xOfIdx(m.at), m.label, G.ch);
  }
  pen.dash(NO_DASH).alpha(1);
  ctx.lineJoin = 'round';
  for (let k = cmp.lines.length - 1; k >= 0; k--) {
    if (!cmp.lines[k]) continue;
    pen.stroke(compareColors[k]).width(compareLineWidths[k]);
    strokeLine(ctx, cmp.lines[k].pct, cmp.F, coords.xOfIdx, coords.y);
  }
  ctx.restore();
  pen.forget();
  pen.cssPixels();

  pen.font(FONT_11).fill(palette.muted).align('center').baseline('top');
  for (const l of compareTimeLabels(bars, cmp.F, cmp.V, G, input.tf, input.intraday, coords.xOfIdx)) {
    ctx.fillText(l.text, l.x, TOP + G.ch + 6);
  }
  drawTags(pen, input, cmp);
}

// The pointer canvas, already cleared: the crosshair, a dot on each line at the hovered bar, and
// the percentage at the pointer's height on the axis.
export function drawCompareCrosshair(pen, input) {
  const { G, coords, compare: cmp, hover } = input;
  if (!hover) return;
  const ctx = pen.ctx;
  const { px, py } = hover;
  pen.alpha(1).stroke(palette.muted).width(1).dash(CROSS_DASH);
  ctx.beginPath();
  ctx.moveTo(8, py + 0.5);
  ctx.lineTo(8 + G.cw, py + 0.5);
  ctx.moveTo(px + 0.5, TOP);
  ctx.lineTo(px + 0.5, TOP + G.ch);
  ctx.stroke();
  pen.dash(NO_DASH);
  const x = coords.xOfIdx(cmp.H);
  cmp.lines.forEach((line, k) => {
    const p = line ? line.pct[cmp.H - cmp.F] : NaN;
    if (Number.isNaN(p)) return;
    pen.fill(compareColors[k]);
    ctx.beginPath();
    ctx.arc(x, coords.y(p), DOT_R, 0, 2 * Math.PI);
    ctx.fill();
  });
  if (py < TOP + G.ch) {
    pen.fill(palette.raised);
    ctx.fillRect(8 + G.cw + 2, py - TAG_H / 2, TAG_W, TAG_H);
    pen.font(FONT_11).fill(palette.text).align('left').baseline('middle');
    ctx.fillText(fmtPct(coords.pOfY(py)), 8 + G.cw + 6, py);
  }
}
