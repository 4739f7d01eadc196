// Break-and-retest lines under the candles (flag `bnr`): the swing tags, the continuation and
// reversal lines with their zones, labels and markers. The chart's structure tracker works the
// reading out again only when a bar closes or its inputs change, and hands each line just tested
// to the shell's `tested` callback once (never during bar replay). It runs only while this overlay
// draws, so a hidden chart, clean view, a daily or weekly chart or the flag off computes and
// reports nothing.

import { indexProxy } from '../../analysis/flow-symbols.js';
import { createStructureTracker, structureVolume } from '../../analysis/structure-tracker.js';
import { structureView } from '../../analysis/structure-view.js';
import { recordKind, UNDER } from '../overlay.js';
import { palette, withAlpha } from '../palette.js';
import { candleRight, FONT_9, onIntraday } from './price-marks.js';

const TAG_ALPHA = 0.9;
const TAG_GAP_PX = 3;
const ZONE_ALPHA = 0.1;
const LABEL_GAP_PX = 2;
const LABEL_BOX_H = 11;
const LABEL_BOX_ALPHA = 0.8;
const MARKER_GAP_PX = 12;

const trackerKind = recordKind('break and retest', createStructureTracker);

// The volume quiet retests are judged on: the chart's volume accessor (an index's is its future's,
// null until it is in).
function volumeOf(input) {
  return structureVolume(!!input.show.vol, input.volumes.volOf, Object.hasOwn(indexProxy, input.sym));
}

// The chart's reading now; lines tested just now go to the shell.
function readingNow(input) {
  const { reading, reports } = input.record(trackerKind).read({
    sym: input.sym, tf: input.tf, tfSec: input.tfSec, bars: input.bars, version: input.versions.bars,
    nowS: input.nowS, volumeOf: volumeOf(input), replaying: !!input.replay,
  });
  if (input.tested) for (const line of reports) input.tested(line);
  return reading;
}

export const breakRetest = {
  name: 'break and retest',
  layer: UNDER,
  active: (input) => onIntraday(input) && !!input.show.bnr,
  key: (input) => [input.versions.geometry, readingNow(input)],
  build(input) {
    const { G, coords, bars } = input;
    const right = candleRight(G);
    const view = structureView(readingNow(input), G.iFrom, G.iTo);
    return {
      right,
      tags: view.tags.map((s) => ({
        x: coords.xOfIdx(s.i), y: coords.y(s.p) + (s.hi ? -TAG_GAP_PX : TAG_GAP_PX), hi: s.hi, text: s.tag,
      })),
      lines: view.lines.map(({ line, label, look, above, markers }) => ({
        label, look, above,
        colour: palette[look.colour],
        x0: Math.max(8, coords.xOfIdx(line.i)),
        y: Math.round(coords.y(line.p)) + 0.5,
        zoneTop: coords.y(line.p + line.zone),
        zoneBottom: coords.y(line.p - line.zone),
        markers: markers.map((m) => ({
          x: coords.xOfIdx(m.k),
          y: above ? coords.y(bars[m.k].l) + MARKER_GAP_PX : coords.y(bars[m.k].h) - MARKER_GAP_PX,
          text: m.text,
        })),
      })),
    };
  },
  draw(pen, view) {
    const ctx = pen.ctx;
    pen.font(FONT_9).align('center').fill(palette.muted).alpha(TAG_ALPHA);
    for (const s of view.tags) {
      pen.baseline(s.hi ? 'bottom' : 'top');
      ctx.fillText(s.text, s.x, s.y);
    }
    for (const L of view.lines) drawLine(pen, L, view.right);
    pen.alpha(1).width(1).dash([]).align('left');
  },
};

function drawLine(pen, L, right) {
  const ctx = pen.ctx;
  const { look, colour } = L;
  if (look.zone) {
    pen.alpha(1).fill(withAlpha(colour, ZONE_ALPHA));
    ctx.fillRect(L.x0, L.zoneTop, right - L.x0, L.zoneBottom - L.zoneTop);
  }
  pen.alpha(1).stroke(withAlpha(colour, look.lineAlpha)).width(look.width).dash(look.dash);
  ctx.beginPath();
  ctx.moveTo(L.x0, L.y);
  ctx.lineTo(right, L.y);
  ctx.stroke();

  // The label above a line at a swing high, below otherwise, on a box of the panel's colour.
  const w = pen.measure(L.label);
  const x = Math.min(Math.max(L.x0 + 16, 8 + 4), right - w - 4);
  const textEdge = L.above ? L.y - LABEL_GAP_PX : L.y + LABEL_GAP_PX;
  pen.fill(withAlpha(palette.panel, LABEL_BOX_ALPHA));
  ctx.fillRect(x - 2, L.above ? textEdge - LABEL_BOX_H : textEdge, w + 4, LABEL_BOX_H);
  pen.fill(colour).alpha(look.textAlpha).align('left').baseline(L.above ? 'bottom' : 'top');
  ctx.fillText(L.label, x, textEdge);

  pen.alpha(1).align('center').baseline(L.above ? 'top' : 'bottom');
  for (const m of L.markers) ctx.fillText(m.text, m.x, m.y);
}
