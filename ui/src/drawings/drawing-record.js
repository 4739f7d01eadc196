// The `Drawing` record {id, type, color, pts, dash, ext, text}: the check every stored record passes
// on its way in, the form it is stored in, id allocation, and the style edits that keep its rules
// (no `dash` means solid; `ext` only on the extendable types and only while a side is on).
//
// Stored drawings are outside input (older versions, other windows, hand edits). A record that fails
// its check is dropped alone; the rest of its list stays.

import { isRecord } from '../core/pref-keys.js';
import { drawColors, DRAWING_TYPES, isExtendable, toolOf } from './tools.js';

// A note longer than this is cut when it is made and refused when it is read.
export const MAX_NOTE_CHARS = 500;

const isFiniteNumber = (v) => typeof v === 'number' && Number.isFinite(v);
// Whole, positive, and with room for one more: a new id is one above the largest stored one.
const isId = (v) => Number.isSafeInteger(v) && v > 0 && v < Number.MAX_SAFE_INTEGER;

const point = (v) => (isRecord(v) && isFiniteNumber(v.t) && isFiniteNumber(v.p) ? { t: v.t, p: v.p } : undefined);

// A note as typed: trimmed and cut to the cap; null when nothing is left.
export function cleanNoteText(raw) {
  if (typeof raw !== 'string') return null;
  const text = raw.trim();
  if (!text) return null;
  return text.length > MAX_NOTE_CHARS ? text.slice(0, MAX_NOTE_CHARS).trimEnd() : text;
}

function storedNote(v) {
  if (typeof v !== 'string') return undefined;
  const text = v.trim();
  return text && text.length <= MAX_NOTE_CHARS ? text : undefined;
}

const knownColor = (v) => (typeof v === 'string' ? drawColors.find((c) => c === v.toLowerCase()) : undefined);

// One stored record, cleaned: only the known fields, in their order; undefined when it fails.
export function cleanDrawing(v) {
  if (!isRecord(v) || !isId(v.id) || !DRAWING_TYPES.includes(v.type)) return undefined;
  const color = knownColor(v.color);
  if (!color || !Array.isArray(v.pts) || v.pts.length !== toolOf(v.type).points) return undefined;
  const pts = v.pts.map(point);
  if (pts.includes(undefined)) return undefined;
  const d = { id: v.id, type: v.type, color, pts };
  if (v.dash === 'dash' || v.dash === 'dot') d.dash = v.dash;
  if (isExtendable(v.type) && isRecord(v.ext) && (v.ext.l === true || v.ext.r === true)) {
    d.ext = { l: v.ext.l === true, r: v.ext.r === true };
  }
  if (v.type === 'text') {
    const text = storedNote(v.text);
    if (text === undefined) return undefined;
    d.text = text;
  }
  return d;
}

// A symbol's stored list (the parsed JSON value, or undefined when nothing is stored) as records.
export function readDrawings(stored) {
  if (!Array.isArray(stored)) return [];
  const out = [];
  for (const v of stored) {
    const d = cleanDrawing(v);
    if (d) out.push(d);
  }
  return out;
}

// The list as it is stored: the record's own fields only, never what a frame or the magnet left on
// it in memory (`_w`, `snapped`).
export function storedDrawings(list) {
  return list.map((d) => {
    const s = { id: d.id, type: d.type, color: d.color, pts: d.pts.map((p) => ({ t: p.t, p: p.p })) };
    if (d.dash) s.dash = d.dash;
    if (d.ext) s.ext = { l: !!d.ext.l, r: !!d.ext.r };
    if (d.type === 'text') s.text = d.text;
    return s;
  });
}

// The id of a drawing being finished, and the window's next id. Each window counts from its own
// start time, so a window started a little later would hand out ids another window already gave;
// the new id is therefore also larger than every id in the list it joins.
export function allocateId(nextId, list) {
  let id = isId(nextId) ? nextId : 1;
  for (const d of list) if (isId(d.id) && d.id >= id) id = d.id + 1;
  return { id, nextId: id + 1 };
}

// ---- style edits of the selected drawing ----

export function setDash(d, key) {
  if (key === 'dash' || key === 'dot') d.dash = key;
  else delete d.dash;
}

// Flips one side ("l" or "r"); `ext` goes away when neither side is left.
export function toggleExt(d, side) {
  if (!isExtendable(d.type) || (side !== 'l' && side !== 'r')) return;
  const ext = { l: !!d.ext?.l, r: !!d.ext?.r };
  ext[side] = !ext[side];
  if (ext.l || ext.r) d.ext = ext;
  else delete d.ext;
}

// What the selection bar was built for: id, colour, dash ("solid" when none), "L" and "R" for the
// extended sides, joined without separators.
export function selbarKey(d) {
  return `${d.id}${d.color}${d.dash ?? 'solid'}${d.ext?.l ? 'L' : ''}${d.ext?.r ? 'R' : ''}`;
}
