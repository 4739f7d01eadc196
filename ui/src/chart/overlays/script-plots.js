// Script results drawn over the price: each plot as a line through the slot centres, broken where
// a value is missing, and each horizontal line across the plot, with an axis tag whose code is the
// first four letters of its title.

import { strokeAcross } from '../grid.js';
import { newestKey, OVER } from '../overlay.js';
import { withAlpha } from '../palette.js';
import { NO_DASH } from '../pen.js';

const LINE_W = 1.25;
const SCRIPT_DASH = Object.freeze([4, 4]);
const LINE_ALPHA = 0.5;

const isNum = (v) => typeof v === 'number' && !Number.isNaN(v);

// The runs of a series over bars from..to as flat point lists [x0, y0, x1, y1, ...]: a run ends
// where a value is missing. A run of one point draws nothing but keeps the series broken there.
export function seriesRuns(values, from, to, x, y) {
  const runs = [];
  let run = null;
  for (let i = from; i <= to; i++) {
    const v = values[i];
    if (!isNum(v)) {
      run = null;
      continue;
    }
    if (!run) {
      run = [];
      runs.push(run);
    }
    run.push(x(i), y(v));
  }
  return runs;
}

// Strokes point runs as one path.
export function strokeRuns(pen, runs) {
  const ctx = pen.ctx;
  ctx.beginPath();
  for (const run of runs) {
    ctx.moveTo(run[0], run[1]);
    for (let k = 2; k < run.length; k += 2) ctx.lineTo(run[k], run[k + 1]);
  }
  ctx.stroke();
}

export const scriptPlots = {
  name: 'script plots',
  layer: OVER,
  live: true,
  active: (input) => input.scripts.overlay.length > 0,
  key: (input) => [...newestKey(input), input.scripts.overlay],
  build(input) {
    const { G, coords } = input;
    const plots = [];
    const tags = [];
    for (const result of input.scripts.overlay) {
      for (const plot of result.plots ?? []) {
        if (!plot.data) continue;
        const to = Math.min(G.iTo, plot.data.length - 1);
        plots.push({ colour: plot.color, runs: seriesRuns(plot.data, G.iFrom, to, coords.xOfIdx, coords.y) });
      }
      for (const h of result.hlines ?? []) {
        tags.push({ v: h.v, col: h.color, code: (h.title ?? '').slice(0, 4).toUpperCase() });
      }
    }
    const lines = tags.filter((t) => t.v >= G.lo && t.v <= G.hi)
      .map((t) => ({ y: coords.y(t.v), colour: withAlpha(t.col, LINE_ALPHA), dash: SCRIPT_DASH }));
    return { plots, lines, tags, cw: G.cw };
  },
  draw(pen, view) {
    pen.alpha(1).width(LINE_W).dash(NO_DASH);
    for (const plot of view.plots) {
      pen.stroke(plot.colour);
      strokeRuns(pen, plot.runs);
    }
    strokeAcross(pen, view.lines, view.cw);
  },
  tags: (view) => view.tags,
};
