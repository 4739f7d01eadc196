// The trader's fills of the day on intraday charts: a triangle under the bar of a buy, over the
// bar of a sell, and, while the pointer is near one, its label on the pointer canvas.

import { newestKey, OVER, POINTER } from '../overlay.js';
import { FONT_10, palette } from '../palette.js';

// How near the pointer must be to a fill's mark for its label to show.
const HOVER_X = 14;
const HOVER_Y = 24;
// The mark's apex and base relative to its centre, and its distance from the bar's low or high.
const APEX = 6;
const BASE = 3;
const HALF_BASE = 5;
const OFFSET = 12;
// Height of the label's line of 10-px text.
const LABEL_H = 13;

export const fillMarks = {
  name: 'fills',
  layer: OVER,
  live: true,
  active: (input) => input.intraday && !!input.show.fills && !input.clean && !input.replay && input.fills?.length > 0,
  key: (input) => [...newestKey(input), input.fills],
  build(input) {
    const { G, coords, bars } = input;
    const marks = [];
    for (const fill of input.fills) {
      const k = Math.floor(coords.idxOfT(fill.t));
      if (k < 0 || k < G.iFrom || k > G.iTo) continue;
      const bar = bars[k];
      const buy = !!fill.buy;
      marks.push({
        x: coords.xOfIdx(k),
        y: buy ? coords.y(bar.l) + OFFSET : coords.y(bar.h) - OFFSET,
        buy,
        colour: buy ? palette.up : palette.down,
        text: `${buy ? 'B' : 'S'} ${fill.qty} ${fill.what} @ ${Number(fill.price).toFixed(2)}`,
      });
    }
    return { marks };
  },
  draw(pen, view) {
    const ctx = pen.ctx;
    pen.alpha(1);
    for (const m of view.marks) {
      const s = m.buy ? 1 : -1;
      pen.fill(m.colour);
      ctx.beginPath();
      ctx.moveTo(m.x, m.y - APEX * s);
      ctx.lineTo(m.x - HALF_BASE, m.y + BASE * s);
      ctx.lineTo(m.x + HALF_BASE, m.y + BASE * s);
      ctx.closePath();
      ctx.fill();
    }
  },
  hit(view, x, y) {
    return view.marks.find((m) => Math.abs(x - m.x) <= HOVER_X && Math.abs(y - m.y) <= HOVER_Y) ?? null;
  },
};

// The label of the fill under the pointer: below a buy's mark, above a sell's.
export const fillLabel = {
  name: 'fill label',
  layer: POINTER,
  active: (input) => !!input.hover,
  key: (input) => [input.versions.geometry, input.hits.find((h) => h.name === 'fills')?.item],
  build(input) {
    return { mark: input.hits.find((h) => h.name === 'fills')?.item ?? null, W: input.G.W };
  },
  // The label's line of text, as wide as the chart at most.
  bounds(view) {
    const m = view.mark;
    return m ? [[0, m.buy ? m.y + APEX : m.y - APEX - LABEL_H, view.W, LABEL_H]] : [];
  },
  draw(pen, view) {
    const m = view.mark;
    if (!m) return;
    pen.alpha(1).fill(m.colour).font(FONT_10).align('center').baseline(m.buy ? 'top' : 'bottom');
    pen.ctx.fillText(m.text, m.x, m.buy ? m.y + APEX : m.y - APEX);
  },
};
