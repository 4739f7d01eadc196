// The view of a chart's drawings for one frame: each drawing's pixel geometry, styles and label texts,
// ready for a painter that draws what it is given and measures only its texts.
//
// Colours in a view are a drawing's own "#rrggbb", a literal CSS colour, or a palette token written
// as its custom property ("--up", "--down", "--soft", "--bg"). `alpha` entries are opacities for
// the painter's withAlpha.
//
// A view: {drawing, type, color, width, dash, selected, pts: the points on screen, handles: where the
// handles go (selected drawings but notes), tag: {v, col} for the price axis or null}, and by type:
//   trend, ray   line {x1, y1, x2, y2}, extended as drawn
//   hline        line across the plot
//   rect         box {x1, x2, y1, y2}, fillAlpha
//   fib          span {x1, x2}; levels in ratio order {r, price, y, band {y1, y2, alpha} or null, alpha,
//                width, label, labelBottom}; labelX, labelAlpha; diagonal {x1, y1, x2, y2}, diagonalStyle
//   long, short  u, v (the x span); zones [target, stop] {y1, y2, fill, alpha}; entryLine {x1, y1, x2, y2,
//                color, width} in the drawing's dash; labels [target, stop, entry] {text, x, y (centre),
//                fill}, each on a box as wide as its text + 10 and 16 high, text in "--bg"
//   channel      line (the base); with its width point also band {corners, alpha}, parallel, middle
//                and middleStyle
//   text         text, anchored at pts[0] (its baseline's left end); its box is NOTE_BOX around it
//   vp           nothing more: the volume profile paints it

import { signed } from '../core/format.js';
import { measureView } from './measure.js';
import {
  boxSpan, channelOffsetPx, extendedSegment, PLOT_LEFT, plotRight, rayLine, screenPoints, shiftedY,
} from './projection.js';
import { dashOf, fibLevels } from './tools.js';

const WIDTH = 1.5;
const WIDTH_SELECTED = 2;
// A handle: a circle filled in the background colour, stroked in the drawing's colour.
export const HANDLE_STYLE = Object.freeze({ radius: 4.5, fill: '--bg', width: 1.5 });
export const LABEL_FONT_PX = 10;
export const NOTE_FONT = '12px "IBM Plex Sans", system-ui, sans-serif';
export const NOTE_FILL = 'rgba(23,27,33,0.85)';
const RECT_FILL_ALPHA = 0.12;
// Fibonacci: the ratios drawn strongly, their band and line opacities, and the others'.
const FIB_KEY = [0.5, 0.618];
const FIB_BAND_ALPHA = { key: 0.1, other: 0.04 };
const FIB_LINE_ALPHA = { key: 1, other: 0.7 };
const FIB_LABEL_ALPHA = 0.8;
const FIB_DIAGONAL = Object.freeze({ alpha: 0.5, width: 1, dash: Object.freeze([3, 3]) });
const POSITION_MIN_PX = 30;
const POSITION_ZONE_ALPHA = 0.14;
const POSITION_ENTRY_LINE = 'rgba(230,233,238,0.7)';
// A position's target and stop labels sit this far beyond their lines, away from the entry.
const POSITION_LABEL_GAP = 10;
const CHANNEL_BAND_ALPHA = 0.08;
const CHANNEL_MIDDLE = Object.freeze({ alpha: 0.5, width: 1, dash: Object.freeze([4, 4]) });

// The reward-to-risk ratio never divides by zero.
const MIN_RISK = 0.000000001;

export function fibLabel(r, price, selected) {
  return selected ? `${r}  ${price.toFixed(2)}` : `${r}`;
}

function fibView(v, d, s, C) {
  v.span = boxSpan(s[0].x, s[1].x, d.ext, C.cw);
  const a = d.pts[0].p;
  const b = d.pts[1].p;
  v.labelX = Math.min(s[0].x, s[1].x) + 4;
  v.labelAlpha = FIB_LABEL_ALPHA;
  v.levels = [];
  let prevY = null;
  for (const r of fibLevels) {
    const price = b - (b - a) * r;
    const y = C.y(price);
    const key = FIB_KEY.includes(r);
    v.levels.push({
      r, price, y,
      band: prevY === null ? null : { y1: prevY, y2: y, alpha: key ? FIB_BAND_ALPHA.key : FIB_BAND_ALPHA.other },
      alpha: key ? FIB_LINE_ALPHA.key : FIB_LINE_ALPHA.other,
      width: r === 0.618 ? 1.5 : 1,
      label: fibLabel(r, price, v.selected),
      labelBottom: y - 1,
    });
    prevY = y;
  }
  v.diagonal = { x1: s[0].x, y1: s[0].y, x2: s[1].x, y2: s[1].y };
  v.diagonalStyle = FIB_DIAGONAL;
}

