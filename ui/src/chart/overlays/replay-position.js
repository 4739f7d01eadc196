// The open practice position of bar replay: a dashed line at its entry price across the plot and
// a label at the left, in the colour of its side.

import { barsKey, OVER } from '../overlay.js';
import { FONT_10, REPLAY_LABEL_TEXT, palette } from '../palette.js';
import { NO_DASH } from '../pen.js';

const DASH = Object.freeze([5, 4]);

export const replayPosition = {
  name: 'replay position',
  layer: OVER,
  active: (input) => !!input.replay?.pos,
  key: (input) => [...barsKey(input), input.replay.pos, input.replay.pos.entry, input.replay.pos.side],
  build(input) {
    const { entry, side } = input.replay.pos;
    return {
      y: input.coords.y(entry),
      cw: input.G.cw,
      colour: side > 0 ? palette.up : palette.down,
      text: `${side > 0 ? 'Long ' : 'Short '}${entry.toFixed(2)}`,
    };
  },
  draw(pen, view) {
    const ctx = pen.ctx;
    const y = Math.round(view.y) + 0.5;
    pen.alpha(1).stroke(view.colour).width(1).dash(DASH);
    ctx.beginPath();
    ctx.moveTo(8, y);
    ctx.lineTo(8 + view.cw, y);
    ctx.stroke();
    pen.dash(NO_DASH).font(FONT_10);
    const w = pen.measure(view.text) + 10;
    pen.fill(view.colour);
    ctx.fillRect(14, view.y - 8, w, 16);
    pen.fill(REPLAY_LABEL_TEXT).align('left').baseline('middle');
    ctx.fillText(view.text, 19, view.y);
  },
};
