// The delta pane under the volume pane on intraday charts: each bar's delta (buy volume minus sell
// volume of its flow symbol) as a column up or down from the middle, the cumulative delta (CVD) as
// a line, and a readout of the bar under the pointer. The delta of every bar comes from one engine
// per chart that is brought up to date from what changed (analysis/flow-delta.js), so a frame never
// walks back over the day; the pane itself is painted with every frame, from the visible bars.

import { createDeltaEngine, deltaText } from '../../analysis/flow-delta.js';
import { newestKey, POINTER, recordKind, sameKey, UNDER } from '../overlay.js';
import { FONT_11, palette, withAlpha } from '../palette.js';
import { NO_DASH } from '../pen.js';

const BAR_ALPHA = 0.6;
const ZERO_ALPHA = 0.12;
const CVD_ALPHA = 0.75;
const CVD_W = 1.25;
// Room kept free at the pane's top and bottom, px.
const EDGE_PX = 3;
const TEXT_X = 14;
const ITEM_GAP = 6;
// Height of the readout's line of 11-px text.
const READOUT_H = 14;

export const deltaShown = (input) => !!input.flow && input.intraday && !input.clean && !!input.show.delta;

const flowVersion = (input) => input.flow.version(input.flowSym);

// {delta, cvd} of every bar, NaN where absent; brought up to date once per change of the bars or
// of the flow.
const seriesKind = recordKind('delta series', () => ({ engine: null, flow: null, key: null, out: null }));
export function deltaSeries(input) {
  const memo = input.record(seriesKind);
  if (memo.flow !== input.flow) {
    memo.flow = input.flow;
    memo.engine = createDeltaEngine(input.flow);
    memo.key = null;
  }
  const key = [input.bars, input.versions.bars, input.versions.newest, input.flowSym, input.tfSec, flowVersion(input)];
  if (!sameKey(memo.key, key)) {
    memo.key = key;
    memo.out = memo.engine.update(input.bars, { version: input.versions.bars, flowSym: input.flowSym, tfS: input.tfSec });
  }
  return memo.out;
}

function anyDelta(delta, from, to) {
  for (let i = from; i <= to; i++) if (!Number.isNaN(delta[i])) return true;
  return false;
}

function paneView(input) {
  const { G, coords } = input;
  const { top, height } = input.panes.delta;
  const { delta, cvd } = deltaSeries(input);
  const view = { top, height, cw: G.cw, note: null, up: [], down: [], cvd: [], zeroY: top + height / 2 };
  if (!anyDelta(delta, G.iFrom, G.iTo)) {
    view.note = `\u0394 builds from ${input.flowSym} trades while the app runs`;
    return view;
  }
  let dMax = 1;
  let lo = Infinity;
  let hi = -Infinity;
  for (let i = G.iFrom; i <= G.iTo; i++) {
    if (!Number.isNaN(delta[i])) dMax = Math.max(dMax, Math.abs(delta[i]));
    if (!Number.isNaN(cvd[i])) {
      lo = Math.min(lo, cvd[i]);
      hi = Math.max(hi, cvd[i]);
    }
  }
  const w = Math.max(1, 0.65 * G.slotW);
  const half = height / 2 - EDGE_PX;
  const span = height - 2 * EDGE_PX;
  let run = null;
  for (let i = G.iFrom; i <= G.iTo; i++) {
    const x = coords.xOfIdx(i);
    const d = delta[i];
    if (!Number.isNaN(d)) {
      const h = Math.max(1, (Math.abs(d) / dMax) * half);
      if (d >= 0) view.up.push(x - w / 2, view.zeroY - h, w, h);
      else view.down.push(x - w / 2, view.zeroY, w, h);
    }
    const c = cvd[i];
    if (Number.isNaN(c)) {
      run = null;
      continue;
    }
    if (!run) view.cvd.push((run = []));
    // A flat CVD sits at the top.
    run.push(x, top + EDGE_PX + (hi > lo ? ((hi - c) / (hi - lo)) * span : 0));
  }
  return view;
}

export const deltaPane = {
  name: 'delta',
  layer: UNDER,
  pane: 'delta',
  live: true,
  active: deltaShown,
  key: (input) => [...newestKey(input), input.flowSym, flowVersion(input)],
  build: paneView,
  draw(pen, view) {
    const ctx = pen.ctx;
    pen.alpha(1).fill(palette.line);
    // A 1-px rule centred on top - 5.5.
    ctx.fillRect(8, view.top - 6, view.cw, 1);
    if (view.note) {
      pen.font(FONT_11).align('left').baseline('top').fill(palette.muted);
      ctx.fillText(view.note, TEXT_X, view.top);
      return;
    }
    ctx.save();
    ctx.beginPath();
    ctx.rect(8, view.top, view.cw, view.height);
    ctx.clip();
    pen.forget();
    pen.alpha(1).fill(withAlpha(palette.text, ZERO_ALPHA));
    ctx.fillRect(8, Math.round(view.zeroY), view.cw, 1);
    for (const [list, colour] of [[view.up, palette.up], [view.down, palette.down]]) {
      pen.fill(withAlpha(colour, BAR_ALPHA));
      for (let k = 0; k < list.length; k += 4) ctx.fillRect(list[k], list[k + 1], list[k + 2], list[k + 3]);
    }
    pen.stroke(withAlpha(palette.text, CVD_ALPHA)).width(CVD_W).dash(NO_DASH);
    for (const run of view.cvd) {
      if (run.length < 4) continue;
      ctx.beginPath();
      ctx.moveTo(run[0], run[1]);
      for (let k = 2; k < run.length; k += 2) ctx.lineTo(run[k], run[k + 1]);
      ctx.stroke();
    }
    ctx.restore();
    pen.forget();
  },
};

// The readout's items [text, colour] for the bar under the pointer (the last visible bar while the
// pointer is off the chart or left of the plot), or null while the pane shows no delta.
function readoutItems(input) {
  const { G, hover } = input;
  const { delta, cvd } = deltaSeries(input);
  if (!anyDelta(delta, G.iFrom, G.iTo)) return null;
  const under = hover && hover.px >= 8 ? Math.round(input.coords.idxOfX(hover.px)) : G.iTo;
  const k = Math.min(G.iTo, Math.max(G.iFrom, under));
  const d = delta[k];
  const items = [
    ['\u0394', palette.muted],
    Number.isNaN(d) ? ['\u2014', palette.muted] : [deltaText(d), d >= 0 ? palette.up : palette.down],
    ['CVD', palette.muted],
    [Number.isNaN(cvd[k]) ? '\u2014' : deltaText(cvd[k]), palette.text],
  ];
  if (input.flowSym !== input.sym) items.push([input.flowSym, palette.muted]);
  return items;
}

export const deltaReadout = {
  name: 'delta readout',
  layer: POINTER,
  active: deltaShown,
  key: (input) => [input.panes.delta?.top, input.G.cw, ...(readoutItems(input)?.flat() ?? [])],
  build: (input) => ({ top: input.panes.delta.top, cw: input.G.cw, items: readoutItems(input) }),
  bounds: (view) => [[8, view.top, view.cw, READOUT_H]],
  draw(pen, view) {
    if (!view.items) return;
    pen.alpha(1).font(FONT_11).align('left').baseline('top');
    let x = TEXT_X;
    for (const [text, colour] of view.items) {
      pen.fill(colour);
      pen.ctx.fillText(text, x, view.top);
      x += pen.measure(text) + ITEM_GAP;
    }
  },
};
