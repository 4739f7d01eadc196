// The key-level lines of an intraday chart, the expected-move band and how much of the expected
// move the day has used, from the chart's `Levels` record and today's range of its own bars.

// Colours by style-sheet token; the chart hands in its palette, whose keys are the same.
export const LEVEL_COLOURS = Object.freeze({
  pw: '#f0abfc',
  pd: '#fdba74',
  on: '#5eead4',
  orb: '#7dd3fc',
  soft: '#c9cfd8',
  muted: '#9aa3af',
  em: '#93b8ff',
});

const SOLID = Object.freeze([]);
const CLOSE_DASH = Object.freeze([5, 4]);
const RANGE_DASH = Object.freeze([3, 3]);
const OPEN_DASH = Object.freeze([4, 4]);
const DAY_DASH = Object.freeze([2, 3]);

const present = (v) => Number.isFinite(v);
const field = (key) => (lv) => lv[key];
const openPlusEm = (lv) => (present(lv.em) && present(lv.open) ? lv.open + lv.em : NaN);
const openMinusEm = (lv) => (present(lv.em) && present(lv.open) ? lv.open - lv.em : NaN);

// code, value (of the record and today's range), show flag, colour token, dash; in drawing order.
const CODE = 0;
const VALUE = 1;
const FLAG = 2;
const TOKEN = 3;
const DASH = 4;
const LINES = [
  ['PWH', field('pwh'), 'pw', 'pw', SOLID],
  ['PWL', field('pwl'), 'pw', 'pw', SOLID],
  ['PDH', field('pdh'), 'pd', 'pd', SOLID],
  ['PDL', field('pdl'), 'pdl', 'pd', SOLID],
  ['PC', field('pc'), 'pc', 'pd', CLOSE_DASH],
  ['ONH', field('onh'), 'on', 'on', SOLID],
  ['ONL', field('onl'), 'on', 'on', SOLID],
  ['ORH', field('orh'), 'orb', 'orb', RANGE_DASH],
  ['ORL', field('orl'), 'orb', 'orb', RANGE_DASH],
  ['OPEN', field('open'), 'op', 'soft', OPEN_DASH],
  ['HOD', (lv, range) => (present(range.hod) ? range.hod : lv.hod), 'hl', 'muted', DAY_DASH],
  ['LOD', (lv, range) => (present(range.lod) ? range.lod : lv.lod), 'hl', 'muted', DAY_DASH],
  ['EM+', openPlusEm, 'em', 'em', SOLID],
  ['EM\u2212', openMinusEm, 'em', 'em', SOLID],
];

// The level line entries {v, col, dash, code} in drawing order: each line whose show flag is on
// and whose value is a finite number. None on daily and weekly charts and in clean view.
//   levels: the Levels record ({} or null before the first answer); range: today's range {hod, lod}
//   previous: the entries of an earlier call, answered again (the same list) when these are equal,
//   so that a chart asking every frame makes no new list while its lines stay where they are; the
//   check reads the table by index (a destructured row walks an iterator, an object per step)
export function levelLines({ levels, range = {}, show, intraday, clean }, colours = LEVEL_COLOURS, previous = null) {
  if (!intraday || clean || !levels) return previous?.length === 0 ? previous : [];
  let same = previous !== null;
  let count = 0;
  for (let k = 0; k < LINES.length && same; k++) {
    const line = LINES[k];
    if (!show[line[FLAG]]) continue;
    const v = line[VALUE](levels, range);
    if (!present(v)) continue;
    const p = previous[count++];
    same = p !== undefined && p.v === v && p.col === colours[line[TOKEN]] && p.dash === line[DASH] && p.code === line[CODE];
  }
  if (same && count === previous.length) return previous;
  const out = [];
  for (const [code, valueOf, flag, token, dash] of LINES) {
    if (!show[flag]) continue;
    const v = valueOf(levels, range);
    if (present(v)) out.push({ v, col: colours[token], dash, code });
  }
  return out;
}

// The prices between which the expected-move band is shaded, {hi, lo}, or null when it is not shown.
export function emBand({ levels, show, intraday, clean }) {
  if (!intraday || clean || !show.em || !levels || !present(levels.em) || !present(levels.open)) return null;
  return { hi: levels.open + levels.em, lo: levels.open - levels.em };
}

// How much of the expected move the day has used, {pct (whole percent), up (the move above the open
// is the larger one)}, or null. Only today's range from the chart's own bars counts here.
export function emUsed({ levels, range = {}, intraday }) {
  if (!intraday || !levels) return null;
  const { em, open } = levels;
  if (!present(em) || em === 0 || !present(open) || !present(range.hod) || !present(range.lod)) return null;
  const up = (range.hod - open) / em;
  const down = (open - range.lod) / em;
  return { pct: Math.round(Math.max(up, down) * 100), up: up >= down };
}
