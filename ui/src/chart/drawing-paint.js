// Paints the views of drawings and of the measurement (drawings/drawing-view.js, measure.js): it
// draws what it is given and measures only its texts. A text note's measured width is left on the
// drawing (`_w`, in memory, never stored) for the hit test of the next pointer move.

import { HANDLE_STYLE, LABEL_FONT_PX, NOTE_FILL, NOTE_FONT } from '../drawings/drawing-view.js';
import { MEASURE_LABEL } from '../drawings/measure.js';
import { NOTE_BOX } from '../drawings/projection.js';
import { monoFont, palette, withAlpha } from './palette.js';
import { NO_DASH } from './pen.js';

const LABEL_FONT = `${LABEL_FONT_PX}px ${monoFont}`;
const MEASURE_FONT = `${MEASURE_LABEL.fontPx}px ${monoFont}`;
// A position's labels: boxes as wide as the text and this much more, this high.
const POSITION_LABEL_PAD = 10;
const POSITION_LABEL_H = 16;
// A fixed-range profile's box: its fill, and its outline while selected.
const RANGE_FILL = 'rgba(147,184,255,0.04)';
const RANGE_OUTLINE = 'rgba(147,184,255,0.5)';

// A colour of a view: a palette token written as its custom property ("--up"), or a CSS colour.
const TOKENS = { '--up': 'up', '--down': 'down', '--soft': 'soft', '--bg': 'bg' };
const colour = (c) => (TOKENS[c] ? palette[TOKENS[c]] : c);

function line(pen, l) {
  const ctx = pen.ctx;
  ctx.beginPath();
  ctx.moveTo(l.x1, l.y1);
  ctx.lineTo(l.x2, l.y2);
  ctx.stroke();
}

function fillBetween(pen, x1, x2, y1, y2) {
  pen.ctx.fillRect(x1, Math.min(y1, y2), x2 - x1, Math.abs(y2 - y1));
}

function paintFib(pen, v) {
  const ctx = pen.ctx;
  const { x1, x2 } = v.span;
  for (const lv of v.levels) {
    if (lv.band) {
      pen.dash(NO_DASH).fill(withAlpha(v.color, lv.band.alpha));
      fillBetween(pen, x1, x2, lv.band.y1, lv.band.y2);
    }
  }
  pen.dash(v.dash);
  for (const lv of v.levels) {
    pen.stroke(withAlpha(v.color, lv.alpha)).width(lv.width);
    line(pen, { x1, y1: lv.y, x2, y2: lv.y });
  }
  pen.font(LABEL_FONT).fill(withAlpha(v.color, v.labelAlpha)).align('left').baseline('bottom');
  for (const lv of v.levels) ctx.fillText(lv.label, v.labelX, lv.labelBottom);
  const s = v.diagonalStyle;
  pen.stroke(withAlpha(v.color, s.alpha)).width(s.width).dash(s.dash);
  line(pen, v.diagonal);
}

function paintPosition(pen, v) {
  const ctx = pen.ctx;
  pen.dash(NO_DASH);
  for (const z of v.zones) {
    pen.fill(withAlpha(colour(z.fill), z.alpha));
    fillBetween(pen, v.u, v.v, z.y1, z.y2);
  }
  const e = v.entryLine;
  pen.stroke(e.color).width(e.width).dash(v.dash);
  line(pen, e);
  pen.dash(NO_DASH).font(LABEL_FONT).align('center').baseline('middle');
  for (const label of v.labels) {
    const w = pen.measure(label.text) + POSITION_LABEL_PAD;
    pen.fill(colour(label.fill));
    ctx.fillRect(label.x - w / 2, label.y - POSITION_LABEL_H / 2, w, POSITION_LABEL_H);
    pen.fill(palette.bg);
    ctx.fillText(label.text, label.x, label.y);
  }
}

