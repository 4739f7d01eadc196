// Page start-up, run once, top to bottom. The bridge and its event listeners come first, before
// any other module starts anything; then the preference store, the window kind, the charts, the
// shell's controls, the active chart and the layout, which wakes the charts it shows; the watchlist
// and the rail once the first chart has painted. The page's faces are in place before all of it
// (page-fonts.js, imported first). The script is in the document's head, after the style sheet: it
// runs before the body is parsed, so that nothing of the page is laid out before the faces are
// there, and starts the page once the body is in.

import './core/page-fonts.js';
import { BackendApi, hasBridge, startBridge } from './core/bridge.js';
import { onDrawingsChanged, setDrawingNamespace } from './drawings/drawings-store.js';
import {
  browserSessionStorage, browserStorage, initStore, readPref, removeDetachedLeftovers, restoreWindowKeys,
  startedBefore,
} from './core/store.js';
import { createUiState } from './core/ui-state.js';
import { previewBackend } from './preview/preview-backend.js';
import { previewPrice } from './preview/preview-price.js';
import { wireAbout } from './shell/about-card.js';
import { holdKeysInDialogs } from './shell/dialog-focus.js';
import { startAlerts } from './shell/alerts.js';
import { startBells } from './shell/level-bells.js';
import { chartCallbacks } from './shell/callbacks.js';
import { migrateStacked, readChartConfigs } from './shell/chart-configs.js';
import { fontsChanged } from './chart/pen.js';
import { reselect } from './chart/chart-drawings.js';
import { afterFirstPaint } from './core/start-order.js';
import { activateChart, charts, createCharts, redrawAll } from './shell/charts.js';
import { dropSubscriptions, startDetached } from './shell/detached.js';
import { byId } from './shell/dom.js';
import { startGatewayHelper } from './shell/gateway-dialog.js';
import { applyLayout, readLayoutState, wireLayout } from './shell/layout.js';
import { wireMarket } from './shell/market-card.js';
import { installPageKeys } from './shell/page-keys.js';
import { startScripts } from './shell/script-editor.js';
import { buildRail } from './shell/rail.js';
import { switchPort, wireSettings } from './shell/settings-dialog.js';
import { startSavedLayouts } from './shell/saved-layouts.js';
import { refreshPanel, startPanel, wireFolding } from './shell/side-panel.js';
import { installStatus, showSimSource } from './shell/status.js';
import { wireTopBar } from './shell/top-bar.js';
import { startTopBarFit } from './shell/top-fit.js';
import { startBasisAverage, startClock } from './shell/top-readouts.js';
import { startStorageRoom } from './shell/storage-room.js';
import { startTradeFlow } from './shell/trade-flow.js';
import { startVolumeRead } from './shell/volume-read.js';
import { startUpdateChecks } from './shell/update-notice.js';
import { startWatchlist } from './shell/watchlist.js';
import { makeWindowId, windowKind } from './shell/window-rules.js';

// The market strip and its card belong to the main window.
function removeMarket() {
  byId('market')?.remove();
  document.querySelector('.side [data-card="market"]')?.remove();
}

// Canvas text drawn before the page's fonts are there uses a fallback face; each time a face has
// loaded for the first time every chart paints again, its cached layers too. (Faces loaded before
// are reported again as the layout changes; they change nothing.)
function repaintWhenFontsLoad() {
  const fonts = document.fonts;
  if (!fonts) return;
  const seen = new Set();
  const repaint = (faces) => {
    let fresh = false;
    for (const face of faces) {
      const key = `${face.family}|${face.weight}|${face.style}|${face.unicodeRange}`;
      if (face.status !== 'loaded' || seen.has(key)) continue;
      seen.add(key);
      fresh = true;
    }
    if (!fresh) return;
    fontsChanged();
    redrawAll();
  };
  fonts.addEventListener('loadingdone', (e) => repaint(e.fontfaces ?? []));
  fonts.ready.then(() => repaint([...fonts]), () => {});
}

// A reload of the main window (the web view's context menu offers one) starts a page that
// subscribes afresh: what this page holds would never be given up, and a symbol left afterwards
// would go on streaming.
let dropped = false;

function dropOnLeave(e) {
  if (e.persisted || dropped) return;
  dropped = true;
  dropSubscriptions();
}

function start() {
  startBridge(globalThis, previewBackend);

  // A `pop` parameter that is no sound id still makes a detached window, under an id of its own.
  const kind = windowKind(location.search);
  const windowId = kind.detached ? kind.id ?? makeWindowId(Date.now()) : null;
  initStore({ storage: browserStorage(), windowId });
  startStorageRoom();
  const ui = createUiState();
  startTradeFlow(() => charts);
  startVolumeRead();

  const detached = windowId !== null;
  // A reload of the main window's page (the web view's context menu offers one) comes in the
  // middle of the run.
  const reloaded = !detached && startedBefore(browserSessionStorage());
  if (detached) {
    restoreWindowKeys(browserSessionStorage());
    document.body.classList.add('pop');
    setDrawingNamespace(readPref('linked') ? '' : `pop${windowId}.`);
  } else if (!reloaded) {
    // A reload finds the detached windows of this run still open: their keys are theirs, not what
    // an earlier run left behind.
    removeDetachedLeftovers();
  }

  const configs = readChartConfigs();
  if (!detached) migrateStacked();
  readLayoutState();

  const grid = byId('charts');
  createCharts(configs, ui.show, chartCallbacks({ detached }), grid);

  startPanel();
  startClock();
  startBasisAverage();

  wireFolding();
  wireLayout(grid);
  installPageKeys();
  holdKeysInDialogs();
  startTopBarFit();
  wireTopBar(ui);
  startScripts(ui);

  installStatus(charts, { midRun: detached || reloaded });
  wireSettings();
  repaintWhenFontsLoad();

  onDrawingsChanged(() => {
    for (const chart of charts) reselect(chart);
    refreshPanel();
    redrawAll();
  });

  const slot = Math.min(readPref('active'), charts.length - 1);
  activateChart(charts[slot] ?? charts[0]);
  applyLayout();
  if (detached) startDetached();
  startAlerts({ detached });
  if (!detached) globalThis.addEventListener('pagehide', dropOnLeave);
  startBells({ detached });
  // The watchlist's rows and quotes and the drawing tools' rail sit beside the charts and change
  // none of them; building them waits until the first chart is on screen.
  afterFirstPaint(() => {
    startWatchlist();
    buildRail();
  });

  BackendApi.settings().then((s) => {
    if (hasBridge && s?.source === 'sim') showSimSource();
  }, () => {});

  if (detached) removeMarket();
  else wireMarket((t) => previewPrice('SPX', t));
  if (!detached) startSavedLayouts();
  if (!detached && hasBridge) startGatewayHelper(switchPort);
  if (!detached && hasBridge) startUpdateChecks();
  wireAbout();
  return ui;
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
else start();
