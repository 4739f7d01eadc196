// The window's shared UI state, built once when the page starts.

import { readPref, writePref } from './store.js';
import { vixQuote } from './vix-quote.js';

let current = null;

export function createUiState(nowMs = Date.now()) {
  current = {
    tool: 'cursor',
    magnet: true,
    show: readPref('show'),        // the defaults overlaid by the stored flags
    scripts: readPref('scripts'),  // or fresh copies of the two default scripts
    nextId: nowMs,
    vix: vixQuote,
  };
  return current;
}

// The state the page started with; a chart used on its own (tests, the benchmark) gets a fresh one.
export const uiState = () => current ?? createUiState();

export function storeShow(ui) {
  writePref('show', ui.show);
}

export function storeScripts(ui) {
  writePref('scripts', ui.scripts);
}
