// The chart box's own controls: the selection bar that restyles or deletes the selected drawing,
// and the tool strip's buttons (compare, snapshot, replay, detach, maximize, clean view).

import { selbarKey, setDash, toggleExt } from '../drawings/drawing-record.js';
import { saveDrawings } from '../drawings/drawings-store.js';
import { DASH_KEYS, drawColors, isExtendable } from '../drawings/tools.js';
import { compareClick } from './chart-compare.js';

const DASH_TITLES = { solid: 'Solid line', dash: 'Dashed line', dot: 'Dotted line' };
const DASH_STROKES = { solid: '', dash: ' stroke-dasharray="5 3"', dot: ' stroke-dasharray="1.5 2.5"' };
// data-ext, accessible label, icon, title
const EXTENDS = [
  ['l', 'Extend left', 'M8 5h13M5 2L1.5 5 5 8', 'Extend left to the chart edge'],
  ['r', 'Extend right', 'M1 5h13M17 2l3.5 3-3.5 3', 'Extend right to the chart edge'],
];
const SEP = '<span class="sep"></span>';

const lineIcon = (path, extra = '') =>
  `<svg viewBox="0 0 22 10" width="22" height="10" fill="none" stroke="currentColor" stroke-width="1.5" ` +
  `stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"><path d="${path}"${extra}/></svg>`;

const on = (yes) => (yes ? ' on' : '');

// The bar's markup for drawing d. Every value in it is one of the page's own constants or a colour
// the drawings store has checked.
function barMarkup(d) {
  const dash = d.dash ?? 'solid';
  let html = drawColors.map((c) =>
    `<button type="button" class="dot${on(c === d.color)}" data-c="${c}" style="background:${c}" aria-label="Color ${c}"></button>`).join('');
  html += SEP;
  html += DASH_KEYS.map((k) =>
    `<button type="button" class="ls${on(k === dash)}" data-ls="${k}" title="${DASH_TITLES[k]}" aria-label="${DASH_TITLES[k]}">` +
    `${lineIcon('M1 5h20', DASH_STROKES[k])}</button>`).join('');
  if (isExtendable(d.type)) {
    html += SEP;
    html += EXTENDS.map(([side, label, icon, title]) =>
      `<button type="button" class="ls${on(d.ext?.[side])}" data-ext="${side}" title="${title}" aria-label="${label}">` +
      `${lineIcon(icon)}</button>`).join('');
  }
  return `${html}${SEP}<button type="button" class="del" data-del="1">Delete</button>`;
}

// Shows, hides or rebuilds the bar; rebuilt only when the selected drawing's key changes. The key
// the bar was built for is kept on the bar itself.
export function selbarUpdate(chart) {
  const bar = chart.selbarEl;
  const d = chart.sel;
  // Called every frame: the bar's attributes are written only when they change, so a frame
  // leaves the page's styles valid.
  if (!d) {
    if (!bar.hidden) bar.hidden = true;
    if ('key' in bar.dataset) delete bar.dataset.key;
    return;
  }
  if (bar.hidden) bar.hidden = false;
  const key = selbarKey(d);
  if (bar.dataset.key === key) return;
  bar.dataset.key = key;
  bar.innerHTML = barMarkup(d);
}

// A click on the bar restyles the selected drawing (stored at once) or deletes it.
function onBarClick(chart, e) {
  const b = e.target.closest?.('button');
  const d = chart.sel;
  if (!b || !d) return;
  if (b.dataset.del) {
    chart.removeSel();
    return;
  }
  if (b.dataset.c) d.color = b.dataset.c;
  else if (b.dataset.ls) setDash(d, b.dataset.ls);
  else if (b.dataset.ext) toggleExt(d, b.dataset.ext);
  else return;
  saveDrawings(chart.sym);
  chart.schedule();
}

// The tool strip's buttons.
function onToolClick(chart, e) {
  const b = e.target.closest?.('button[data-a]');
  if (!b) return;
  const { cb } = chart;
  switch (b.dataset.a) {
    case 'snap':
      cb.activate?.(chart);
      cb.snapshot?.(chart, b, e.shiftKey);
      break;
    case 'pop':
      cb.detach?.(chart);
      break;
    case 'max':
      cb.activate?.(chart);
      cb.maximize?.(chart);
      break;
    case 'cmp':
      compareClick(chart);
      break;
    case 'replay':
      cb.activate?.(chart);
      if (chart.replay) chart.stopReplay();
      else chart.startReplay();
      break;
    case 'clean':
      chart.clean = !chart.clean;
      chart.showClean(b);
      cb.changed?.(chart);
      chart.schedule();
      break;
    default:
      break;
  }
}

export function wireControls(chart) {
  chart.selbarEl.addEventListener('click', (e) => onBarClick(chart, e));
  chart.toolsEl.addEventListener('click', (e) => onToolClick(chart, e));
}
