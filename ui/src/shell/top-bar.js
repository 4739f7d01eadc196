// The top bar's controls of the active chart: the symbol box and the previous-symbol chip, the
// timeframe menu, the show toggles of the side panel, and the panel and full-screen buttons.

import { syncBig } from '../chart/chart-big-sub.js';
import { isDetached, readPref, writePref } from '../core/store.js';
import { storeShow } from '../core/ui-state.js';
import { activeChart, redrawAll, saveCharts, showTf } from './charts.js';
import { updatePopTitle } from './detached.js';
import { byId, setText } from './dom.js';
import { placeSplitters } from './layout.js';
import { refreshBells } from './level-bells.js';
import { renderScriptRows } from './script-list.js';
import { refreshPanel } from './side-panel.js';
import { chipText, enterSymbol } from './symbol-rules.js';

const prevKey = (chart) => `prevSym.${chart.slot}`;

// After the active chart changed symbol or timeframe: what shows it follows.
function afterChange() {
  renderScriptRows(activeChart());
  refreshPanel();
  if (isDetached()) updatePopTitle();
  showPrevSym();
}

// Loads a symbol into the active chart. A text that is no symbol puts the chart's symbol back.
export async function openSymbol(text) {
  const chart = activeChart();
  const box = byId('sym');
  if (!chart) return;
  const prev = readPref(prevKey(chart));
  const entry = enterSymbol({ text, current: chart.sym, prev, main: !isDetached() });
  if (box) box.value = entry.box;
  if (entry.symbol === null) return;
  if (entry.prev !== prev) writePref(prevKey(chart), entry.prev);
  if (entry.linkSym !== null) writePref('linkSym', entry.linkSym);
  try {
    await chart.setSymbol(entry.symbol);
  } catch (err) {
    // The chart shows its own failure; the panel and the chip follow all the same.
    console.error(err);
  }
  afterChange();
  // The near distance is the new symbol's, worked out from its own newest close.
  refreshBells();
}

// The chip goes back to the symbol the active chart's slot showed before.
export function showPrevSym() {
  const chip = byId('prevSym');
  const chart = activeChart();
  if (!chip || !chart) return;
  const text = chipText(readPref(prevKey(chart)), chart.sym);
  chip.hidden = text === null;
  setText(chip, text ?? '');
}

// Every show toggle and mark of the side panel marked from the active chart's flags, and the
// level bells and near distance.
export function showToggles() {
  const chart = activeChart();
  if (!chart) return;
  for (const t of document.querySelectorAll('.side .tog[data-k], .side .mk[data-k]')) {
    t.classList.toggle('on', !!chart.show[t.dataset.k]);
    t.setAttribute('aria-pressed', String(!!chart.show[t.dataset.k]));
  }
  refreshBells();
}

// The active chart's flag flips, and the global flag takes the same value as the starting point of
// charts that have none of their own.
function flipShow(ui, key) {
  const chart = activeChart();
  if (!chart) return;
  const on = !chart.show[key];
  chart.show[key] = on;
  ui.show[key] = on;
  storeShow(ui);
  saveCharts();
  showToggles();
  if (key === 'eth') {
    Promise.resolve(chart.reload()).catch((err) => console.error(err));
    return;
  }
  if (key === 'big' || key === 'delta') syncBig(chart);
  chart.schedule();
}

function wireSymbolBox() {
  const box = byId('sym');
  box?.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    openSymbol(box.value);
    box.blur();
  });
  const chip = byId('prevSym');
  chip?.addEventListener('click', () => openSymbol(chip.textContent));
}

function setMenuOpen(open) {
  const menu = byId('tfMenu');
  if (!menu) return;
  menu.hidden = !open;
  byId('tfBtn')?.setAttribute('aria-expanded', String(open));
}

function wireTfMenu() {
  const dd = byId('tf');
  const menu = byId('tfMenu');
  byId('tfBtn')?.addEventListener('click', (e) => {
    e.stopPropagation();
    setMenuOpen(menu.hidden);
  });
  document.addEventListener('click', (e) => {
    if (menu && !menu.hidden && !dd.contains(e.target)) setMenuOpen(false);
  });
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') setMenuOpen(false);
  });
  for (const item of menu?.querySelectorAll('[data-tf]') ?? []) {
    item.addEventListener('click', async () => {
      setMenuOpen(false);
      const chart = activeChart();
      if (!chart) return;
      showTf(item.dataset.tf);
      try {
        await chart.setTf(item.dataset.tf);
      } catch (err) {
        console.error(err);
      }
      renderScriptRows(activeChart());
    });
  }
}

// Hides or shows the side panel; the charts take the room in the next animation frame.
export function setPanelHidden(hidden) {
  document.querySelector('.app')?.classList.toggle('nopanel', hidden);
  byId('panelBtn')?.classList.toggle('on', hidden);
  writePref('nopanel', hidden);
  requestAnimationFrame(() => {
    placeSplitters();
    redrawAll();
  });
}

const panelHidden = () => !!document.querySelector('.app')?.classList.contains('nopanel');

// Full screen for the whole page; where the browser refuses, the side panel makes the room instead.
async function toggleFullScreen() {
  try {
    if (document.fullscreenElement) await document.exitFullscreen();
    else await document.documentElement.requestFullscreen();
  } catch {
    setPanelHidden(true);
  }
}

function wirePanelButtons() {
  setPanelHidden(readPref('nopanel'));
  byId('panelBtn')?.addEventListener('click', () => setPanelHidden(!panelHidden()));
  byId('fsBtn')?.addEventListener('click', toggleFullScreen);
  document.addEventListener('fullscreenchange', () => {
    byId('fsBtn')?.classList.toggle('on', !!document.fullscreenElement);
  });
}

function wireToggles(ui) {
  for (const t of document.querySelectorAll('.side .tog[data-k], .side .mk[data-k]')) {
    t.addEventListener('click', () => flipShow(ui, t.dataset.k));
  }
}

// ui: the window's UiState, whose global show flags the toggles keep.
export function wireTopBar(ui) {
  wirePanelButtons();
  wireTfMenu();
  wireSymbolBox();
  wireToggles(ui);
}

// What follows the active chart on every activation.
export function followActive() {
  showPrevSym();
  showToggles();
}
