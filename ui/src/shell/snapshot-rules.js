// Snapshots' computations: the New York time stamp and the dated file name, the footer's texts,
// the picture's size, the dragged area and which charts it takes, and the note after delivery.
// Pure: the clock, rectangles and results come in as arguments.

import { pad2 } from '../core/ny-time.js';
import { nyStamp } from './ny-stamp.js';

export const FOOTER_PX = 26;
// A dragged box narrower or lower than this takes nothing.
export const MIN_AREA_PX = 8;

// {label "Tue 6/3 09:05 ET", file "2025-06-03-0905"} for t (Unix ms), in New York time.
export function snapshotTime(tMs) {
  const n = nyStamp(tMs);
  return {
    label: `${n.weekday} ${n.mo}/${n.d} ${n.hh}:${n.mm} ET`,
    file: `${n.y}-${pad2(n.mo)}-${pad2(n.d)}-${n.hh}${n.mm}`,
  };
}

// "SPX-5m-2025-06-03-0905.png": the symbol and the timeframe's label keep only letters and digits.
export function snapshotFileName(symbol, tfText, fileTime) {
  const keep = (s) => String(s).replace(/[^A-Za-z0-9]/g, '');
  return `${keep(symbol)}-${keep(tfText)}-${fileTime}.png`;
}

// The footer's three texts: the symbol (bold), the rest after it, and the mark at the right (null
// when the mark is off).
export function footerTexts(symbol, tfText, timeLabel, markOn, site) {
  return {
    symbol,
    rest: ` \u00b7 ${tfText} \u00b7 ${timeLabel}`,
    mark: markOn ? `Pemola Chart \u00b7 ${site}` : null,
  };
}

// The picture's device pixels for an area in CSS px; a missing or odd ratio counts as 1.
export function pictureSize(area, dpr) {
  const ratio = Number.isFinite(dpr) && dpr > 0 ? dpr : 1;
  return { width: Math.round(area.w * ratio), height: Math.round((area.h + FOOTER_PX) * ratio), dpr: ratio };
}

// ---- area selection ----

// The box between the press and the pointer, and its size label.
export function dragBox(start, point) {
  return { x: Math.min(start.x, point.x), y: Math.min(start.y, point.y), w: Math.abs(point.x - start.x), h: Math.abs(point.y - start.y) };
}

export const boxLabel = (box) => `${Math.round(box.w)} \u00d7 ${Math.round(box.h)}`;

export const boxTakes = (box) => !!box && box.w >= MIN_AREA_PX && box.h >= MIN_AREA_PX;

// Overlap with some area in common; a shared edge alone does not count.
const overlaps = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

const holds = (r, x, y) => x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h;

// The charts an area takes and the one its footer names, as indexes into rects (the charts' box
// rectangles): those overlapping the area; for the footer, the one of them holding the area's
// centre (edges included), else the first of them, else `pressed`.
export function areaCharts(area, rects, pressed) {
  const charts = [];
  rects.forEach((r, i) => {
    if (overlaps(area, r)) charts.push(i);
  });
  const cx = area.x + area.w / 2;
  const cy = area.y + area.h / 2;
  const footer = charts.find((i) => holds(rects[i], cx, cy)) ?? charts[0] ?? pressed;
  return { charts, footer };
}

// ---- the note after delivery ----

export const NOT_COPIED_TITLE = 'Snapshot not copied';

// Whether a saved path lies inside the chosen folder (a folder "/a/pics" does not hold
// "/a/pics2/x.png").
function inFolder(path, dir) {
  if (!path.startsWith(dir)) return false;
  return /[\\/]$/.test(dir) || /[\\/]/.test(path.charAt(dir.length));
}

// result: {copied, bridge (the desktop application), path (the saved file, or null), error (the
// save's failure text, or null)}; prefs: {place, dir, told}.
// → {title, text, path (hand to the note for the first-save note, else null), told (whether
// snapTold is to be set now)}.
export function deliveryNote({ copied, bridge, path, error }, { place, dir, told }) {
  if (bridge && error != null) return { title: 'Couldn\u2019t save the snapshot', text: String(error), path: null, told: false };
  if (path && place === 'folder' && dir && !inFolder(path, dir)) {
    return { title: 'Your snapshot folder wasn\u2019t found', text: `Saved to ${path} instead.`, path: null, told: false };
  }
  const first = !!path && !told;
  if (path) {
    return { title: copied ? 'Copied. Paste anywhere.' : 'Snapshot saved', text: `Saved to ${path}`, path: first ? path : null, told: first };
  }
  if (copied) return { title: 'Copied. Paste anywhere.', text: 'Ctrl+V pastes it into X, Discord or Reddit.', path: null, told: false };
  return { title: NOT_COPIED_TITLE, text: 'Copying was refused by the system.', path: null, told: false };
}