function paintChannel(pen, v) {
  const ctx = pen.ctx;
  line(pen, v.line);
  if (!v.band) return;
  const [a, b, c, d] = v.band.corners;
  pen.fill(withAlpha(v.color, v.band.alpha));
  ctx.beginPath();
  ctx.moveTo(a.x, a.y);
  ctx.lineTo(b.x, b.y);
  ctx.lineTo(c.x, c.y);
  ctx.lineTo(d.x, d.y);
  ctx.closePath();
  ctx.fill();
  line(pen, v.parallel);
  const s = v.middleStyle;
  pen.stroke(withAlpha(v.color, s.alpha)).width(s.width).dash(s.dash);
  line(pen, v.middle);
}

function paintNote(pen, v) {
  const ctx = pen.ctx;
  const { x, y } = v.pts[0];
  pen.font(NOTE_FONT);
  const w = pen.measure(v.text);
  v.drawing._w = w;
  const bx = x - NOTE_BOX.left;
  const by = y - NOTE_BOX.above;
  const bw = w + NOTE_BOX.left + NOTE_BOX.right;
  const bh = NOTE_BOX.above + NOTE_BOX.below;
  pen.fill(NOTE_FILL);
  ctx.fillRect(bx, by, bw, bh);
  if (v.selected) {
    pen.stroke(v.color).width(1);
    ctx.strokeRect(bx, by, bw, bh);
  }
  pen.fill(v.color).align('left').baseline('alphabetic');
  ctx.fillText(v.text, x, y);
}

// A fixed-range profile's box; its histogram and lines are the volume profile's own overlay.
function paintRange(pen, v) {
  const box = v.rangeBox;
  if (!box) return;
  pen.dash(NO_DASH).fill(RANGE_FILL);
  pen.ctx.fillRect(box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1);
  if (!v.selected) return;
  pen.stroke(RANGE_OUTLINE).width(1);
  pen.ctx.strokeRect(box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1);
}

function paintHandles(pen, v) {
  const ctx = pen.ctx;
  pen.dash(NO_DASH).fill(palette.bg).stroke(v.color).width(HANDLE_STYLE.width);
  for (const h of v.handles) {
    ctx.beginPath();
    ctx.arc(h.x, h.y, HANDLE_STYLE.radius, 0, 2 * Math.PI);
    ctx.fill();
    ctx.stroke();
  }
}

// One drawing's view.
export function paintDrawing(pen, v) {
  const ctx = pen.ctx;
  pen.alpha(1).stroke(v.color).fill(v.color).width(v.width).dash(v.dash);
  switch (v.type) {
    case 'trend':
    case 'ray':
    case 'hline':
      line(pen, v.line);
      break;
    case 'rect': {
      const b = v.box;
      pen.fill(withAlpha(v.color, v.fillAlpha));
      ctx.fillRect(b.x1, b.y1, b.x2 - b.x1, b.y2 - b.y1);
      ctx.strokeRect(b.x1, b.y1, b.x2 - b.x1, b.y2 - b.y1);
      break;
    }
    case 'fib':
      paintFib(pen, v);
      break;
    case 'long':
    case 'short':
      paintPosition(pen, v);
      break;
    case 'channel':
      paintChannel(pen, v);
      break;
    case 'text':
      paintNote(pen, v);
      break;
    case 'vp':
      paintRange(pen, v);
      break;
    default:
      break;
  }
  if (v.handles.length) paintHandles(pen, v);
  pen.dash(NO_DASH).width(1);
}

// The measurement's view.
export function paintMeasure(pen, m) {
  const ctx = pen.ctx;
  const c = colour(m.color);
  const { box } = m;
  pen.alpha(1).dash(NO_DASH).fill(withAlpha(c, m.fillAlpha));
  ctx.fillRect(box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1);
  pen.stroke(c).width(1);
  line(pen, m.line);
  pen.font(MEASURE_FONT);
  const w = pen.measure(m.label) + MEASURE_LABEL.pad;
  const left = m.labelX - w / 2;
  pen.fill(c);
  ctx.fillRect(left, m.labelTop, w, MEASURE_LABEL.height);
  pen.fill(MEASURE_LABEL.color).align('left').baseline('middle');
  ctx.fillText(m.label, left + MEASURE_LABEL.textLeft, m.labelTop + MEASURE_LABEL.height / 2);
}
