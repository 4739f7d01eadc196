// Supply and demand zones under the candles (flag `sd`): bands from the base before a strong move
// on the symbol's hour bars to the right edge, the two nearest demand zones below the price and the
// two nearest supply zones above it. During bar replay only the hour bars that had ended by the
// replay's time take part. Built again only when the zones drawn change.

import { createZoneEngine, hourBarsUsed, zoneLabel } from '../../analysis/supply-demand-zones.js';
import { recordKind, UNDER } from '../overlay.js';
import { palette, withAlpha } from '../palette.js';
import { candleRight, createMemo, FONT_9, onIntraday, outlineBox, remember, sameRecords } from './price-marks.js';

const FILL_ALPHA = 0.13;
const TESTED_FILL_ALPHA = 0.06;
const OUTLINE_ALPHA = 0.5;
const LABEL_ALPHA = 0.9;
const TESTED_LABEL_ALPHA = 0.55;
const LABEL_MIN_PX = 10;

const zoneKind = recordKind('supply and demand', () => ({ engine: createZoneEngine(), memo: createMemo() }));

const sameZones = sameRecords(['t', 'top', 'bot', 'demand', 'tested']);

// The zones drawn now.
function zonesNow(input) {
  const { engine, memo } = input.record(zoneKind);
  const { bars, n, hourBars, replay, tfSec } = input;
  const newest = bars[n - 1];
  const count = hourBarsUsed(hourBars, replay ? newest.t + tfSec : null);
  // Hour bars are replaced as a whole list when they are fetched again: the list is their version.
  return remember(memo, [hourBars, count, newest.c], () => engine.read(hourBars, 0, count, newest.c), sameZones);
}

export const supplyDemandZones = {
  name: 'supply and demand',
  layer: UNDER,
  active: (input) => onIntraday(input) && !!input.show.sd,
  key: (input) => [input.versions.geometry, zonesNow(input)],
  build(input) {
    const { G, coords } = input;
    const right = candleRight(G);
    const bands = [];
    for (const z of zonesNow(input)) {
      const left = Math.max(8, coords.xOfIdx(coords.idxOfT(z.t)) - G.slotW / 2);
      if (left >= right) continue;
      const top = coords.y(z.top);
      bands.push({
        left, top, width: right - left, height: coords.y(z.bot) - top, tested: z.tested,
        colour: z.demand ? palette.em : palette.vwap, text: zoneLabel(z),
      });
    }
    return { bands };
  },
  draw(pen, view) {
    const ctx = pen.ctx;
    pen.alpha(1).width(1).dash([]).font(FONT_9).align('left').baseline('top');
    for (const b of view.bands) {
      pen.fill(withAlpha(b.colour, b.tested ? TESTED_FILL_ALPHA : FILL_ALPHA));
      ctx.fillRect(b.left, b.top, b.width, b.height);
      if (!b.tested) {
        pen.stroke(withAlpha(b.colour, OUTLINE_ALPHA));
        outlineBox(ctx, b.left, b.top, b.width, b.height);
      }
      if (b.height > LABEL_MIN_PX) {
        pen.fill(withAlpha(b.colour, b.tested ? TESTED_LABEL_ALPHA : LABEL_ALPHA));
        ctx.fillText(b.text, b.left + 3, b.top + 2);
      }
    }
  },
};
