// The chart grid: which charts it shows side by side or stacked, the maximized chart, and the two
// splitters. Applying the layout also decides which charts are awake, and so which hold
// subscriptions and timers.

import { readPref, writePref } from '../core/store.js';
import { activateChart, activeChart, charts } from './charts.js';
import { byId } from './dom.js';
import { chartCount, gridTracks, hasColumnSplit, hasRowSplit, shareAt, slotPlan } from './layout-rules.js';

const SPLITTER_TITLE = 'Drag to resize, double-click to make equal';

export const layoutState = { kind: '2v', max: null, col: 0.5, row: 0.5 };

let grid = null;
const splitters = { v: null, h: null };
let frameAsked = false;

export function readLayoutState() {
  layoutState.kind = readPref('layout');
  layoutState.max = null;
  layoutState.col = readPref('col');
  layoutState.row = readPref('row');
}

// Layout changes place the splitters once, in the next animation frame, however many come before
// it, and ask every chart for a frame.
function afterLayout() {
  for (const chart of charts) chart.schedule();
  if (frameAsked) return;
  frameAsked = true;
  requestAnimationFrame(() => {
    frameAsked = false;
    placeSplitters();
  });
}

export function applyLayout() {
  const { kind, max } = layoutState;
  const count = chartCount(kind);
  grid.className = `charts l${kind}${max ? ' maxed' : ''}`;
  const plan = slotPlan({ kind, maxSlot: max ? max.slot : null }, charts.length);
  for (const chart of charts) {
    const { shown, awake } = plan[chart.slot];
    chart.box.style.display = shown ? '' : 'none';
    chart.box.querySelector('[data-a="max"]')?.classList.toggle('on', chart === max);
    if (awake) Promise.resolve(chart.wake()).catch((err) => console.error(err));
    else chart.sleep();
  }
  const tracks = gridTracks(layoutState);
  grid.style.gridTemplateColumns = tracks.columns;
  grid.style.gridTemplateRows = tracks.rows;
  for (const b of byId('layout')?.querySelectorAll('[data-l]') ?? []) b.classList.toggle('on', b.dataset.l === kind);
  const current = activeChart();
  if (!max && current && current.slot >= count && charts.length) activateChart(charts[0]);
  writePref('layout', kind);
  writePref('col', layoutState.col);
  writePref('row', layoutState.row);
  afterLayout();
}

export function toggleMax(chart) {
  layoutState.max = layoutState.max === chart ? null : chart;
  applyLayout();
}

export function setLayoutKind(kind) {
  layoutState.kind = kind;
  layoutState.max = null;
  applyLayout();
}

// Each splitter covers the gap after the slot-0 chart: its 8 px over the grid's 8-px gap.
export function placeSplitters() {
  const { kind, max } = layoutState;
  const showV = !max && hasColumnSplit(kind);
  const showH = !max && hasRowSplit(kind);
  if (splitters.v) splitters.v.hidden = !showV;
  if (splitters.h) splitters.h.hidden = !showH;
  const first = charts[0]?.box;
  if (!grid || !first || (!showV && !showH)) return;
  const g = grid.getBoundingClientRect();
  const b = first.getBoundingClientRect();
  if (showV) splitters.v.style.left = `${b.right - g.left}px`;
  if (showH) splitters.h.style.top = `${b.bottom - g.top}px`;
}

function makeSplitter(dir, field) {
  const bar = document.createElement('div');
  bar.className = `splitter ${dir}`;
  bar.title = SPLITTER_TITLE;
  bar.hidden = true;
  bar.addEventListener('pointerdown', (e) => {
    e.preventDefault();
    try {
      bar.setPointerCapture(e.pointerId);
    } catch {
      // a pointer that is already gone: the drag ends with the next release anyway
    }
    bar.classList.add('drag');
    const move = (ev) => {
      const r = grid.getBoundingClientRect();
      layoutState[field] = dir === 'v' ? shareAt(ev.clientX, r.left, r.width) : shareAt(ev.clientY, r.top, r.height);
      applyLayout();
    };
    const up = () => {
      bar.classList.remove('drag');
      bar.removeEventListener('pointermove', move);
      bar.removeEventListener('pointerup', up);
      bar.removeEventListener('pointercancel', up);
    };
    bar.addEventListener('pointermove', move);
    bar.addEventListener('pointerup', up);
    bar.addEventListener('pointercancel', up);
  });
  bar.addEventListener('dblclick', () => {
    layoutState[field] = 0.5;
    applyLayout();
  });
  grid.appendChild(bar);
  return bar;
}

// The layout switch and the splitters; the splitters follow every window resize.
export function wireLayout(gridEl) {
  grid = gridEl;
  splitters.v = makeSplitter('v', 'col');
  splitters.h = makeSplitter('h', 'row');
  for (const b of byId('layout')?.querySelectorAll('[data-l]') ?? []) {
    b.addEventListener('click', () => setLayoutKind(b.dataset.l));
  }
  globalThis.addEventListener('resize', placeSplitters);
}
