// The chart widget's members for coordinates, the frame and live bars, as one object of methods to
// put on the widget's prototype: Object.assign(ChartView.prototype, chartMethods). The widget keeps
// its own `schedule` (one animation frame per burst, then `draw`); frame.js has the same for
// stand-ins.
//
// Private fields these keep on the widget: `dirty` (invalidation level), `frameLayers` (cached
// layer canvases and their key), `flashTimer` and `flashDue` (the flash's closing frame).

import { countdown, drawFrame, invalidate } from './frame.js';
import { idxOfT, idxOfX, priceOfY, tOfIdx, xOfIdx, yOfPrice } from './geometry.js';
import { axisStrip } from './grid.js';
import { feedCheck, onFeed, onTick } from './live-bars.js';
import { penFor } from './pen.js';
import { vline } from './sessions.js';
import { axisTag } from './tags.js';

const CLEAN_ON_TITLE = 'Clean view is on: levels and indicators are hidden. Click to show them again.';
const CLEAN_OFF_TITLE = 'Clean view: hide levels and indicators on this chart (your drawings stay)';

// A pen for drawing on behalf of another part, whose own context changes the pen cannot see.
function freshPen(ctx) {
  const pen = penFor(ctx);
  pen.forget();
  return pen;
}

export const chartMethods = {
  idxOfT(t) {
    return idxOfT(this.bars, this.tfSec, t);
  },
  tOfIdx(i) {
    return tOfIdx(this.bars, this.tfSec, i);
  },
  // These four need the last frame's geometry: callers check that `G` is set.
  xOfIdx(i) {
    return xOfIdx(this.G, this.bars.length, this.right, i);
  },
  idxOfX(x) {
    return idxOfX(this.G, this.bars.length, this.right, x);
  },
  y(p) {
    return yOfPrice(this.G, p);
  },
  pOfY(y) {
    return priceOfY(this.G, y);
  },

  invalidate(level) {
    invalidate(this, level);
  },
  draw() {
    drawFrame(this, this.ctx);
  },
  countdown() {
    return countdown(this);
  },
  axisStrip(x, W, H) {
    axisStrip(freshPen(this.ctx), x, W, H);
  },
  axisTag(price, fill, textColour, y, bold = false) {
    axisTag(freshPen(this.ctx), this.G.cw, price, fill, textColour, y, bold);
  },
  vline(x, label, height) {
    vline(freshPen(this.ctx), x, label, height);
  },
  showClean(button) {
    button.classList.toggle('on', !!this.clean);
    button.title = this.clean ? CLEAN_ON_TITLE : CLEAN_OFF_TITLE;
  },

  onTick(tick) {
    onTick(this, tick);
  },
  onFeed(ev) {
    onFeed(this, ev);
  },
  feedCheck() {
    feedCheck(this);
  },
};
