// Volume at price, from the chart's bar volumes (an index chart's are its future's):
//   the session profile   today's volume in a lane of its own at the plot's right end, where no
//                         candle reaches: up, down and doji parts per row, the value area bright,
//                         the point of control (POC) marked with its up/down shares, and the row
//                         under the pointer told in a tooltip on the pointer canvas;
//   fixed-range profiles  the histogram of each "vp" drawing inside its box (the drawings overlay
//                         paints the box and its handles), with POC, VAH and VAL lines.
// The session profile's rows are kept by one engine per chart and brought up to date from the
// newest bar, so a tick costs the copy of at most 240 rows.

import { createSessionProfile } from '../../analysis/session-profile.js';
import { fixedRangeProfile, pocShareText, profileRowTip } from '../../analysis/volume-profile.js';
import { reachesNewest } from '../../drawings/fixed-range.js';
import { toScreen } from '../../drawings/projection.js';
import { price } from '../../core/format.js';
import { levelState } from '../indicators.js';
import { barsKey, newestKey, OVER, POINTER, recordKind, sameKey, UNDER } from '../overlay.js';
import { DOJI, FONT_10, FONT_11, palette } from '../palette.js';
import { NO_DASH } from '../pen.js';

const IN_AREA_ALPHA = 0.55;
const OUT_AREA_ALPHA = 0.28;
const POC_COLOUR = '#fde68a';
const POC_TEXT = 'rgba(253,230,138,.9)';
const TIP_H = 20;
// Room for the POC's figures, right-aligned left of its mark: a 10-px monospace character is
// narrower than 10 px, and its glyphs lie within 8 px of the middle.
const POC_CHAR_W = 10;
const POC_TEXT_HALF_H = 8;

const laneShown = (input) => input.intraday && !input.clean && !!input.show.svp && input.G.prof > 0;

// `rows` are the lane's rows of the chart's latest view, filled in place at each rebuild.
const sessionKind = recordKind('session profile', () => ({ engine: createSessionProfile(), key: null, out: null, rows: [] }));

// The session profile of the frame (session-profile.js), or null.
function sessionOf(input) {
  const memo = input.record(sessionKind);
  const { volOf, version } = input.volumes;
  const { G } = input;
  const key = [input.bars, input.versions.bars, input.versions.newest, volOf, version, G.hi - G.lo, G.ch];
  if (!sameKey(memo.key, key)) {
    memo.key = key;
    memo.out = memo.engine.update(input.bars, {
      version: input.versions.bars, dayStart: levelState(input).dayStart, volOf, volVersion: version,
      visibleSpan: G.hi - G.lo, paneH: G.ch,
    });
  }
  return memo.out;
}

function sessionView(input) {
  const { G, coords } = input;
  const p = sessionOf(input);
  const right = 8 + G.cw - 2;
  const { rows } = input.record(sessionKind);
  const view = { rows, poc: null, right, laneW: G.prof, plotLeft: 8 };
  if (!p) {
    rows.length = 0;
    return view;
  }
  let count = 0;
  const total = (r) => p.up[r] + p.down[r] + p.doji[r];
  const scale = (G.prof - 8) / total(p.poc);
  for (let r = 0; r < p.rows; r++) {
    const sum = total(r);
    if (!(sum > 0)) continue;
    const top = coords.y(p.low + (r + 1) * p.rowH);
    const bottom = coords.y(p.low + r * p.rowH);
    let h = bottom - top;
    if (h >= 3) h -= 1;
    h = Math.max(1, h);
    const row = (rows[count++] ??= {});
    row.r = r;
    row.top = top;
    row.bottom = bottom;
    row.h = h;
    row.mid = (top + bottom) / 2;
    row.alpha = r >= p.vaLo && r <= p.vaHi ? IN_AREA_ALPHA : OUT_AREA_ALPHA;
    row.up = p.up[r] * scale;
    row.down = p.down[r] * scale;
    row.doji = p.doji[r] * scale;
    // The tooltip's figures; its text is made only for the row under the pointer.
    row.at = p.low + (r + 0.5) * p.rowH;
    row.buys = p.up[r];
    row.sells = p.down[r];
    row.sum = sum;
    if (r === p.poc) view.poc = { ...row, left: right - sum * scale, text: pocShareText(p.up[r], p.down[r], sum) };
  }
  rows.length = count;
  return view;
}

