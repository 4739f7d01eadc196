// The measurement (`Measurement` {pts: start and end, live}): a distance in price, percent and bars
// between two points, shown while it lasts and never stored.

import { fixed, signed } from '../core/format.js';
import { screenPoints } from './projection.js';

const RISE_COLOR = '#93b8ff';
const FALL_COLOR = '--down';
const FILL_ALPHA = 0.14;
export const MEASURE_LABEL = Object.freeze({
  fontPx: 11, color: '#0f1216', height: 18, textLeft: 6, pad: 12, above: 24,
});

export const startMeasure = (point) => ({ pts: [point, { t: point.t, p: point.p }], live: true });

// The numbers: price change d, d in percent of the start price, and bars n from start to end
// (negative when the end lies left of the start), with the label that shows them.
export function measureNumbers(m, C) {
  const [start, end] = m.pts;
  const d = end.p - start.p;
  const pct = (d / start.p) * 100;
  const n = Math.round(C.idxOfT(end.t) - C.idxOfT(start.t));
  const label = `${signed(d)} (${fixed(pct)}%)  ${fixed(n, 0)} bars`;
  return { d, pct, n, label };
}

// Screen geometry: the spanned rectangle, the line from start to end, and the label box's centre x
// and top (its width is the text's plus MEASURE_LABEL.pad, measured by the painter).
export function measureView(m, C) {
  const [s, e] = screenPoints(m, C);
  const nums = measureNumbers(m, C);
  return {
    ...nums,
    color: nums.d >= 0 ? RISE_COLOR : FALL_COLOR,
    fillAlpha: FILL_ALPHA,
    box: { x1: Math.min(s.x, e.x), y1: Math.min(s.y, e.y), x2: Math.max(s.x, e.x), y2: Math.max(s.y, e.y) },
    line: { x1: s.x, y1: s.y, x2: e.x, y2: e.y },
    labelX: (s.x + e.x) / 2,
    labelTop: Math.min(s.y, e.y) - MEASURE_LABEL.above,
  };
}
