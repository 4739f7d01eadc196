// The tool rail: a button per drawing tool, the magnet and "remove all drawings on this symbol"; the
// window's current tool, which every chart follows.

import { uiState } from '../core/ui-state.js';
import { drawingsOf, saveDrawings } from '../drawings/drawings-store.js';
import { CLEAR_ALL_TITLE, MAGNET_TITLE, RAIL_LABEL, TOOLS } from '../drawings/tools.js';
import { activeChart, charts, redrawAll } from './charts.js';
import { byId } from './dom.js';
import { refreshPanel } from './side-panel.js';

// Icons on a 24 x 24 view box, stroked in the button's colour: tool key (or button) -> SVG body.
const dot = (x, y) => `<circle cx="${x}" cy="${y}" r="1.6"/>`;
const path = (d, extra = '') => `<path d="${d}"${extra}/>`;
const DASHED = ' stroke-dasharray="2 2"';
const GREEN = ' fill="rgba(74,222,128,.25)" stroke="#4ade80"';
const RED = ' fill="rgba(240,50,46,.22)" stroke="#f0322e"';
const ICONS = {
  cursor: path('M5 3l14 8-6 2-3 6z'),
  trend: path('M4 19L20 5') + dot(4, 19) + dot(20, 5),
  ray: path('M4 18L21 8') + dot(4, 18) + path('M18 6l3 2-2 3'),
  hline: path('M3 12h18') + dot(12, 12),
  rect: '<rect x="4" y="6" width="16" height="12" rx="1"/>',
  fib: path('M3 5h18M3 10h18M3 14h18M3 19h18') + path('M6 19L18 5', DASHED),
  long: `<rect x="4" y="4" width="16" height="8" rx="1"${GREEN}/><rect x="4" y="12" width="16" height="6"${RED}/>`,
  short: `<rect x="4" y="6" width="16" height="6"${RED}/><rect x="4" y="12" width="16" height="8"${GREEN}/>`,
  vp: path('M4 3v18') + path('M4 6h7M4 9.5h11M4 13h16M4 16.5h9M4 20h5', ' stroke-width="2.4"'),
  channel: path('M3 15L17 5M7 20L21 10') + path('M5 17.5L19 7.5', DASHED),
  text: path('M5 6V4h14v2M12 4v16M9 20h6'),
  measure: path('M4 20V8M4 20h12') + path('M8 16l10-10M14 6h4v4'),
  magnet: path('M6 4v8a6 6 0 0012 0V4h-4v8a2 2 0 01-4 0V4z'),
  clearAll: path('M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13'),
};

const svg = (body) =>
  `<svg viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" stroke-width="1.6" ` +
  `stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${body}</svg>`;

function button(doc, title, icon) {
  const b = doc.createElement('button');
  b.type = 'button';
  b.title = title;
  b.setAttribute('aria-label', title);
  b.innerHTML = svg(icon);
  return b;
}

// Chooses a tool for every chart of the window: the half-placed drawings go, the pointers and hints
// follow.
export function setTool(key) {
  uiState().tool = key;
  for (const b of byId('rail')?.querySelectorAll('[data-tool]') ?? []) b.classList.toggle('on', b.dataset.tool === key);
  for (const chart of charts) chart.setToolUi();
}

// Empties the active chart's symbol's list in this window's namespace, at once and without a
// question. A drawing being placed and a measurement stay.
export function clearAllDrawings() {
  const chart = activeChart();
  if (!chart) return;
  drawingsOf(chart.sym).length = 0;
  chart.sel = null;
  saveDrawings(chart.sym);
  refreshPanel();
  redrawAll();
}

export function buildRail() {
  const rail = byId('rail');
  if (!rail) return;
  const doc = rail.ownerDocument;
  rail.setAttribute('aria-label', RAIL_LABEL);
  rail.textContent = '';
  for (const tool of TOOLS) {
    const b = button(doc, tool.title, ICONS[tool.key]);
    b.dataset.tool = tool.key;
    rail.appendChild(b);
  }
  const rule = doc.createElement('hr');
  rule.className = 'rule';
  const magnet = button(doc, MAGNET_TITLE, ICONS.magnet);
  magnet.id = 'magnet';
  const clear = button(doc, CLEAR_ALL_TITLE, ICONS.clearAll);
  clear.id = 'clearAll';
  rail.append(rule, magnet, clear);
  magnet.classList.toggle('on', uiState().magnet);
  rail.querySelector(`[data-tool="${uiState().tool}"]`)?.classList.add('on');

  rail.addEventListener('click', (e) => {
    const b = e.target.closest?.('button');
    if (!b || !rail.contains(b)) return;
    if (b.dataset.tool) {
      setTool(b.dataset.tool);
    } else if (b === magnet) {
      const ui = uiState();
      ui.magnet = !ui.magnet;
      magnet.classList.toggle('on', ui.magnet);
    } else if (b === clear) {
      clearAllDrawings();
    }
  });
}
