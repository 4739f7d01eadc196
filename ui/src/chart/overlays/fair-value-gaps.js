// Fair value gaps under the candles (flag `fvg`): the newest open gaps bold, with an outline and
// "FVG", running to the right edge; filled gaps faded, up to the centre of the filling candle. The
// chart's gap engine answers from the newest bar on top of what it folded before, and the view is
// built again only when what it answers changes, so most ticks repaint nothing here.

import { createGapEngine } from '../../analysis/fair-value-gaps.js';
import { recordKind, UNDER } from '../overlay.js';
import { palette, withAlpha } from '../palette.js';
import { candleRight, createMemo, FONT_9, onIntraday, outlineBox, remember, sameRecords } from './price-marks.js';

const OPEN_ALPHA = 0.16;
const FILLED_ALPHA = 0.06;
const OUTLINE_ALPHA = 0.45;
const LABEL_ALPHA = 0.8;
// A box must be taller than this for its label.
const LABEL_MIN_PX = 10;

const gapKind = recordKind('fair value gaps', () => ({ engine: createGapEngine(), memo: createMemo() }));

const sameGaps = sameRecords(['i', 'top', 'bot', 'up', 'end']);

// The gaps drawn now.
function gapsNow(input) {
  const { engine, memo } = input.record(gapKind);
  const { bars, versions, G } = input;
  return remember(memo, [bars, versions.bars, versions.newest, G.iFrom, G.iTo],
    () => engine.read(bars, versions.bars, G.iFrom, G.iTo), sameGaps);
}

export const fairValueGaps = {
  name: 'fair value gaps',
  layer: UNDER,
  active: (input) => onIntraday(input) && !!input.show.fvg,
  key: (input) => [input.versions.geometry, gapsNow(input)],
  build(input) {
    const { G, coords } = input;
    const half = G.slotW / 2;
    const right = candleRight(G);
    return {
      boxes: gapsNow(input).map((g) => {
        const open = g.end === undefined;
        const top = coords.y(g.top);
        const left = coords.xOfIdx(g.i) - half;
        return {
          open, left, top,
          width: (open ? right : coords.xOfIdx(g.end)) - left,
          height: coords.y(g.bot) - top,
          colour: g.up ? palette.up : palette.down,
        };
      }),
    };
  },
  draw(pen, view) {
    const ctx = pen.ctx;
    pen.alpha(1).width(1).dash([]).font(FONT_9).align('left').baseline('top');
    for (const b of view.boxes) {
      pen.fill(withAlpha(b.colour, b.open ? OPEN_ALPHA : FILLED_ALPHA));
      ctx.fillRect(b.left, b.top, b.width, b.height);
      if (!b.open) continue;
      pen.stroke(withAlpha(b.colour, OUTLINE_ALPHA));
      outlineBox(ctx, b.left, b.top, b.width, b.height);
      if (b.height > LABEL_MIN_PX) {
        pen.fill(withAlpha(b.colour, LABEL_ALPHA));
        ctx.fillText('FVG', b.left + 3, b.top + 1);
      }
    }
  },
};
