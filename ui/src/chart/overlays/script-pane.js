// A script result in a pane of its own under the price: its horizontal lines dashed across the
// pane with their values on the axis, its plots as lines, and its title with the first plot's value
// at the newest bar. Nothing at all when the result has no value in view.

import { scriptPaneScale, scriptPaneY } from '../geometry.js';
import { strokeAcross } from '../grid.js';
import { newestKey, UNDER } from '../overlay.js';
import { FONT_11, palette, withAlpha } from '../palette.js';
import { NO_DASH } from '../pen.js';
import { shownTitle } from '../../scripts/script-texts.js';
import { seriesRuns, strokeRuns } from './script-plots.js';

const LINE_W = 1.25;
const DASH = Object.freeze([4, 4]);
const LINE_ALPHA = 0.6;

const isNum = (v) => typeof v === 'number' && !Number.isNaN(v);

export const scriptPane = {
  name: 'script pane',
  layer: UNDER,
  pane: 'script',
  live: true,
  active: (input) => !!input.scripts.pane,
  key: (input) => [...newestKey(input), input.scripts.pane],
  build(input) {
    const { G, n, coords } = input;
    const result = input.scripts.pane;
    const scale = scriptPaneScale(result, G.iFrom, G.iTo);
    if (!scale) return { empty: true };
    const { top, height } = input.panes.script;
    const y = (v) => scriptPaneY(scale, top, height, v);
    const first = result.plots?.[0]?.data?.[n - 1];
    return {
      empty: false,
      top,
      height,
      cw: G.cw,
      lines: (result.hlines ?? []).map((h) => ({
        y: y(h.v), colour: withAlpha(h.color, LINE_ALPHA), dash: DASH, label: String(h.v),
      })),
      plots: (result.plots ?? []).filter((p) => p.data).map((p) => ({
        colour: p.color, runs: seriesRuns(p.data, G.iFrom, Math.min(G.iTo, p.data.length - 1), coords.xOfIdx, y),
      })),
      title: isNum(first) ? `${shownTitle(result.title)}  ${first.toFixed(2)}` : shownTitle(result.title),
    };
  },
  draw(pen, view) {
    if (view.empty) return;
    const ctx = pen.ctx;
    pen.alpha(1).fill(palette.line);
    ctx.fillRect(8, view.top - 6, view.cw, 1);
    ctx.save();
    ctx.beginPath();
    ctx.rect(8, view.top, view.cw, view.height);
    ctx.clip();
    pen.forget();
    pen.cssPixels();
    strokeAcross(pen, view.lines, view.cw);
    pen.width(LINE_W).dash(NO_DASH);
    for (const plot of view.plots) {
      pen.stroke(plot.colour);
      strokeRuns(pen, plot.runs);
    }
    ctx.restore();
    pen.forget();
    pen.cssPixels().font(FONT_11).fill(palette.muted).align('left').baseline('middle');
    for (const line of view.lines) ctx.fillText(line.label, 8 + view.cw + 8, line.y);
    pen.baseline('top');
    ctx.fillText(view.title, 14, view.top);
  },
};
