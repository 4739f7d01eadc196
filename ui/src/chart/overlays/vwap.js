// The session VWAP on intraday charts: its line over the candles, one stroke per New York day that
// lifts where a bar has no value, and its reclaim and lost marks under the candles. The line of the
// closed bars is cached; the piece to the newest bar follows every tick. The marks are cached too:
// only a mark on the newest bar moves with it, and its key says so.

import { nyDayNumber } from '../../analysis/ny-day.js';
import { vwapSeries } from '../indicators.js';
import { barsKey, newestKey, OVER, UNDER } from '../overlay.js';
import { monoFont, palette } from '../palette.js';
import { NO_DASH } from '../pen.js';
import { strokeRuns } from './script-plots.js';

const LINE_W = 1.25;
const MARK_FONT = `9px ${monoFont}`;
// A mark's triangle: its apex this far from the bar's low (reclaim) or high (lost), its base
// further, this wide; the text starts beyond it.
const APEX_PX = 7;
const BASE_PX = 13;
const HALF_BASE_PX = 3.5;
const TEXT_PX = 15;
const RECLAIM_TEXT = 'VWAP reclaim';
const LOST_TEXT = 'VWAP lost';

const shown = (input) => input.intraday && !input.clean && !!input.show.vwap;

// Whether the line joins bar i - 1 to bar i: both have a value and the same New York date.
const joins = (v, bars, i) => i > 0 && !Number.isNaN(v[i]) && !Number.isNaN(v[i - 1])
  && nyDayNumber(bars[i].t) === nyDayNumber(bars[i - 1].t);

// Point runs [x0, y0, x1, y1, ...] of the line through bars from..to; a run of one point draws
// nothing.
export function vwapRuns(v, bars, from, to, x, y) {
  const runs = [];
  let run = null;
  let day = NaN;
  for (let i = from; i <= to; i++) {
    if (Number.isNaN(v[i])) {
      run = null;
      continue;
    }
    const d = nyDayNumber(bars[i].t);
    if (!run || d !== day) {
      run = [];
      runs.push(run);
    }
    day = d;
    run.push(x(i), y(v[i]));
  }
  return runs;
}

function drawLine(pen, view) {
  pen.alpha(1).stroke(palette.vwap).width(LINE_W).dash(NO_DASH);
  strokeRuns(pen, view.runs);
}

// The line through the visible closed bars.
export const vwapLine = {
  name: 'vwap',
  layer: OVER,
  active: shown,
  key: barsKey,
  build(input) {
    const { G, n, bars, coords } = input;
    const { v } = vwapSeries(input);
    return { runs: vwapRuns(v, bars, G.iFrom, Math.min(G.iTo, n - 2), coords.xOfIdx, coords.y) };
  },
  draw: drawLine,
};

// The piece from the bar before the newest to the newest.
export const vwapNewest = {
  name: 'vwap newest',
  layer: OVER,
  live: true,
  active: shown,
  key: newestKey,
  build(input) {
    const { G, n, bars, coords } = input;
    const { v } = vwapSeries(input);
    const i = n - 1;
    if (i < G.iFrom || i - 1 > G.iTo || !joins(v, bars, i)) return { runs: [] };
    return { runs: [[coords.xOfIdx(i - 1), coords.y(v[i - 1]), coords.xOfIdx(i), coords.y(v[i])]] };
  },
  bounds: (view) => view.runs.map(([x0, y0, x1, y1]) => [
    x0 - LINE_W, Math.min(y0, y1) - LINE_W, x1 - x0 + 2 * LINE_W, Math.abs(y1 - y0) + 2 * LINE_W,
  ]),
  draw: drawLine,
};

// Pixel-space marks of the visible bars: a reclaim's triangle points up from under the bar's low
// with its text below, a lost mark's points down from over the high with its text above.
export function markView(marks, bars, from, to, x, y) {
  const out = [];
  for (const m of marks) {
    if (m.k < from || m.k > to) continue;
    const bar = bars[m.k];
    const s = m.up ? 1 : -1;
    const edge = y(m.up ? bar.l : bar.h);
    out.push({
      x: x(m.k), apex: edge + s * APEX_PX, base: edge + s * BASE_PX, text: edge + s * TEXT_PX, up: m.up,
    });
  }
  return out;
}

// The key of the marks: a mark on the newest bar moves with that bar's low or high.
function marksKey(input) {
  const { marks } = vwapSeries(input);
  const last = marks[marks.length - 1];
  const onNewest = last !== undefined && last.k === input.n - 1;
  const newest = input.bars[input.n - 1];
  return [...barsKey(input), marks.length, onNewest, onNewest ? last.up : null, onNewest ? (last.up ? newest.l : newest.h) : null];
}

export const vwapMarks = {
  name: 'vwap marks',
  layer: UNDER,
  active: (input) => shown(input) && !!input.show.vwx,
  key: marksKey,
  build(input) {
    const { G, bars, coords } = input;
    return { marks: markView(vwapSeries(input).marks, bars, G.iFrom, G.iTo, coords.xOfIdx, coords.y) };
  },
  draw(pen, view) {
    if (!view.marks.length) return;
    const ctx = pen.ctx;
    pen.alpha(1).fill(palette.vwap).font(MARK_FONT).align('center');
    for (const m of view.marks) {
      ctx.beginPath();
      ctx.moveTo(m.x, m.apex);
      ctx.lineTo(m.x - HALF_BASE_PX, m.base);
      ctx.lineTo(m.x + HALF_BASE_PX, m.base);
      ctx.closePath();
      ctx.fill();
      pen.baseline(m.up ? 'top' : 'bottom');
      ctx.fillText(m.up ? RECLAIM_TEXT : LOST_TEXT, m.x, m.text);
    }
  },
};
