// Key-level retest marks under the candles (flag `lvl`): a diamond where price came back to a
// level it had broken, with the level's code and "retest". The overlay takes a source of the marks;
// the chart's own come from the level status of its level engine (levelRetests).

import { retestMarksInView } from '../../analysis/structure-view.js';
import { levelState } from '../indicators.js';
import { recordKind, UNDER } from '../overlay.js';
import { palette } from '../palette.js';
import { createMemo, FONT_9, onIntraday, remember, sameRecords } from './price-marks.js';

const DIAMOND_PX = 4;
const OUTLINE_W = 1.2;
const LABEL_DX = 7;
const LABEL_DY = 9;

const sameMarks = sameRecords(['k', 'code', 'v', 'up']);
const memoKind = recordKind('level retests', createMemo);

// source: {marks(input) -> the level status's marks [{k, code, v, up}], or null without a status}
export function levelRetestsOverlay(source) {
  // The marks in view; the same list while they stay the same, whatever the status hands out.
  const marksNow = (input) => {
    const { G } = input;
    const marks = source.marks(input) ?? [];
    return remember(input.record(memoKind), [marks, G.iFrom, G.iTo], () => retestMarksInView(marks, G.iFrom, G.iTo), sameMarks);
  };
  return {
    name: 'level retests',
    layer: UNDER,
    active: (input) => onIntraday(input) && !!input.show.lvl,
    key: (input) => [input.versions.geometry, marksNow(input)],
    build(input) {
      const { coords } = input;
      return {
        marks: marksNow(input).map((m) => ({
          x: coords.xOfIdx(m.k), y: coords.y(m.v), up: m.up, text: m.text,
        })),
      };
    },
    draw(pen, view) {
      const ctx = pen.ctx;
      pen.alpha(1).dash([]).width(OUTLINE_W).font(FONT_9).align('left').baseline('middle');
      for (const m of view.marks) {
        ctx.beginPath();
        ctx.moveTo(m.x, m.y - DIAMOND_PX);
        ctx.lineTo(m.x + DIAMOND_PX, m.y);
        ctx.lineTo(m.x, m.y + DIAMOND_PX);
        ctx.lineTo(m.x - DIAMOND_PX, m.y);
        ctx.closePath();
        pen.fill(palette.bg).stroke(palette.text);
        ctx.fill();
        ctx.stroke();
        pen.fill(palette.soft);
        ctx.fillText(m.text, m.x + LABEL_DX, m.up ? m.y + LABEL_DY : m.y - LABEL_DY);
      }
      pen.width(1);
    },
  };
}

export const levelRetests = levelRetestsOverlay({ marks: (input) => levelState(input).status.marks });
