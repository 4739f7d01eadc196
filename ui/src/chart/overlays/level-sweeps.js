// Grabs and sweeps of today's key levels under the candles (flag `sweep`): a triangle pointing at
// the wick, filled for a grab and hollow for a sweep, with its label; marks at one bar and side
// stack away from the wick. Built again only when the marks in view change.

import { createSweepEngine, stackSweeps, sweepLabel } from '../../analysis/level-sweeps.js';
import { recordKind, UNDER } from '../overlay.js';
import { palette } from '../palette.js';
import { createMemo, FONT_9, onIntraday, remember, sameRecords } from './price-marks.js';

// The first mark's centre sits this far from the extreme, and each stacked one this much further.
const FIRST_PX = 7;
const STACK_PX = 12;
const SWEEP_LINE_W = 1.3;

const sweepKind = recordKind('level sweeps', () => ({ engine: createSweepEngine(), memo: createMemo() }));

const sameMarks = sameRecords(['k', 'code', 'kind', 'ext', 'n']);

// The marks in view, each with its place in the stack at its bar.
function marksNow(input) {
  const { engine, memo } = input.record(sweepKind);
  const { bars, versions, levels, G } = input;
  return remember(memo, [bars, versions.bars, versions.newest, levels, G.iFrom, G.iTo],
    () => stackSweeps(engine.read(bars, versions.bars, levels), G.iFrom, G.iTo), sameMarks);
}

export const levelSweeps = {
  name: 'sweeps',
  layer: UNDER,
  active: (input) => onIntraday(input) && !!input.show.sweep,
  key: (input) => [input.versions.geometry, marksNow(input)],
  build(input) {
    const { coords } = input;
    return {
      marks: marksNow(input).map((m) => {
        const away = FIRST_PX + m.n * STACK_PX;
        return { x: coords.xOfIdx(m.k), y: coords.y(m.ext) + (m.high ? -away : away), high: m.high, grab: m.kind === 'grab', text: sweepLabel(m) };
      }),
    };
  },
  draw(pen, view) {
    const ctx = pen.ctx;
    pen.alpha(1).dash([]).font(FONT_9).align('center');
    for (const m of view.marks) {
      // Pointing down at a high's wick, up at a low's.
      const tip = m.high ? 4 : -4;
      ctx.beginPath();
      ctx.moveTo(m.x, m.y + tip);
      ctx.lineTo(m.x - 4, m.y - tip * 0.75);
      ctx.lineTo(m.x + 4, m.y - tip * 0.75);
      ctx.closePath();
      if (m.grab) {
        pen.fill(palette.pd);
        ctx.fill();
      } else {
        pen.fill(palette.bg).stroke(palette.pd).width(SWEEP_LINE_W);
        ctx.fill();
        ctx.stroke();
      }
      pen.fill(palette.pd).baseline(m.high ? 'bottom' : 'top');
      ctx.fillText(m.text, m.x, m.high ? m.y - 4 : m.y + 4);
    }
    pen.width(1).align('left');
  },
};
