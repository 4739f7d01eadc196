// The chart's pointer handlers: a press pans, scales an axis, places, selects or measures; moves
// carry what was pressed along and set the crosshair; the release finishes what a drag placed and
// stores what was moved. Also the double-click resets, the wheel zoom and the context menu. Mouse,
// pen and touch arrive alike as pointer events. Nothing is painted here: each handler asks for a
// frame (one per display refresh, however many events arrive) and moves write nothing to storage.

import { uiState } from '../core/ui-state.js';
import { saveDrawings } from '../drawings/drawings-store.js';
import { startMeasure } from '../drawings/measure.js';
import { advancePending, dragTo, followPointer, grab, isDrag, startDrawing } from '../drawings/shape-rules.js';
import { comparing, coordsOf, finishDrawing, hitAt, openNote, snapAt } from './chart-drawings.js';
import {
  SLOT_DEFAULT_PX, axisRange, axisSlot, contextOffers, doubleClickAction, hoverAt, panView, pointerCursor, regionOf,
  wheelZoom,
} from './pointer-rules.js';

export const COMPARE_REFUSAL = 'Drawing tools are off while comparing';

function positionOf(chart, e) {
  const r = chart.canvas.getBoundingClientRect();
  return { x: e.clientX - r.left, y: e.clientY - r.top };
}

function capture(chart, e) {
  try {
    chart.canvas.setPointerCapture(e.pointerId);
  } catch {
    // a pointer that is already gone: its release never comes, the next press starts afresh
  }
}

function release(chart, e) {
  try {
    chart.canvas.releasePointerCapture(e.pointerId);
  } catch {
    // not captured
  }
}

// A press with a drawing tool, or Shift with the cursor: measure, place the next point of the
// pending drawing, or start one.
function placeOrMeasure(chart, kind, point) {
  if (kind === 'measure') {
    if (chart.measure?.live) {
      chart.measure.live = false;
      chart.cb.toolDone?.();
    } else {
      chart.measure = startMeasure(point);
    }
  } else if (chart.pending) {
    followPointer(chart.pending, point);
    if (advancePending(chart.pending)) finishDrawing(chart, chart.pending);
  } else {
    chart.pending = startDrawing(kind, point);
  }
  chart.schedule();
}

function press(chart, e) {
  const wasActive = chart.box.classList.contains('active');
  chart.cb.activate?.(chart);
  const G = chart.G;
  if (!G) return;
  const { x, y } = positionOf(chart, e);
  capture(chart, e);
  chart.press = { x, y };
  chart.gesture = null;
  const region = regionOf(x, y, G);
  if (region === 'price') {
    chart.gesture = { mode: 'yaxis', clientY: e.clientY, lo: G.lo, hi: G.hi };
    return;
  }
  if (region === 'time') {
    chart.gesture = { mode: 'xaxis', clientX: e.clientX, slotW: chart.slotW };
    return;
  }
  if (region === 'pane') return;
  const pan = { mode: 'pan', clientX: e.clientX, clientY: e.clientY, right: chart.right, yManual: chart.yManual && { ...chart.yManual } };
  const ui = uiState();
  const cursor = ui.tool === 'cursor';
  if (!wasActive && cursor) {
    chart.gesture = pan;
    return;
  }
  const point = snapAt(chart, x, y);
  if (comparing(chart) && (!cursor || e.shiftKey)) {
    chart.cb.toolDone?.();
    chart.cb.hint?.(chart, COMPARE_REFUSAL);
    return;
  }
  if (chart.measure && !e.shiftKey && cursor) chart.measure = null;
  if (ui.tool === 'hline') {
    finishDrawing(chart, startDrawing('hline', point));
    return;
  }
  if (ui.tool === 'text') {
    e.preventDefault();
    release(chart, e);
    chart.press = null;
    openNote(chart, x, y, point);
    return;
  }
  if (!cursor || e.shiftKey) {
    placeOrMeasure(chart, cursor ? 'measure' : ui.tool, point);
    return;
  }
  const hit = hitAt(chart, x, y);
  chart.sel = hit ? hit.drawing : null;
  chart.gesture = hit ? { mode: hit.end === undefined ? 'move' : 'end', ...grab(hit.drawing, x, y, coordsOf(chart), hit.end) } : pan;
  chart.schedule();
}

