// Candles: the style rule (pure), the view (integer device-pixel rectangles of a range of bars,
// columnar) and the renderer, which sets the canvas state once per look and fills rectangles.
//
// Every rectangle lies on whole device pixels at any device pixel ratio, so edges are sharp. The
// wick is a whole number of device pixels wide (the 1-px line) and the body's width has the same
// parity, so the wick stands exactly in the body's middle.

import { palette } from './palette.js';
import { NO_DASH, lineStartPx, lineWidthPx } from './pen.js';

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
// A counter-trend body is outlined only when it is wider and taller than these (CSS px).
const HOLLOW_MIN_WIDTH = 3;
const HOLLOW_MIN_HEIGHT = 2;

export const styleColour = (s) => s & 3;
export const styleHollow = (s) => (s & HOLLOW) !== 0;
export const styleFaded = (s) => (s & FADED) !== 0;

// Look of one candle. fast and slow are the trend EMAs at the bar (ignored unless trendOn); the
// forming bar always shows its own direction.
export function candleStyle(open, close, fast, slow, trendOn, forming) {
  let colour = close >= open ? UP : DOWN;
  let hollow = false;
  let faded = false;
  if (forming) {
    colour = close > open ? UP : DOWN;
  } else if (trendOn) {
    if (fast > slow && close > slow) {
      colour = UP;
      hollow = close < open;
    } else if (fast < slow && close < slow) {
      colour = DOWN;
      hollow = close > open;
    } else {
      faded = true;
    }
  }
  if (close === open) {
    colour = DOJI;
    hollow = false;
  }
  return colour | (hollow ? HOLLOW : 0) | (faded ? FADED : 0);
}

export function bodyWidth(slotW) {
  return Math.max(1, BODY_SHARE * slotW);
}

// The device-pixel columns of a slot centred on x (CSS px): the wick's, centred as near as whole
// device pixels allow on round(x) + 0.5 (where a 1-px line at the slot's centre lies), and the
// body's, centred on the wick. Volume columns use the body's.
export function slotColumns(x, slotW, dpr) {
  const shape = columnShape(slotW, dpr);
  const wickLeft = lineStartPx(x, dpr);
  return { wickLeft, line: shape.line, bodyLeft: wickLeft - shape.bodyOffset, bodyWidth: shape.bodyWidth };
}

// What slotColumns gives every slot of a frame alike: the line's and the body's widths, and how far
// the body reaches left of the wick.
export function columnShape(slotW, dpr) {
  const line = lineWidthPx(dpr);
  const extra = Math.max(0, 2 * Math.round((bodyWidth(slotW) * dpr - line) / 2));
  return { line, bodyWidth: line + extra, bodyOffset: extra / 2 };
}

// Pixel-space candles of bars from..to (inclusive), in device pixels.
//   input: the frame input (coords, dpr, slotW of G, trend, formingIndex)
export function candleView(input, from, to) {
  const count = Math.max(0, to - from + 1);
  const shape = columnShape(input.G.slotW, input.dpr);
  const view = {
    count,
    line: shape.line,
    wickLeft: new Int32Array(count),
    bodyLeft: new Int32Array(count),
    bodyWidth: shape.bodyWidth,
    highY: new Int32Array(count),
    lowY: new Int32Array(count),
    bodyTop: new Int32Array(count),
    bodyHeight: new Int32Array(count),
    style: new Uint8Array(count),
  };
  const { bars, xOfIdx, y } = input.coords;
  const { dpr, trend } = input;
  const slotW = input.G.slotW;
  const body = bodyWidth(slotW);
  const trendOn = !!trend;
  const px = (v) => Math.round(v * dpr);
  for (let k = 0; k < count; k++) {
    const i = from + k;
    const bar = bars[i];
    const style = candleStyle(bar.o, bar.c, trendOn ? trend.fast[i] : NaN, trendOn ? trend.slow[i] : NaN,
      trendOn, i === input.formingIndex);
    const topCss = y(Math.max(bar.o, bar.c));
    const heightCss = Math.max(1, y(Math.min(bar.o, bar.c)) - topCss);
    const wickLeft = lineStartPx(xOfIdx(i), dpr);
    view.wickLeft[k] = wickLeft;
    view.bodyLeft[k] = wickLeft - shape.bodyOffset;
    const top = px(topCss);
    view.bodyTop[k] = top;
    view.bodyHeight[k] = Math.max(view.line, px(topCss + heightCss) - top);
    const high = px(y(bar.h));
    view.highY[k] = high;
    view.lowY[k] = Math.max(high + view.line, px(y(bar.l)));
    // A counter-trend body too small to outline is filled.
    const outline = body > HOLLOW_MIN_WIDTH && heightCss > HOLLOW_MIN_HEIGHT;
    view.style[k] = styleHollow(style) && !outline ? style & ~HOLLOW : style;
  }
  return view;
}

const COLOURS = ['up', 'down', 'doji'];

// Draws a candle view in device pixels: per look, the wicks as one path of vertical lines, each
// stroked on the middle of its device pixels so it covers them exactly, then the bodies over them
// (a body covers only its own wick, and candles of different looks never overlap). A hollow body is
// its outline, with the wick above and below it.
export function drawCandles(pen, view) {
  if (view.count === 0) return;
  const ctx = pen.ctx;
  const seen = new Uint8Array(STYLE_COUNT);
  for (let k = 0; k < view.count; k++) seen[view.style[k]] = 1;
  const { line, bodyWidth: width } = view;
  const half = line / 2;
  pen.devicePixels().width(line).dash(NO_DASH);
  for (let s = 0; s < STYLE_COUNT; s++) {
    if (!seen[s]) continue;
    const colour = palette[COLOURS[styleColour(s)]];
    pen.alpha(styleFaded(s) ? FADED_ALPHA : 1).stroke(colour).fill(colour);
    const hollow = styleHollow(s);
    ctx.beginPath();
    for (let k = 0; k < view.count; k++) {
      if (view.style[k] !== s) continue;
      const x = view.wickLeft[k] + half;
      if (!hollow) {
        ctx.moveTo(x, view.highY[k]);
        ctx.lineTo(x, view.lowY[k]);
        continue;
      }
      const top = view.bodyTop[k];
      const bottom = top + view.bodyHeight[k];
      if (top > view.highY[k]) {
        ctx.moveTo(x, view.highY[k]);
        ctx.lineTo(x, top);
      }
      if (view.lowY[k] > bottom) {
        ctx.moveTo(x, bottom);
        ctx.lineTo(x, view.lowY[k]);
      }
    }
    ctx.stroke();
    // Rectangles filled one by one take the canvas's fast path; one path of them does not.
    for (let k = 0; k < view.count; k++) {
      if (view.style[k] !== s) continue;
      const left = view.bodyLeft[k];
      const top = view.bodyTop[k];
      const height = view.bodyHeight[k];
      if (!hollow) {
        ctx.fillRect(left, top, width, height);
        continue;
      }
      ctx.fillRect(left, top, width, line);
      ctx.fillRect(left, top + height - line, width, line);
      ctx.fillRect(left, top + line, line, height - 2 * line);
      ctx.fillRect(left + width - line, top + line, line, height - 2 * line);
    }
  }
  pen.alpha(1).cssPixels();
}