// One part of a row, drawn leftwards from x when it has a length; answers where the next part starts.
function fillPart(pen, x, row, len, colour) {
  if (!(len > 0)) return x;
  pen.fill(colour);
  pen.ctx.fillRect(x - len, row.top, len, row.h);
  return x - len;
}

export const sessionProfile = {
  name: 'session profile',
  layer: UNDER,
  live: true,
  active: (input) => input.intraday && !input.clean && !!input.show.svp && input.volumes.volOf !== null,
  key: (input) => [...newestKey(input), input.volumes.version, input.G.prof],
  build: (input) => (laneShown(input) ? sessionView(input) : { rows: [], poc: null }),
  draw(pen, view) {
    const ctx = pen.ctx;
    for (const row of view.rows) {
      pen.alpha(row.alpha);
      let x = fillPart(pen, view.right, row, row.up, palette.up);
      x = fillPart(pen, x, row, row.down, palette.down);
      fillPart(pen, x, row, row.doji, DOJI);
    }
    pen.alpha(1);
    const poc = view.poc;
    if (!poc) return;
    pen.fill(POC_COLOUR);
    const tickH = Math.max(2, poc.h);
    ctx.fillRect(poc.left - 4, poc.mid - tickH / 2, 3, tickH);
    pen.font(FONT_10).align('right').baseline('middle').fill(POC_TEXT);
    ctx.fillText(poc.text, poc.left - 7, poc.mid);
  },
  // The lane from its top row to its bottom row, the POC's mark in it, and the POC's figures left
  // of the lane: a tick then repaints a strip by the price axis instead of the whole chart.
  bounds(view) {
    const { rows, poc } = view;
    if (!rows.length) return [];
    let top = Infinity;
    let bottom = -Infinity;
    for (const row of rows) {
      top = Math.min(top, row.top);
      bottom = Math.max(bottom, row.top + row.h);
    }
    const rects = [[view.right - view.laneW, top - 1, view.laneW, bottom - top + 2]];
    if (poc) {
      const textW = poc.text.length * POC_CHAR_W;
      rects.push([poc.left - 7 - textW, poc.mid - POC_TEXT_HALF_H, textW + 7, 2 * POC_TEXT_HALF_H]);
    }
    return rects;
  },
  // The row under the pointer while it lies across the lane.
  hit(view, x, y) {
    if (!view.rows.length || x < view.right - view.laneW || x > view.right + 2) return null;
    const row = view.rows.find((r) => y >= r.top && y < r.bottom);
    if (!row) return null;
    const text = profileRowTip(row.at, row.buys, row.sells, row.sum);
    return { text, y: row.mid, laneLeft: view.right - view.laneW, plotLeft: view.plotLeft };
  },
};

export const profileTip = {
  name: 'profile tip',
  layer: POINTER,
  active: (input) => !!input.hover && input.intraday && !input.clean && !!input.show.svp,
  key: (input) => [input.versions.geometry, input.hits.find((h) => h.name === 'session profile')?.item?.text],
  build: (input) => ({ tip: input.hits.find((h) => h.name === 'session profile')?.item ?? null, W: input.G.W }),
  bounds: (view) => (view.tip ? [[0, view.tip.y - TIP_H / 2 - 1, view.W, TIP_H + 2]] : []),
  draw(pen, view) {
    const t = view.tip;
    if (!t) return;
    const ctx = pen.ctx;
    pen.alpha(1).font(FONT_11).align('left').baseline('middle');
    const w = pen.measure(t.text) + 12;
    const x = Math.max(t.plotLeft + 4, t.laneLeft - w - 6);
    const top = t.y - TIP_H / 2;
    pen.fill(palette.raised);
    ctx.fillRect(x, top, w, TIP_H);
    pen.stroke(palette.lineStrong).width(1).dash(NO_DASH);
    ctx.strokeRect(Math.round(x) + 0.5, Math.round(top) + 0.5, Math.round(w) - 1, TIP_H - 1);
    pen.fill(palette.text);
    ctx.fillText(t.text, x + 6, t.y);
  },
};

// ---- fixed-range profiles ----

const VA_LINE = 'rgba(230,233,238,0.55)';
const LABEL_BG = 'rgba(15,18,22,0.85)';
const VP_IN_ALPHA = 0.42;
const VP_OUT_ALPHA = 0.16;
const LABEL_H = 14;

