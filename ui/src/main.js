// Page start-up, run once, top to bottom. The bridge and its event listeners come first, before
// any other module starts anything; then the preference store and the window kind. Until the
// chart page lands this shows the product name, the connection status and the version.

import { BackendApi, startBridge } from './core/bridge.js';
import { addStatusListener } from './core/events.js';
import { setDrawingNamespace } from './core/drawings-store.js';
import {
  browserStorage, initStore, readPref, removeDetachedLeftovers, removeWindowKeys,
} from './core/store.js';
import { createUiState } from './core/ui-state.js';

function line(parent, id, text) {
  const el = document.createElement('div');
  if (id) el.id = id;
  el.textContent = text;
  parent.appendChild(el);
  return el;
}

function start() {
  startBridge();

  const windowId = new URLSearchParams(location.search).get('pop') || null;
  initStore({ storage: browserStorage(), windowId });
  const ui = createUiState();

  if (windowId) {
    document.body.classList.add('pop');
    setDrawingNamespace(readPref('linked') ? '' : `pop${windowId}.`);
    addEventListener('pagehide', removeWindowKeys);
  } else {
    removeDetachedLeftovers();
  }

  const app = document.getElementById('app') ?? document.body;
  line(app, null, 'Pemola Chart');
  const status = line(app, 'status', '');
  status.className = 'status';
  status.title = 'Connection settings';
  const statusText = line(status, 'statusText', 'Starting…');
  addStatusListener((s) => {
    status.className = `status ${s.state}`;
    statusText.textContent = s.text;
    status.title = `${s.text} (click for connection settings)`;
  });
  const version = line(app, 'version', '');
  BackendApi.version().then((v) => { version.textContent = `version ${v}`; }, () => {});
  return ui;
}

start();
