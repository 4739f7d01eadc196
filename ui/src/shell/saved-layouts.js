// Saved layouts (main window only): the layout kind and its splits, the charts' configurations and
// the detached windows that are open, under a name, reopened with one click from the top bar's
// drop-down. Opening closes the detached windows that are open and reopens the saved ones; what
// no longer validates is left out and named in a note.

import { hasBridge, windowLabels } from '../core/bridge.js';
import { PrefStore, readPref, storedKeys, writePref } from '../core/store.js';
import { activateChart, charts, saveCharts, showTf } from './charts.js';
import { openDetached } from './detached.js';
import { byId, el } from './dom.js';
import { applyLayout, layoutState } from './layout.js';
import {
  NO_LAYOUTS_TEXT, deleteLayout, layoutSummary, leftOutNote, openableLayout, readSavedLayouts, saveLayout,
} from './saved-layouts-rules.js';
import { renderScriptRows } from './script-list.js';
import { refreshPanel } from './side-panel.js';
import { addToast } from './toasts.js';
import { followActive } from './top-bar.js';
import { closedWindowKeys, collectPops } from './window-rules.js';

// The closing windows get this long to go before the saved ones open.
export const REOPEN_POPS_MS = 400;

let layouts = [];

const store = () => writePref('layouts', layouts);

// The labels of the windows open now, or null when only the stored keys can tell (a plain
// browser, or a shell that does not answer).
async function openLabels() {
  if (!hasBridge) return null;
  const labels = await windowLabels().catch(() => null);
  return Array.isArray(labels) ? labels : null;
}

// The detached windows open now, as their own keys describe them. Inside the shell the keys of a
// window it no longer has go first.
export async function collectOpenPops() {
  const open = await openLabels();
  let keys = storedKeys();
  if (open) {
    const closed = new Set(closedWindowKeys(keys, open));
    for (const key of closed) PrefStore.remove(key.slice('qv.'.length));
    keys = keys.filter((key) => !closed.has(key));
  }
  return collectPops(keys, (key) => PrefStore.get(key.slice('qv.'.length), undefined));
}

function layoutRow(layout) {
  const row = el('div', 'lyrow');
  const open = el('button', 'open');
  open.type = 'button';
  open.title = `Open ${layout.name}`;
  open.append(el('span', 'name', layout.name), el('small', null, layoutSummary(layout)));
  open.addEventListener('click', () => {
    showLayoutMenu(false);
    openLayout(layout).catch((err) => console.error(err));
  });
  const remove = el('button', 'x', '\u00d7');
  remove.type = 'button';
  remove.title = `Delete ${layout.name}`;
  remove.setAttribute('aria-label', `Delete ${layout.name}`);
  remove.addEventListener('click', () => {
    layouts = deleteLayout(layouts, layout.name);
    store();
    renderLayouts();
  });
  row.append(open, remove);
  return row;
}

export function renderLayouts() {
  const list = byId('lyList');
  if (!list) return;
  if (!layouts.length) list.replaceChildren(el('div', 'lyempty', NO_LAYOUTS_TEXT));
  else list.replaceChildren(...layouts.map(layoutRow));
}

export function showLayoutMenu(show) {
  const menu = byId('lyMenu');
  if (!menu) return;
  menu.hidden = !show;
  byId('lyBtn')?.setAttribute('aria-expanded', String(show));
  if (show) renderLayouts();
}

async function saveCurrent(text) {
  saveCharts();
  const record = { name: text, kind: layoutState.kind, col: layoutState.col, row: layoutState.row, charts: readPref('charts') };
  const pops = await collectOpenPops();
  // The list as it is once the shell has answered: a delete or another save may have come meanwhile.
  const next = saveLayout(layouts, { ...record, pops });
  if (!next) return;
  layouts = next;
  store();
  byId('lyName').value = '';
  renderLayouts();
}

function leftOutToast(title, text) {
  const note = el('div', 'toast');
  note.setAttribute('role', 'status');
  const body = el('div', 'body');
  body.append(el('b', null, title), el('small', null, text));
  note.appendChild(body);
  note.addEventListener('click', () => note.remove());
  addToast(note);
}

// The latest opening: one that a newer opening overtook, while its charts loaded or before its
// windows opened, leaves the rest to the newer one, which has closed every window already.
let openings = 0;

export async function openLayout(layout) {
  const opening = ++openings;
  writePref('closePops', Date.now());
  const { valid, leftOut } = openableLayout(layout, charts.length);
  Object.assign(layoutState, { kind: valid.kind, col: valid.col, row: valid.row, max: null });
  // A chart whose load fails shows its own message; the layout opens all the same.
  await Promise.allSettled(valid.charts.map((config, slot) => (config ? charts[slot].configure(config) : null)));
  if (opening !== openings) return;
  applyLayout();
  const first = charts[0];
  activateChart(first);
  // Activation stores linkSym only when the active chart changes; slot 0 may have been active
  // already under another symbol, and the linked windows reopened below follow linkSym.
  writePref('linkSym', first.sym);
  showTf(first.tf);
  followActive();
  first.setToolUi();
  renderScriptRows(first);
  refreshPanel();
  saveCharts();
  const note = leftOutNote(layout.name, leftOut);
  if (note) leftOutToast(note.title, note.text);
  setTimeout(() => {
    if (opening !== openings) return;
    for (const pop of valid.pops) openDetached(pop.config, pop.linked, pop.geom ?? undefined);
  }, REOPEN_POPS_MS);
}

export function startSavedLayouts() {
  const ly = byId('ly');
  const field = byId('lyName');
  if (!ly || !field) return;
  layouts = readSavedLayouts(readPref('layouts'));
  byId('lyBtn').addEventListener('click', () => showLayoutMenu(byId('lyMenu').hidden));
  // A delete rebuilds the list under the pointer: the path of the click still runs through `ly`.
  document.addEventListener('click', (e) => {
    if (!byId('lyMenu').hidden && !e.composedPath().includes(ly)) showLayoutMenu(false);
  });
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') showLayoutMenu(false);
  });
  field.addEventListener('keydown', (e) => {
    e.stopPropagation();
    if (e.key !== 'Enter') return;
    e.preventDefault();
    saveCurrent(field.value).catch((err) => console.error(err));
  });
}
