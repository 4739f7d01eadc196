// The layout kinds and what they mean for the grid. Pure: node tests it.

export const SHARE_MIN = 0.2;
export const SHARE_MAX = 0.8;

// "1" shows one chart, "2" and "2v" two, "4" and anything else four.
export function chartCount(kind) {
  if (kind === '1') return 1;
  if (kind === '2' || kind === '2v') return 2;
  return 4;
}

export const hasColumnSplit = (kind) => kind === '2' || kind === '4';
export const hasRowSplit = (kind) => kind === '2v' || kind === '4';

export function clampShare(share) {
  return Math.min(SHARE_MAX, Math.max(SHARE_MIN, share));
}

// The share of a pointer position along a span that starts at `start` and is `size` long.
export function shareAt(pos, start, size) {
  return clampShare(size > 0 ? (pos - start) / size : 0.5);
}

// A chart box is at least 220 px high (style.css), and a row track below that would leave the box
// running over the next row's chart, the row splitter inside that chart. A row keeps the box's
// height while the grid has room for two such rows; in a lower grid both rows take half. The
// shares are given as flex factors out of 100: a track held at its least leaves all the rest to
// the other only when that one's factor is 1 or more.
const ROW_MIN = 'min(220px, calc(50% - 4px))';

// The grid element's own track templates; empty lets its classes decide.
export function gridTracks({ kind, max, col, row }) {
  const columns = `minmax(0, ${col}fr) minmax(0, ${1 - col}fr)`;
  const rows = `minmax(${ROW_MIN}, ${100 * row}fr) minmax(${ROW_MIN}, ${100 - 100 * row}fr)`;
  return {
    columns: !max && hasColumnSplit(kind) ? columns : '',
    rows: !max && hasRowSplit(kind) ? rows : '',
  };
}

// Per slot: whether its box is shown and whether it is awake. A maximized chart hides the others
// but keeps the layout's charts awake.
export function slotPlan({ kind, maxSlot }, slots) {
  const count = chartCount(kind);
  const plan = [];
  for (let slot = 0; slot < slots; slot++) {
    plan.push({ shown: maxSlot != null ? slot === maxSlot : slot < count, awake: slot < count });
  }
  return plan;
}
