// The side panel's values for the active chart: the key levels as texts, the round-number step,
// the levels note and the drawing count. Pure.

import { MISSING, fixed, isNum } from '../core/format.js';

// Two decimals; in short form a number from 1,000 up has none.
export function levelText(value, short = false) {
  if (!isNum(value)) return MISSING;
  return fixed(value, short && Math.abs(value) >= 1000 ? 0 : 2);
}

const pair = (hi, lo) => `${levelText(hi, true)}/${levelText(lo, true)}`;

// "±" and the expected move: two decimals below 10, one from 10 up.
export function emText(em) {
  if (!isNum(em)) return MISSING;
  return `\u00b1${fixed(em, Math.abs(em) < 10 ? 2 : 1)}`;
}

// The round-number step the panel names: the first step that puts the price under 400 steps.
const ROUND_STEPS = [1, 5, 10, 25, 50, 100];
const ROUND_MAX_STEPS = 400;

export function roundNumberStep(close) {
  return ROUND_STEPS.find((step) => close / step < ROUND_MAX_STEPS) ?? ROUND_STEPS[ROUND_STEPS.length - 1];
}

// The key levels card's values, in card order: [{id, text, na}], na (grey) when the text holds
// "—". levels: the `Levels` record or null; range: today's regular-session {hod, lod} from the
// chart's own bars, either missing; close: the newest bar's close.
export function levelRows(levels, range, close) {
  const l = levels ?? {};
  const hod = isNum(range?.hod) ? range.hod : l.hod;
  const lod = isNum(range?.lod) ? range.lod : l.lod;
  const rows = [
    ['kvPDH', levelText(l.pdh)],
    ['kvPDL', levelText(l.pdl)],
    ['kvPC', levelText(l.pc)],
    ['kvON', pair(l.onh, l.onl)],
    ['kvOR', pair(l.orh, l.orl)],
    ['kvEM', emText(l.em)],
    ['kvOP', levelText(l.open)],
    ['kvHL', pair(hod, lod)],
    ['kvPW', pair(l.pwh, l.pwl)],
    ['kvRN', isNum(close) ? `every ${roundNumberStep(close)}` : MISSING],
  ];
  return rows.map(([id, text]) => ({ id, text, na: text.includes(MISSING) }));
}

// The note under the levels. source: the levels' `on_source`.
export function levelsNote(source, symbol) {
  if (typeof source === 'string' && source !== '') {
    return `Overnight high/low comes from ${source}, shifted onto ${symbol}. Levels refresh every minute.`;
  }
  return 'Worked out from IBKR price history for the selected chart. Levels refresh every minute.';
}

export const drawCountText = (count, symbol) => `${count} on ${symbol}`;
