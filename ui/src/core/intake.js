// Checks of what the back end sends, at the page's door: a bar with a missing or non-finite value,
// a tick without a finite time and a finite positive price (any finite value for the NYSE internals), a fill with an unreadable time or price
// are dropped, and a level that is not a finite number reads as none. One bad record must not pull
// a chart's price scale to 0 or make every frame throw. Each kind of drop is noted in the console
// the first time it happens, with how many went in that reply.

import { isNum } from './format.js';

const LEVEL_KEYS = ['pdh', 'pdl', 'pc', 'onh', 'onl', 'orh', 'orl', 'open', 'hod', 'lod', 'pwh', 'pwl', 'em'];

// Drops so far, by kind; a kind is noted in the console once.
export const intakeDrops = { bars: 0, ticks: 0, fills: 0, levels: 0 };

function note(kind, count, what) {
  if (count === 0) return;
  const first = intakeDrops[kind] === 0;
  intakeDrops[kind] += count;
  if (first) console.warn(`back end sent ${what}: ${count} dropped, and later ones without a note`);
}

// The six fields by name, not through a list of keys: a cached week of minute bars (13,000) is
// checked before the first chart can draw, and a read by a computed key and a callback per field
// made that check several times slower.
const barOk = (bar) => bar !== null && typeof bar === 'object' && isNum(bar.t) && isNum(bar.o) && isNum(bar.h)
  && isNum(bar.l) && isNum(bar.c) && isNum(bar.v);

// A bar list as answered by cached or history; anything but a list is left as it is.
export function cleanBars(list, source = 'bars') {
  if (!Array.isArray(list) || list.every(barOk)) return list;
  const kept = list.filter(barOk);
  note('bars', list.length - kept.length, `${source} bars with a missing or non-finite value`);
  return kept;
}

// The NYSE internals carry a count or a volume difference in their price: zero and below are
// real values there.
const ANY_SIGN_SYMBOLS = new Set(['TICK-NYSE', 'AD-NYSE', 'VOLD-NYSE']);

const priceOk = (tick) => isNum(tick.price) && (tick.price > 0 || ANY_SIGN_SYMBOLS.has(tick.symbol));

// A tick event, or null when it is unusable. A size that is not a finite number counts as 0.
export function cleanTick(tick) {
  if (tick === null || typeof tick !== 'object' || !isNum(tick.t) || !priceOk(tick)) {
    note('ticks', 1, 'ticks without a finite time and a finite positive price');
    return null;
  }
  return isNum(tick.size) ? tick : { ...tick, size: 0 };
}

const fillOk = (fill) => fill !== null && typeof fill === 'object' && isNum(fill.t) && isNum(Number(fill.price));

// The day's fills; anything but a list is left as it is.
export function cleanFills(list) {
  if (!Array.isArray(list) || list.every(fillOk)) return list;
  const kept = list.filter(fillOk);
  note('fills', list.length - kept.length, 'fills with an unreadable time or price');
  return kept;
}

// The Levels record with every level that is not a finite number as null; anything but a record
// is left as it is.
export function cleanLevels(record) {
  if (record === null || typeof record !== 'object' || Array.isArray(record)) return record;
  let bad = 0;
  const out = { ...record };
  for (const key of LEVEL_KEYS) {
    const v = record[key];
    if (v === undefined || v === null || isNum(v)) continue;
    out[key] = null;
    bad++;
  }
  note('levels', bad, 'key levels that are not numbers');
  const source = record.on_source;
  if (source !== undefined && source !== null && typeof source !== 'string') out.on_source = null;
  return out;
}