function fixedView(d, input) {
  const C = input.coords;
  const { volOf, proxy } = input.volumes;
  const p = fixedRangeProfile(input.bars, d.pts[0].t, d.pts[1].t, volOf);
  if (!p) return null;
  const xa = toScreen(d.pts[0], C).x;
  const xb = toScreen(d.pts[1], C).x;
  const box = { x1: Math.min(xa, xb), x2: Math.max(xa, xb), y1: C.y(p.high), y2: C.y(p.low) };
  const v = { box, note: null, rows: [], lines: [], labels: box.x2 + 3 <= 8 + input.G.cw, source: null };
  if (proxy && input.drawings.selected === d) v.source = `${proxy} volume`;
  if (p.sum === 0) {
    v.note = volOf ? `No volume for ${input.sym}` : `Loading ${proxy} volume\u2026`;
    return v;
  }
  const scale = Math.max(40, 0.35 * (box.x2 - box.x1)) / (p.up[p.poc] + p.down[p.poc]);
  for (let r = 0; r < p.rows; r++) {
    if (!(p.up[r] + p.down[r] > 0)) continue;
    const top = C.y(p.low + (r + 1) * p.rowH) + 0.5;
    v.rows.push({
      top, h: Math.max(1, C.y(p.low + r * p.rowH) - top - 1), up: p.up[r] * scale, down: p.down[r] * scale,
      alpha: r >= p.vaLo && r <= p.vaHi ? VP_IN_ALPHA : VP_OUT_ALPHA,
    });
  }
  v.lines = [
    ['POC', p.pocPrice, POC_COLOUR, NO_DASH],
    ['VAH', p.vahPrice, VA_LINE, [3, 3]],
    ['VAL', p.valPrice, VA_LINE, [3, 3]],
  ].map(([name, at, colour, dash]) => ({ y: Math.round(C.y(at)) + 0.5, colour, dash, text: `${name} ${price(at)}` }));
  return v;
}

function paintFixed(pen, v) {
  const ctx = pen.ctx;
  const { box } = v;
  if (v.note) {
    pen.alpha(1).font(FONT_10).align('left').baseline('middle').fill(palette.muted);
    ctx.fillText(v.note, box.x1 + 6, box.y1 + 10);
  }
  for (const row of v.rows) {
    pen.alpha(row.alpha).fill(palette.up);
    ctx.fillRect(box.x1, row.top, row.up, row.h);
    pen.fill(palette.down);
    ctx.fillRect(box.x1 + row.up, row.top, row.down, row.h);
  }
  pen.alpha(1).width(1).font(FONT_10).align('left').baseline('middle');
  for (const line of v.lines) {
    pen.stroke(line.colour).dash(line.dash);
    ctx.beginPath();
    ctx.moveTo(box.x1, line.y);
    ctx.lineTo(box.x2, line.y);
    ctx.stroke();
    if (!v.labels) continue;
    const w = pen.measure(line.text) + 8;
    pen.fill(LABEL_BG);
    ctx.fillRect(box.x2 + 3, line.y - LABEL_H / 2, w, LABEL_H);
    pen.fill(line.colour);
    ctx.fillText(line.text, box.x2 + 7, line.y);
  }
  pen.dash(NO_DASH);
  if (v.source) {
    pen.fill(palette.muted).baseline('top');
    ctx.fillText(v.source, box.x1 + 4, box.y2 + 9);
  }
}

const profilesOf = (input) => {
  const { list, pending } = input.drawings;
  return [...list, ...(pending ? [pending] : [])].filter((d) => d.type === 'vp' && d.pts.length === 2);
};

export const fixedProfiles = {
  name: 'fixed-range profiles',
  layer: OVER,
  live: true,
  active: (input) => !input.drawings.hidden && profilesOf(input).length > 0,
  // A profile that reaches the newest bar changes with every price; the others with their bars.
  key: (input) => {
    const d = input.drawings;
    const list = profilesOf(input);
    const newest = list.some((p) => reachesNewest(p, input.coords)) ? input.versions.newest : -1;
    const key = [...barsKey(input), newest, input.volumes.version, d.version, d.list, d.selected, d.pending];
    for (const p of list) key.push(p.pts[0].t, p.pts[1].t);
    return key;
  },
  build: (input) => ({ profiles: profilesOf(input).map((d) => fixedView(d, input)).filter(Boolean) }),
  draw(pen, view) {
    for (const v of view.profiles) paintFixed(pen, v);
  },
};

