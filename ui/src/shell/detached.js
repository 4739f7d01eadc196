// Detached windows: a chart in a window of its own. The main window opens them; in a detached
// window this module runs the link button (follow the main window's symbol and share its
// drawings, or stay independent), the window's title, its stored geometry, the close request of a
// saved layout, and the clean-up when the page goes away.

import { BackendApi, closeWindow, createWindow, hasBridge, setWindowTitle } from '../core/bridge.js';
import { pageZoom } from '../core/pixel-ratio.js';
import {
  PrefStore, browserSessionStorage, getWindowId, onStoredChange, readPref, removeWindowKeys, writePref,
} from '../core/store.js';
import { copyDrawings, setDrawingNamespace } from '../drawings/drawings-store.js';
import { dropAlertSubscriptions } from './alerts.js';
import { activeChart, charts, redrawAll } from './charts.js';
import { byId, setText } from './dom.js';
import { refreshPanel } from './side-panel.js';
import { openSymbol } from './top-bar.js';
import { quotedNow } from './watchlist.js';
import { POP_MIN_SIZE, detachPlan, popFeatures, popTitle, windowGeomOf } from './window-rules.js';

export const GEOM_SAVE_MS = 2000;
const LINK_TIP = 'Off: this window is independent, changes stay here. On: it follows the symbol you pick in the main window and shares its drawings.';
const noop = () => {};

const ownNamespace = (id) => `pop${id}.`;

// Main window: opens a window with a copy of a chart. geom: a stored WindowGeom, or none.
export function openDetached(config, linked, geom) {
  const plan = detachPlan({ config, linked, geom, nowMs: Date.now(), random: Math.random, screen: globalThis.screen });
  for (const [name, value] of Object.entries(plan.keys)) PrefStore.set(`pop.${plan.id}.${name}`, value);
  copyDrawings(plan.drawingsOf, '', ownNamespace(plan.id));
  const { fit } = plan;
  if (!hasBridge) {
    globalThis.open(plan.url, plan.label, popFeatures(fit));
    return;
  }
  const place = fit.center ? { center: true } : { x: fit.x, y: fit.y };
  createWindow(plan.label, {
    url: plan.url, title: plan.title, width: fit.width, height: fit.height,
    minWidth: POP_MIN_SIZE.w, minHeight: POP_MIN_SIZE.h, ...place,
  }).catch((err) => {
    // No window: its keys must not make a saved layout hold it.
    for (const name of Object.keys(plan.keys)) PrefStore.remove(`pop.${plan.id}.${name}`);
    console.error(err);
  });
}

// ---- inside a detached window ----

let linked = false;

function showLink() {
  const button = byId('linkBtn');
  button?.classList.toggle('on', linked);
  setText(byId('linkText'), linked ? 'Linked to main' : 'Independent');
}

function follow(symbol) {
  const chart = activeChart();
  if (linked && symbol && chart && symbol !== chart.sym) openSymbol(symbol);
}

// Going independent keeps what the window showed: the shared drawings of the active chart's symbol
// become the window's own.
export function setLinked(on, { first = false } = {}) {
  const chart = activeChart();
  if (!first && linked && !on && chart) copyDrawings(chart.sym, '', ownNamespace(getWindowId()));
  linked = on;
  writePref('linked', on);
  setDrawingNamespace(on ? '' : ownNamespace(getWindowId()));
  showLink();
  for (const c of charts) c.sel = null;
  refreshPanel();
  redrawAll();
  if (on) follow(readPref('linkSym'));
}

export function updatePopTitle() {
  const chart = activeChart();
  if (!chart) return;
  const title = popTitle(chart.sym);
  document.title = title;
  if (hasBridge) setWindowTitle(title).catch(noop);
}

function saveGeom() {
  // The shell makes a window in the screen's units; a browser sizes its pop-up in the page's CSS px.
  writePref('geom', windowGeomOf(globalThis, hasBridge ? pageZoom(globalThis) : 1));
}

function closeSelf() {
  if (!hasBridge) {
    globalThis.close();
    return;
  }
  closeWindow().catch(() => globalThis.close());
}

// A page that goes for good gives up what it subscribed: its charts', its quotes' and (the main
// window's) its alerts'. The back end counts every window's subscribers, and the page after a
// reload subscribes afresh. The market strip and the volume read's stocks never unsubscribe.
export function dropSubscriptions() {
  for (const chart of charts) chart.sleep();
  for (const symbol of quotedNow()) BackendApi.unsubscribe(symbol, false).catch(noop);
  dropAlertSubscriptions();
}

// The page goes away: its subscriptions and its keys go with it (a reload takes the keys back).
// Its own drawings stay until the main window starts again.
let unloaded = false;
let geomTimer = null;

function unload() {
  // The shell runs it when the window closes, before the page's own pagehide.
  if (unloaded) return;
  unloaded = true;
  // The page lives on for a moment while the shell destroys the window: a geometry saved then
  // would bring back a key of a window that has gone.
  clearInterval(geomTimer);
  dropSubscriptions();
  removeWindowKeys(browserSessionStorage());
}

// Run once the window's chart exists and its layout is applied.
export function startDetached() {
  const button = byId('linkBtn');
  if (button) {
    button.hidden = false;
    button.title = LINK_TIP;
    button.addEventListener('click', () => setLinked(!linked));
  }
  setLinked(readPref('linked'), { first: true });
  updatePopTitle();
  onStoredChange('linkSym', follow);
  onStoredChange('closePops', closeSelf);
  saveGeom();
  geomTimer = setInterval(saveGeom, GEOM_SAVE_MS);
  globalThis.addEventListener('pagehide', unload);
}
