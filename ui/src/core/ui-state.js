// The window's shared UI state, built once when the page starts.

import { readPref, writePref } from './store.js';

export function createUiState(nowMs = Date.now()) {
  return {
    tool: 'cursor',
    magnet: true,
    show: readPref('show'),        // the defaults overlaid by the stored flags
    scripts: readPref('scripts'),  // or fresh copies of the two default scripts
    nextId: nowMs,
    vix: { last: null, prev: null },
  };
}

export function storeShow(ui) {
  writePref('show', ui.show);
}

export function storeScripts(ui) {
  writePref('scripts', ui.scripts);
}
