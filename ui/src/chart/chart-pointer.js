// The chart's pointer handlers: a press places, selects or measures; moves carry what was pressed
// along; the release finishes what a drag placed. Mouse, pen and touch arrive alike as pointer
// events. Nothing is painted here: each handler asks for a frame (one per display refresh, however
// many events arrive) and pointer moves write nothing to storage.

import { uiState } from '../core/ui-state.js';
import { startMeasure } from '../drawings/measure.js';
import { advancePending, followPointer, grab, isDrag, startDrawing } from '../drawings/shape-rules.js';
import { comparing, coordsOf, finishDrawing, hitAt, openNote, snapAt } from './chart-drawings.js';
import { regionOf } from './pointer-rules.js';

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

function press(chart, e) {
  const wasActive = chart.box.classList.contains('active');
  chart.cb.activate?.(chart);
  if (!chart.G) return;
  const { x, y } = positionOf(chart, e);
  capture(chart, e);
  chart.press = { x, y, clientX: e.clientX, clientY: e.clientY };
  chart.gesture = null;
  const region = regionOf(x, y, chart.G);
  if (region !== 'main') return;
  const ui = uiState();
  const cursor = ui.tool === 'cursor';
  if (!wasActive && cursor) return;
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
    const kind = cursor ? 'measure' : ui.tool;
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
    return;
  }
  const hit = hitAt(chart, x, y);
  chart.sel = hit ? hit.drawing : null;
  if (hit) chart.gesture = { mode: hit.end === undefined ? 'move' : 'end', ...grab(hit.drawing, x, y, coordsOf(chart), hit.end) };
  chart.schedule();
}

function move(chart, e) {
  if (!chart.G) return;
  const { x, y } = positionOf(chart, e);
  if (chart.pending || chart.measure?.live) {
    const point = snapAt(chart, x, y);
    if (chart.pending) followPointer(chart.pending, point);
    if (chart.measure?.live) chart.measure.pts[1] = point;
    chart.schedule();
  }
}

function up(chart, e) {
  const start = chart.press;
  chart.press = null;
  chart.gesture = null;
  if (!start || !chart.G) return;
  const dragged = isDrag(start, positionOf(chart, e));
  if (dragged && chart.pending && advancePending(chart.pending)) finishDrawing(chart, chart.pending);
  if (dragged && chart.measure?.live) {
    chart.measure.live = false;
    chart.cb.toolDone?.();
  }
  chart.schedule();
}

export function wirePointer(chart) {
  const canvas = chart.canvas;
  canvas.addEventListener('pointerdown', (e) => press(chart, e));
  canvas.addEventListener('pointermove', (e) => move(chart, e));
  canvas.addEventListener('pointerup', (e) => up(chart, e));
  canvas.addEventListener('pointercancel', (e) => up(chart, e));
}