// Labels of a long or short position: target, stop, entry.
export function positionLabels(d) {
  const [entry, target, stop] = d.pts;
  const reward = Math.abs(target.p - entry.p);
  const risk = Math.max(MIN_RISK, Math.abs(entry.p - stop.p));
  return {
    target: `${target.p.toFixed(2)}  ${signed(target.p - entry.p)}`,
    stop: `${stop.p.toFixed(2)}  ${signed(stop.p - entry.p)}`,
    entry: `${d.type === 'long' ? 'Long' : 'Short'} ${entry.p.toFixed(2)}  R:R ${(reward / risk).toFixed(1)}`,
  };
}

function positionView(v, d, s) {
  const [entry, target, stop] = d.pts;
  const [se, st, ss] = s;
  const u = Math.min(se.x, st.x);
  const w = Math.max(st.x, u + POSITION_MIN_PX);
  v.u = u;
  v.v = w;
  v.zones = [
    { y1: se.y, y2: st.y, fill: '--up', alpha: POSITION_ZONE_ALPHA },
    { y1: se.y, y2: ss.y, fill: '--down', alpha: POSITION_ZONE_ALPHA },
  ];
  v.entryLine = { x1: u, y1: se.y, x2: w, y2: se.y, color: POSITION_ENTRY_LINE, width: 1 };
  const text = positionLabels(d);
  const cx = (u + w) / 2;
  const away = (above, y) => (above ? y - POSITION_LABEL_GAP : y + POSITION_LABEL_GAP);
  v.labels = [
    { text: text.target, x: cx, y: away(target.p > entry.p, st.y), fill: '--up' },
    { text: text.stop, x: cx, y: away(!(stop.p < entry.p), ss.y), fill: '--down' },
    { text: text.entry, x: cx, y: se.y, fill: '--soft' },
  ];
}

function channelView(v, d, s, cw) {
  v.line = extendedSegment(s[0], s[1], d.ext, cw);
  if (s.length < 3) return;
  const f = channelOffsetPx(s[0], s[1], s[2]);
  v.band = {
    corners: [s[0], s[1], { x: s[1].x, y: s[1].y + f }, { x: s[0].x, y: s[0].y + f }], alpha: CHANNEL_BAND_ALPHA,
  };
  v.parallel = shiftedY(v.line, f);
  v.middle = shiftedY(v.line, f / 2);
  v.middleStyle = CHANNEL_MIDDLE;
}

// One drawing. `tag` is the price-axis tag a horizontal line adds, else null.
export function drawingView(d, C, selected) {
  const s = screenPoints(d, C);
  const v = {
    drawing: d, type: d.type, color: d.color, width: selected ? WIDTH_SELECTED : WIDTH, dash: dashOf(d),
    selected, pts: s, handles: [], tag: null,
  };
  switch (d.type) {
    case 'trend':
      v.line = extendedSegment(s[0], s[1], d.ext, C.cw);
      break;
    case 'ray':
      v.line = rayLine(s[0], s[1], C.cw);
      break;
    case 'hline':
      v.line = { x1: PLOT_LEFT, y1: s[0].y, x2: plotRight(C.cw), y2: s[0].y };
      v.tag = { v: d.pts[0].p, col: d.color };
      break;
    case 'rect':
      v.box = boxSpan(s[0].x, s[1].x, d.ext, C.cw);
      v.box.y1 = Math.min(s[0].y, s[1].y);
      v.box.y2 = Math.max(s[0].y, s[1].y);
      v.fillAlpha = RECT_FILL_ALPHA;
      break;
    case 'fib':
      fibView(v, d, s, C);
      break;
    case 'long':
    case 'short':
      positionView(v, d, s);
      break;
    case 'channel':
      channelView(v, d, s, C.cw);
      break;
    case 'text':
      v.text = d.text;
      break;
    default:
      break;   // "vp": its box and histogram are the volume profile's
  }
  if (selected && d.type !== 'text') {
    v.handles = d.type === 'hline' ? [{ x: PLOT_LEFT + C.cw / 2, y: s[0].y }] : s;
  }
  return v;
}

// The chart's drawings for one frame, in painting order (the list oldest first, then the drawing
// being placed), the price-axis tags they add, and the measurement. Nothing here writes to a drawing.
export function drawingsView({ drawings, pending = null, sel = null, measure = null }, C) {
  const shapes = [];
  const tags = [];
  const add = (d) => {
    const v = drawingView(d, C, d === sel);
    shapes.push(v);
    if (v.tag) tags.push(v.tag);
  };
  for (const d of drawings) add(d);
  if (pending) add(pending);
  return { shapes, tags, measure: measure ? measureView(measure, C) : null };
}
