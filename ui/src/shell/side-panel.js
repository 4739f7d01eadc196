// The side panel: its cards' folding, and the refresh that shows the active chart's key levels, the
// levels note, the big-trade minimum, the drawing count, the watchlist and the top bar's quote. The
// refresh runs every second and writes only the texts that changed.

import { flowSymbol } from '../analysis/flow-symbols.js';
import { chartTodayRange } from '../chart/indicators.js';
import { readPref, writePref } from '../core/store.js';
import { drawingsOf } from '../drawings/drawings-store.js';
import { activeChart, redrawAll } from './charts.js';
import { byId, setText, setTitle } from './dom.js';
import { refreshNearOnceBarsIn } from './level-bells.js';
import { drawCountText, levelRows, levelsNote } from './panel-values.js';
import { bigMinTip } from './top-bar-text.js';
import { showQuote } from './top-readouts.js';
import { tradeFlow } from './trade-flow.js';
import { renderWatchlist } from './watchlist.js';
import { isFoldKey, toggleFolded } from './watchlist-rules.js';

const REFRESH_EVERY_MS = 1000;

const CHEVRON =
  '<svg viewBox="0 0 12 12" width="10" height="10" fill="none" stroke="currentColor" stroke-width="1.6" ' +
  'stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"><path d="M3 4.5l3 3 3-3"/></svg>';

// ---- folding ----

let folded = {};

function showFolded(card) {
  const on = !!folded[card.dataset.card];
  card.classList.toggle('collapsed', on);
  card.querySelector(':scope > .label')?.setAttribute('aria-expanded', String(!on));
}

export function wireFolding() {
  folded = readPref('folded');
  for (const card of document.querySelectorAll('.side .card[data-card]')) {
    const head = card.querySelector(':scope > .label');
    if (!head) continue;
    head.classList.add('fold');
    head.setAttribute('role', 'button');
    head.tabIndex = 0;
    const chev = document.createElement('span');
    chev.className = 'chev';
    chev.innerHTML = CHEVRON;
    head.prepend(chev);
    const flip = () => {
      folded = toggleFolded(folded, card.dataset.card);
      writePref('folded', folded);
      showFolded(card);
    };
    head.addEventListener('click', flip);
    head.addEventListener('keydown', (e) => {
      if (!isFoldKey(e.key)) return;
      e.preventDefault();
      // A held key flips the card once; its auto-repeats would fold and unfold it many times a
      // second and leave it either way by chance.
      if (!e.repeat) flip();
    });
    showFolded(card);
  }
}

// ---- the refresh ----

function showBigMin(symbol) {
  const input = byId('bigMin');
  const flow = tradeFlow();
  if (!input) return;
  setTitle(input, bigMinTip(symbol));
  if (flow && document.activeElement !== input) {
    const value = String(flow.bigMinFor(flowSymbol(symbol)));
    if (input.value !== value) input.value = value;
  }
}

export function refreshPanel() {
  const chart = activeChart();
  if (!chart) return;
  const sym = chart.sym;
  setText(byId('ovSym'), sym);
  for (const row of levelRows(chart.levels, chartTodayRange(chart), chart.last?.c)) {
    const cell = byId(row.id);
    setText(cell, row.text);
    cell?.classList.toggle('na', row.na);
  }
  setText(byId('kvNote'), levelsNote(chart.levels?.on_source, sym));
  showBigMin(sym);
  setText(byId('drawCount'), drawCountText(drawingsOf(sym).length, sym));
  refreshNearOnceBarsIn();
  renderWatchlist();
  showQuote(chart);
}

// A value above 0 becomes the minimum of the active chart's flow symbol; anything else is ignored.
function wireBigMin() {
  const input = byId('bigMin');
  input?.addEventListener('change', () => {
    const chart = activeChart();
    const flow = tradeFlow();
    if (!chart || !flow) return;
    if (flow.setBigMin(flowSymbol(chart.sym), input.value) !== null) redrawAll();
  });
}

export function startPanel() {
  wireBigMin();
  setInterval(refreshPanel, REFRESH_EVERY_MS);
}
