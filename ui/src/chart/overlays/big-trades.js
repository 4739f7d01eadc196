// Big-trade bubbles on intraday charts: today's largest runs of same-price same-side trades of the
// chart's flow symbol in view, as circles sized by their total, buys green and sells red, and a
// tooltip for the bubble under the pointer. On an index chart a bubble sits at the index's price
// noted when its future's run qualified, held inside its candle.

import { bubblePlace, bubbleRadius, bubblesToDraw, bubbleTip } from '../../analysis/big-trades.js';
import { newestKey, OVER, POINTER } from '../overlay.js';
import { FONT_10, palette, withAlpha } from '../palette.js';

const FILL_ALPHA = 0.5;
const RING_ALPHA = 0.95;
const TIP_ALPHA = 0.95;
// The pointer finds a bubble this far beyond its radius.
const HIT_PX = 3;
const TIP_H = 16;
const TIP_PAD = 5;
const TIP_GAP = 4;

const shown = (input) => !!input.flow && input.intraday && !input.clean && !!input.show.big;

const todayOf = (input) => input.flow.bigTradesToday(input.flowSym, input.nowS);

export const bigTrades = {
  name: 'big trades',
  layer: OVER,
  live: true,
  active: shown,
  // The list grows, drops its oldest past its limit, or the newest record grows with its run; on an
  // index chart a bubble without a noted price follows its candle's close.
  key(input) {
    const list = todayOf(input);
    const bars = input.sym === input.flowSym ? [input.versions.geometry, input.versions.bars] : newestKey(input);
    return [...bars, input.flowSym, list.length, list[0], list.at(-1)?.s];
  },
  build(input) {
    const { G, coords, bars } = input;
    const view = { bubbles: [], cw: G.cw - G.prof, ch: G.ch, sym: input.sym, flowSym: input.flowSym };
    if (G.iFrom > G.iTo) return view;
    const recs = bubblesToDraw(todayOf(input), bars[G.iFrom].t, bars[G.iTo].t, input.tfSec);
    if (!recs.length) return view;
    const largest = recs[0].s;
    for (const rec of recs) {
      const place = bubblePlace(rec, bars, input.sym, input.flowSym);
      if (!place) continue;
      view.bubbles.push({
        rec, x: coords.xOfIdx(place.k), y: coords.y(place.price), r: bubbleRadius(rec.s, largest, G.slotW),
        colour: rec.side > 0 ? palette.up : palette.down,
      });
    }
    return view;
  },
  draw(pen, view) {
    if (!view.bubbles.length) return;
    const ctx = pen.ctx;
    // Not into the session profile's lane.
    ctx.save();
    ctx.beginPath();
    ctx.rect(8, 30, view.cw, view.ch);
    ctx.clip();
    pen.forget();
    pen.alpha(1).width(1);
    for (const b of view.bubbles) {
      ctx.beginPath();
      ctx.arc(b.x, b.y, b.r, 0, 2 * Math.PI);
      pen.fill(withAlpha(b.colour, FILL_ALPHA)).stroke(withAlpha(b.colour, RING_ALPHA));
      ctx.fill();
      ctx.stroke();
    }
    ctx.restore();
    pen.forget();
  },
  // The last bubble in drawing order within its radius and a little of the point.
  hit(view, x, y) {
    for (let k = view.bubbles.length - 1; k >= 0; k--) {
      const b = view.bubbles[k];
      if (Math.hypot(x - b.x, y - b.y) <= b.r + HIT_PX) {
        return { ...b, text: bubbleTip(b.rec, view.sym, view.flowSym), right: 8 + view.cw };
      }
    }
    return null;
  },
};

export const bigTradeTip = {
  name: 'big trade tip',
  layer: POINTER,
  active: (input) => shown(input) && !!input.hover,
  key: (input) => [input.versions.geometry, input.hits.find((h) => h.name === 'big trades')?.item?.text],
  build: (input) => ({ tip: input.hits.find((h) => h.name === 'big trades')?.item ?? null, W: input.G.W }),
  bounds(view) {
    const t = view.tip;
    return t ? [[0, t.y - t.r - TIP_GAP - TIP_H, view.W, TIP_H]] : [];
  },
  draw(pen, view) {
    const t = view.tip;
    if (!t) return;
    const ctx = pen.ctx;
    pen.alpha(1).font(FONT_10).align('left').baseline('middle');
    const w = pen.measure(t.text) + 2 * TIP_PAD;
    const x = Math.max(8, Math.min(t.right - w, t.x - w / 2));
    const y = t.y - t.r - TIP_GAP - TIP_H;
    pen.fill(withAlpha(palette.raised, TIP_ALPHA));
    ctx.fillRect(x, y, w, TIP_H);
    pen.fill(palette.text);
    ctx.fillText(t.text, x + TIP_PAD, y + TIP_H / 2);
  },
};
