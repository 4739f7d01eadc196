// The chart's side of drawings: the coordinates the drawing rules work on, the magnet, finishing and
// removing a drawing, the note input of the text tool, the hit test and the chart's side of a tool
// change. The rules themselves are the drawing model's (drawings/).

import { uiState } from '../core/ui-state.js';
import { allocateId } from '../drawings/drawing-record.js';
import { drawingsOf, saveDrawings } from '../drawings/drawings-store.js';
import { hitTest } from '../drawings/hit-test.js';
import { snap } from '../drawings/magnet.js';
import { finishShape, noteDrawing } from '../drawings/shape-rules.js';
import { toolHints } from '../drawings/tools.js';

export const NOTE_PLACEHOLDER = 'Type a note, Enter';
// The note input's top lies this far above the pointer, so its text sits about on the baseline.
const NOTE_INPUT_ABOVE = 13;

// The chart's coordinates now: from the last frame's geometry, with the scroll as it is now, so a
// change of `right` moves them at once. Needs `G`.
export function coordsOf(chart) {
  return {
    bars: chart.bars,
    cw: chart.G.cw,
    G: chart.G,
    idxOfT: (t) => chart.idxOfT(t),
    tOfIdx: (i) => chart.tOfIdx(i),
    xOfIdx: (i) => chart.xOfIdx(i),
    idxOfX: (x) => chart.idxOfX(x),
    y: (p) => chart.y(p),
    pOfY: (y) => chart.pOfY(y),
  };
}

export const comparing = (chart) => chart.cmp.length > 0;

export function snapAt(chart, x, y) {
  const ui = uiState();
  return snap(x, y, coordsOf(chart), { magnet: ui.magnet, tool: ui.tool });
}

// The drawing under (x, y) and the point it grabs: none without a frame or while comparing, when no
// drawing shows.
export function hitAt(chart, x, y) {
  if (!chart.G || comparing(chart)) return null;
  return hitTest(drawingsOf(chart.sym), x, y, coordsOf(chart));
}

// Completes a drawing: its last shape rules, a number no other drawing has, into the symbol's list,
// selected and stored; the tool goes back to the cursor. A channel without its width point stays
// pending.
export function finishDrawing(chart, d) {
  if (!chart.G || !finishShape(d, coordsOf(chart))) return false;
  const ui = uiState();
  const list = drawingsOf(chart.sym);
  const { id, nextId } = allocateId(ui.nextId, list);
  d.id = id;
  ui.nextId = nextId;
  list.push(d);
  chart.sel = d;
  chart.pending = null;
  saveDrawings(chart.sym);
  chart.cb.changed?.(chart);
  chart.cb.toolDone?.();
  chart.schedule();
  return true;
}

// Another window rewrote the symbol's list, which is then read afresh: the selection moves to the
// drawing of the same id in it, or goes with that drawing, so restyling and Delete act on the
// stored one.
export function reselect(chart) {
  if (chart.sel) chart.sel = drawingsOf(chart.sym).find((d) => d.id === chart.sel.id) ?? null;
}

export function removeSelected(chart) {
  const d = chart.sel;
  if (!d) return;
  const list = drawingsOf(chart.sym);
  const k = list.indexOf(d);
  if (k >= 0) list.splice(k, 1);
  chart.sel = null;
  saveDrawings(chart.sym);
  chart.cb.changed?.(chart);
  chart.schedule();
}

// The text tool's note input at (x, y) of the chart box. Its keys stay with it; Enter keeps the
// note, Escape drops it, leaving it keeps it. The note is anchored at `point`, which the magnet may
// have caught, not where the input stood.
export function openNote(chart, x, y, point) {
  const doc = chart.box.ownerDocument;
  const input = doc.createElement('input');
  input.className = 'textin';
  input.placeholder = NOTE_PLACEHOLDER;
  input.spellcheck = false;
  input.setAttribute('aria-label', 'Note');
  input.style.left = `${x}px`;
  input.style.top = `${y - NOTE_INPUT_ABOVE}px`;
  let closed = false;
  const close = (keep) => {
    if (closed) return;
    closed = true;
    const d = keep ? noteDrawing(input.value, point) : null;
    input.remove();
    if (!d || !finishDrawing(chart, d)) chart.cb.toolDone?.();
  };
  input.addEventListener('keydown', (e) => {
    e.stopPropagation();
    if (e.key === 'Enter') close(true);
    else if (e.key === 'Escape') close(false);
  });
  input.addEventListener('blur', () => close(true));
  chart.box.appendChild(input);
  input.focus();
  return input;
}

// The chart's side of a tool change: a half-placed drawing is dropped; the pointer and the tool hint
// show the tool, the hint only on the active chart.
export function showTool(chart) {
  const { tool } = uiState();
  chart.pending = null;
  chart.box.style.cursor = tool === 'cursor' ? '' : 'crosshair';
  const hidden = tool === 'cursor' || !chart.box.classList.contains('active');
  chart.hintEl.textContent = hidden ? '' : toolHints[tool] ?? '';
  chart.hintEl.hidden = hidden;
  chart.schedule();
}
