// Candles: the style rule (pure), the view (pixel-space items of a range of bars, columnar) and the
// renderer, which sets the canvas state once per look and strokes all wicks of a look as one path.

import { palette } from './palette.js';
import { NO_DASH } from './pen.js';

// Style code: colour in the low two bits, then hollow, then faded.
export const UP = 0;
export const DOWN = 1;
export const DOJI = 2;
const HOLLOW = 4;
const FADED = 8;
const STYLE_COUNT = 16;
// Opacity of a bar where neither trend holds.
const FADED_ALPHA = 0.38;
// Body width as a share of the slot.
const BODY_SHARE = 0.65;

export const styleColour = (s) => s & 3;
export const styleHollow = (s) => (s & HOLLOW) !== 0;
export const styleFaded = (s) => (s & FADED) !== 0;

// Look of one candle. fast and slow are the trend EMAs at the bar (ignored unless trendOn); the
// forming bar always shows its own direction.
export function candleStyle(o, c, fast, slow, trendOn, forming) {
  let colour = c >= o ? UP : DOWN;
  let hollow = false;
  let faded = false;
  if (forming) {
    colour = c > o ? UP : DOWN;
  } else if (trendOn) {
    if (fast > slow && c > slow) {
      colour = UP;
      hollow = c < o;
    } else if (fast < slow && c < slow) {
      colour = DOWN;
      hollow = c > o;
    } else {
      faded = true;
    }
  }
  if (c === o) {
    colour = DOJI;
    hollow = false;
  }
  return colour | (hollow ? HOLLOW : 0) | (faded ? FADED : 0);
}

export function bodyWidth(slotW) {
  return Math.max(1, BODY_SHARE * slotW);
}

// Pixel-space candles of bars from..to (inclusive). x is rounded once here.
//   f: {bars, x(i), y(p), trend ({fast, slow} or null), trendOn, formingIndex (-1 when none), slotW}
export function candleView(f, from, to) {
  const count = Math.max(0, to - from + 1);
  const v = {
    count,
    F: bodyWidth(f.slotW),
    x: new Float64Array(count),
    yh: new Float64Array(count),
    yl: new Float64Array(count),
    top: new Float64Array(count),
    bh: new Float64Array(count),
    style: new Uint8Array(count),
  };
  const { bars, trend } = f;
  for (let k = 0; k < count; k++) {
    const i = from + k;
    const b = bars[i];
    const style = candleStyle(b.o, b.c, trend ? trend.fast[i] : NaN, trend ? trend.slow[i] : NaN,
      f.trendOn && !!trend, i === f.formingIndex);
    const top = f.y(Math.max(b.o, b.c));
    const bh = Math.max(1, f.y(Math.min(b.o, b.c)) - top);
    v.x[k] = Math.round(f.x(i));
    v.yh[k] = f.y(b.h);
    v.yl[k] = f.y(b.l);
    v.top[k] = top;
    // A counter-trend body too small to outline is filled.
    v.style[k] = styleHollow(style) && !(v.F > 3 && bh > 2) ? style & ~HOLLOW : style;
    v.bh[k] = bh;
  }
  return v;
}

const COLOURS = ['up', 'down', 'doji'];

// Draws a candle view: per look, the wicks in one path, then the bodies (a body covers only its own
// wick, and candles of different looks never overlap).
export function drawCandles(pen, v) {
  if (v.count === 0) return;
  const ctx = pen.ctx;
  const seen = new Uint8Array(STYLE_COUNT);
  for (let k = 0; k < v.count; k++) seen[v.style[k]] = 1;
  const F = v.F;
  pen.width(1).dash(NO_DASH);
  for (let s = 0; s < STYLE_COUNT; s++) {
    if (!seen[s]) continue;
    const colour = palette[COLOURS[styleColour(s)]];
    pen.alpha(styleFaded(s) ? FADED_ALPHA : 1).stroke(colour);
    ctx.beginPath();
    if (styleHollow(s)) {
      const w = Math.round(F) - 1;
      for (let k = 0; k < v.count; k++) {
        if (v.style[k] !== s) continue;
        const xm = v.x[k] + 0.5;
        const top = v.top[k];
        const bottom = top + v.bh[k];
        ctx.moveTo(xm, v.yh[k]);
        ctx.lineTo(xm, top);
        ctx.moveTo(xm, bottom);
        ctx.lineTo(xm, v.yl[k]);
        ctx.rect(Math.round(v.x[k] - F / 2) + 1, Math.round(top) + 0.5, w, Math.round(v.bh[k]) - 1);
      }
      ctx.stroke();
      continue;
    }
    for (let k = 0; k < v.count; k++) {
      if (v.style[k] !== s) continue;
      const xm = v.x[k] + 0.5;
      ctx.moveTo(xm, v.yh[k]);
      ctx.lineTo(xm, v.yl[k]);
    }
    ctx.stroke();
    // Rectangles filled one by one take the canvas's fast path; one path of them does not.
    pen.fill(colour);
    for (let k = 0; k < v.count; k++) {
      if (v.style[k] === s) ctx.fillRect(v.x[k] - F / 2 + 0.5, v.top[k], F, v.bh[k]);
    }
  }
  pen.alpha(1);
}
