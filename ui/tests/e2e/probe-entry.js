// Loaded by probe.html: the page's modules, not started, for the end-to-end tests to drive.
import * as bridge from '../../src/core/bridge.js';
import * as events from '../../src/core/events.js';
import * as store from '../../src/core/store.js';
import * as drawings from '../../src/drawings/drawings-store.js';
import * as ui from '../../src/core/ui-state.js';
import * as preview from '../../src/preview/preview-backend.js';
import * as time from '../../src/core/ny-time.js';

window.probe = {
  ...bridge, ...events, ...store, ...drawings, ...ui, ...preview, ...time,
  // As the page starts it: the preview answers when there is no shell.
  startBridge: () => bridge.startBridge(globalThis, preview.previewBackend),
  hasBridge: () => bridge.hasBridge,
};
