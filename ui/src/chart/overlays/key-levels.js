// Key-level drawings under the candles: the round-number lines, the expected-move band around the
// open, and the key-level lines with their axis tags. The level lines take a source of entries
// {v, col, dash, code} and of the broken codes; the chart's own come from its Levels record, today's
// range and the level status of its level engine (keyLevels). Their prices widen the automatic price
// range (lines()).

import { emBand as emBandOf, levelLines } from '../../analysis/level-lines.js';
import { gridPrices, roundStep } from '../geometry.js';
import { strokeAcross } from '../grid.js';
import { levelState } from '../indicators.js';
import { barsKey, recordKind, UNDER } from '../overlay.js';
import { EM_BAND, palette, withAlpha } from '../palette.js';
import { NO_DASH } from '../pen.js';

const ROUND_DASH = Object.freeze([1, 3]);
const LEVEL_ALPHA = 0.5;
const BROKEN_LEVEL_ALPHA = 0.2;

const guides = (input) => input.intraday && !input.clean;

// The row of a price: a 1-px line at round(y) + 0.5.
const row = (input, price) => Math.round(input.coords.y(price)) + 0.5;

export const roundNumbers = {
  name: 'round numbers',
  layer: UNDER,
  active: (input) => guides(input) && !!input.show.rn,
  key: barsKey,
  build(input) {
    const { lo, hi, cw, ch } = input.G;
    const rows = gridPrices(lo, hi, roundStep(lo, hi, ch)).map((p) => ({ y: row(input, p), colour: palette.lineStrong, dash: ROUND_DASH }));
    return { rows, cw };
  },
  draw: (pen, view) => strokeAcross(pen, view.rows, view.cw),
};

export const emBand = {
  name: 'expected move',
  layer: UNDER,
  active: (input) => emBandOf(input) !== null,
  key: (input) => [...barsKey(input), input.levels.em, input.levels.open],
  build(input) {
    const { hi, lo } = emBandOf(input);
    const top = input.coords.y(hi);
    return { top, height: input.coords.y(lo) - top, cw: input.G.cw };
  },
  draw(pen, view) {
    pen.alpha(1).fill(EM_BAND);
    pen.ctx.fillRect(8, view.top, view.cw, view.height);
  },
};

const sameDash = (a, b) => a === b || (!!a && !!b && a.length === b.length && a.every((d, k) => d === b[k]));

function sameLines(a, b) {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let k = 0; k < a.length; k++) {
    const x = a[k];
    const y = b[k];
    if (!Object.is(x.v, y.v) || x.col !== y.col || x.code !== y.code || !sameDash(x.dash ?? NO_DASH, y.dash ?? NO_DASH)) return false;
  }
  return true;
}

// source: {lines(input, previous) -> entries in drawing order (may answer `previous`, the entries it
// gave last, when they are the same), broken(input) -> Set of codes or null}
export function levelLinesOverlay(source) {
  // The source's entries, asked once per frame (for the price range, the key and the view), and
  // the last frame's list again while they are equal: the list is the key of the lines.
  const linesKind = recordKind('level lines', () => ({ input: null, lines: null }));
  const linesOf = (input) => {
    const memo = input.record(linesKind);
    if (memo.input !== input) {
      const lines = source.lines(input, memo.lines);
      if (memo.lines === null || !sameLines(memo.lines, lines)) memo.lines = lines;
      memo.input = input;
    }
    return memo.lines;
  };
  return {
    name: 'key levels',
    layer: UNDER,
    lines: linesOf,
    key: (input) => {
      const broken = source.broken(input);
      return [input.versions.geometry, input.versions.bars, linesOf(input), ...(broken ?? [])];
    },
    build(input) {
      const lines = linesOf(input);
      const broken = source.broken(input);
      const { lo, hi, cw } = input.G;
      const shown = lines.filter((l) => l.v >= lo && l.v <= hi);
      return {
        cw,
        rows: shown.map((l) => ({
          y: row(input, l.v),
          colour: withAlpha(l.col, broken?.has(l.code) ? BROKEN_LEVEL_ALPHA : LEVEL_ALPHA),
          dash: l.dash ?? NO_DASH,
        })),
        tags: lines.map((l) => ({ v: l.v, col: l.col, code: l.code, faded: !!broken?.has(l.code) })),
      };
    },
    draw: (pen, view) => strokeAcross(pen, view.rows, view.cw),
    tags: (view) => view.tags,
  };
}

// The chart's key levels: HOD and LOD follow today's range of its own bars; with retests on (`lvl`)
// the levels price has broken are dimmed.
export const keyLevels = levelLinesOverlay({
  lines: (input, previous) => levelLines({
    levels: input.levels, range: levelState(input).range, show: input.show, intraday: input.intraday, clean: input.clean,
  }, palette, previous),
  broken: (input) => (input.show.lvl && input.intraday && !input.clean ? levelState(input).status.broken : null),
});
