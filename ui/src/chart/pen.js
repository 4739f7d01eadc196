// Canvas state, set only when it changes. A 2D context parses a colour or font text on every
// assignment, and the frame sets the same few values hundreds of times, so each context gets a pen
// that remembers what it holds. Anything that changes the context behind the pen's back (save and
// restore, a resize) must call forget().
//
// Drawing is in CSS px (the context scaled by the device pixel ratio `dpr`); renderers of crisp
// shapes switch to device px, where whole-number rectangles cover whole pixels, and back.

const pens = new WeakMap();

export class Pen {
  constructor(ctx) {
    this.ctx = ctx;
    this.dpr = 1;
    this.forget();
  }

  forget() {
    this._scale = null;
    this._fill = null;
    this._stroke = null;
    this._width = null;
    this._alpha = null;
    this._font = null;
    this._dash = null;
    this._align = null;
    this._baseline = null;
    this._op = null;
  }

  fill(c) {
    if (c !== this._fill) this.ctx.fillStyle = this._fill = c;
    return this;
  }

  stroke(c) {
    if (c !== this._stroke) this.ctx.strokeStyle = this._stroke = c;
    return this;
  }

  width(w) {
    if (w !== this._width) this.ctx.lineWidth = this._width = w;
    return this;
  }

  alpha(a) {
    if (a !== this._alpha) this.ctx.globalAlpha = this._alpha = a;
    return this;
  }

  font(f) {
    if (f !== this._font) this.ctx.font = this._font = f;
    return this;
  }

  // Dash patterns are compared by content: callers pass fresh arrays.
  dash(d) {
    const same = this._dash !== null && this._dash.length === d.length && this._dash.every((x, i) => x === d[i]);
    if (!same) {
      this._dash = d.slice();
      this.ctx.setLineDash(d);
    }
    return this;
  }

  align(a) {
    if (a !== this._align) this.ctx.textAlign = this._align = a;
    return this;
  }

  baseline(b) {
    if (b !== this._baseline) this.ctx.textBaseline = this._baseline = b;
    return this;
  }

  op(o) {
    if (o !== this._op) this.ctx.globalCompositeOperation = this._op = o;
    return this;
  }

  cssPixels() {
    return this.scale(this.dpr);
  }

  devicePixels() {
    return this.scale(1);
  }

  scale(k) {
    if (k !== this._scale) {
      this.ctx.setTransform(k, 0, 0, k, 0, 0);
      this._scale = k;
    }
    return this;
  }

  // Text widths of the same font and text do not change; the frame measures a few labels a frame.
  // They are kept by font and then text, so that an ask makes no key text.
  measure(text) {
    let byText = widths.get(this._font);
    if (byText === undefined) {
      byText = new Map();
      widths.set(this._font, byText);
    }
    let w = byText.get(text);
    if (w === undefined) {
      w = this.ctx.measureText(text).width;
      if (byText.size > MEASURED_PER_FONT) byText.clear();
      byText.set(text, w);
    }
    return w;
  }
}

// Widths kept per font before that font's are dropped (prices and counts make new texts all day).
const MEASURED_PER_FONT = 2000;
const widths = new Map();

// Moved on when the page's fonts have loaded: text drawn before them used a fallback face, so what
// was cached with text (layers, measured widths) is painted and measured again.
export let fontVersion = 0;

export function fontsChanged() {
  fontVersion++;
  widths.clear();
}

export function penFor(ctx) {
  let pen = pens.get(ctx);
  if (!pen) {
    pen = new Pen(ctx);
    pens.set(ctx, pen);
  }
  return pen;
}

export const NO_DASH = Object.freeze([]);

// Width of a 1-px line in device pixels.
export const lineWidthPx = (dpr) => Math.max(1, Math.round(dpr));

// Device-pixel start of a 1-px line at the CSS coordinate v: centred, as near as whole device
// pixels allow, on round(v) + 0.5, where a 1-px line in CSS px lies sharp at a ratio of 1.
export const lineStartPx = (v, dpr) => Math.round((Math.round(v) + 0.5) * dpr - lineWidthPx(dpr) / 2);
