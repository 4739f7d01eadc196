// Volume at price: bars' volumes spread over equal price rows (numbered from the lowest price up),
// the point of control (POC) and the value area, and the fixed-range profile of a "vp" drawing.
// Volumes come through an accessor bar → volume (an index borrows its future's).

import { price, volume } from '../core/format.js';

export const VALUE_AREA_SHARE = 0.7;
export const FIXED_ROWS = 24;

// Rows {low, rowH, rows, parts}: parts one Float64Array of row volumes per direction class.
export function emptyGrid(low, high, rows, classes) {
  const rowH = high > low ? (high - low) / rows : 1;
  return { low, high, rows, rowH, parts: Array.from({ length: classes }, () => new Float64Array(rows)) };
}

// Spreads a bar's volume v evenly over the rows from its low to its high into class `cls`; a bar
// without volume adds nothing.
export function spreadBar(grid, bar, v, cls) {
  if (!(v > 0)) return;
  const top = grid.rows - 1;
  const from = Math.max(0, Math.floor((bar.l - grid.low) / grid.rowH));
  const to = Math.min(top, Math.floor((bar.h - grid.low) / grid.rowH));
  const share = v / (to - from + 1);
  const part = grid.parts[cls];
  for (let r = from; r <= to; r++) part[r] += share;
}

// {total, sum, poc, vaLo, vaHi} of a grid: the POC is the lowest row of the largest volume; the
// value area grows from it one row at a time toward the larger neighbour (the upper one on a tie,
// a side without rows counting as −1) until it holds VALUE_AREA_SHARE of the volume. `total` may be
// a list of the grid's row count to fill instead of a new one.
export function pocAndValueArea(grid, total = new Float64Array(grid.rows)) {
  const { parts } = grid;
  let sum = 0;
  let poc = 0;
  for (let r = 0; r < grid.rows; r++) {
    total[r] = 0;
    for (let k = 0; k < parts.length; k++) total[r] += parts[k][r];
    sum += total[r];
    if (total[r] > total[poc]) poc = r;
  }
  let vaLo = poc;
  let vaHi = poc;
  let inside = total[poc];
  while (inside < VALUE_AREA_SHARE * sum && (vaLo > 0 || vaHi < grid.rows - 1)) {
    const above = vaHi < grid.rows - 1 ? total[vaHi + 1] : -1;
    const below = vaLo > 0 ? total[vaLo - 1] : -1;
    if (above >= below) inside += total[++vaHi];
    else inside += total[--vaLo];
  }
  return { total, sum, poc, vaLo, vaHi };
}

// Lowest low and highest high of bars[from..to].
function rangeOf(bars, from, to) {
  let low = Infinity;
  let high = -Infinity;
  for (let i = from; i <= to; i++) {
    if (bars[i].l < low) low = bars[i].l;
    if (bars[i].h > high) high = bars[i].h;
  }
  return { low, high };
}

// Index of the first bar starting at or after t, or with `after` true, after t.
function firstFrom(bars, t, after = false) {
  let lo = 0;
  let hi = bars.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (bars[mid].t < t || (after && bars[mid].t === t)) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// The profile of a "vp" drawing between two times (either order): the bars starting from the
// earlier time up to the later, 24 rows over their range, up (close ≥ open) and down parts.
// Null under two bars. With volOf null nothing is spread (sum 0: the box says the volume is
// loading). Prices: POC the middle of its row, VAH the top of the value area, VAL its bottom; the
// drawing's points take the range's high (earlier point) and low (later point).
export function fixedRangeProfile(bars, t1, t2, volOf) {
  const from = firstFrom(bars, Math.min(t1, t2));
  const to = firstFrom(bars, Math.max(t1, t2), true) - 1;
  if (to - from + 1 < 2) return null;
  const { low, high } = rangeOf(bars, from, to);
  const grid = emptyGrid(low, high, FIXED_ROWS, 2);
  if (volOf) for (let i = from; i <= to; i++) spreadBar(grid, bars[i], volOf(bars[i]), bars[i].c >= bars[i].o ? 0 : 1);
  const area = pocAndValueArea(grid);
  const priceAt = (row) => grid.low + row * grid.rowH;
  return {
    from, to, ...grid, up: grid.parts[0], down: grid.parts[1], ...area,
    pocPrice: priceAt(area.poc + 0.5), vahPrice: priceAt(area.vaHi + 1), valPrice: priceAt(area.vaLo),
  };
}

const pct = (part, whole) => Math.round((part / whole) * 100);

// The share text beside the session POC: up-percent "/" down-percent of the row's volume.
export function pocShareText(up, down, total) {
  return `${pct(up, total)}/${pct(down, total)}`;
}

// The session profile's hover text for a row: its middle price, then buy and sell volume with
// their shares of the row, and the row's total.
export function profileRowTip(midPrice, up, down, total) {
  return `${price(midPrice)}  Buy ${volume(up)} (${pct(up, total)}%) \u00b7 Sell ${volume(down)} (${pct(down, total)}%) \u00b7 of ${volume(total)}`;
}