function move(chart, e) {
  const G = chart.G;
  if (!G) return;
  const g = chart.gesture;
  if (g?.mode === 'yaxis') {
    chart.yManual = axisRange(g, e.clientY);
    chart.schedule();
    return;
  }
  if (g?.mode === 'xaxis') {
    chart.slotW = axisSlot(g, e.clientX);
    chart.schedule();
    return;
  }
  const { x, y } = positionOf(chart, e);
  const point = snapAt(chart, x, y);
  if (chart.pending) followPointer(chart.pending, point);
  if (chart.measure?.live) chart.measure.pts[1] = point;
  if (g?.mode === 'pan') {
    const view = panView(g, e.clientX, e.clientY, G);
    chart.right = view.right;
    if (view.yManual) chart.yManual = view.yManual;
  } else if (g) {
    dragTo(g, x, y, coordsOf(chart));
  }
  chart.hover = hoverAt(x, y, G, point.snapped ? point.p : null);
  if (!g) {
    // Written only when it changes: a style write can cost the page a style pass on every move.
    const cursor = pointerCursor(regionOf(x, y, G), uiState().tool, !!hitAt(chart, x, y));
    if (chart.box.style.cursor !== cursor) chart.box.style.cursor = cursor;
  }
  // What a drawing being placed or measured shows follows the pointer on the chart itself.
  if (g || chart.pending || chart.measure?.live) chart.schedule();
  else chart.schedulePointer();
}

function up(chart, e) {
  const start = chart.press;
  const g = chart.gesture;
  chart.press = null;
  chart.gesture = null;
  if (!start || !chart.G) return;
  const dragged = isDrag(start, positionOf(chart, e));
  if (dragged && chart.pending && advancePending(chart.pending)) finishDrawing(chart, chart.pending);
  if (dragged && chart.measure?.live) {
    chart.measure.live = false;
    chart.cb.toolDone?.();
  }
  if (g?.mode === 'move' || g?.mode === 'end') {
    saveDrawings(chart.sym);
    chart.cb.changed?.(chart);
  }
  chart.schedule();
}

// The web view also reports a leave when it lets go of the pointer a press captured, though the
// pointer still rests on the chart: the crosshair stays while the chart is what lies under it.
function leave(chart, e) {
  if (chart.canvas.ownerDocument.elementFromPoint(e.clientX, e.clientY) === chart.canvas) return;
  chart.hover = null;
  chart.schedulePointer();
}

function doubleClick(chart, e) {
  const { x, y } = positionOf(chart, e);
  const action = chart.G ? doubleClickAction(regionOf(x, y, chart.G)) : 'maximize';
  if (action === 'auto-range') {
    chart.yManual = null;
  } else if (action === 'live-edge') {
    chart.slotW = SLOT_DEFAULT_PX;
    chart.right = 0;
  } else if (uiState().tool === 'cursor' && !hitAt(chart, x, y)) {
    chart.cb.maximize?.(chart);
    return;
  }
  chart.schedule();
}

function wheel(chart, e) {
  e.preventDefault();
  const G = chart.G;
  if (!G) return;
  const zoom = wheelZoom({ G, n: chart.bars.length, slotW: chart.slotW, right: chart.right, x: positionOf(chart, e).x, deltaY: e.deltaY });
  if (zoom) {
    chart.slotW = zoom.slotW;
    chart.right = zoom.right;
  }
  chart.schedule();
}

function contextMenu(chart, e) {
  e.preventDefault();
  const G = chart.G;
  if (!G || comparing(chart) || !chart.cb.alertMenu) return;
  const { x, y } = positionOf(chart, e);
  if (y > 30 + G.ch) return;
  chart.cb.activate?.(chart);
  const drawing = x <= 8 + G.cw ? hitAt(chart, x, y)?.drawing ?? null : null;
  const offers = contextOffers({ x, y, G, drawing, lines: chart.lines ?? [], yOf: (p) => chart.y(p), pOfY: (v) => chart.pOfY(v) });
  chart.cb.alertMenu(chart, e.clientX, e.clientY, offers);
}

export function wirePointer(chart) {
  const canvas = chart.canvas;
  chart.box.style.touchAction = 'none';
  canvas.addEventListener('pointerdown', (e) => press(chart, e));
  canvas.addEventListener('pointermove', (e) => move(chart, e));
  canvas.addEventListener('pointerup', (e) => up(chart, e));
  canvas.addEventListener('pointercancel', (e) => up(chart, e));
  canvas.addEventListener('pointerleave', (e) => leave(chart, e));
  canvas.addEventListener('dblclick', (e) => doubleClick(chart, e));
  canvas.addEventListener('wheel', (e) => wheel(chart, e), { passive: false });
  canvas.addEventListener('contextmenu', (e) => contextMenu(chart, e));
}
