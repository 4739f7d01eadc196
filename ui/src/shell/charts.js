// The window's charts: one widget per stored configuration, made once at start-up and never added
// to or removed; the active chart that the top bar, side panel and keyboard act on; the fan-out of
// ticks and feed events; the hints shown over a chart.

import { sameConfigs } from '../analysis/replay-state.js';
import { ChartView } from '../chart/chart-view.js';
import { addFeedListener, addTickListener } from '../core/events.js';
import { isDetached, writePref } from '../core/store.js';
import { tfLabel } from '../core/timeframes.js';
import { chartArgs, chartConfigOf } from './chart-configs.js';
import { updatePopTitle } from './detached.js';
import { byId } from './dom.js';
import { joinResubscribe } from './resubscribe.js';
import { renderScriptRows } from './script-list.js';
import { refreshPanel } from './side-panel.js';
import { followActive } from './top-bar.js';

// How long a hint stays before the chart's own tool hint comes back.
export const HINT_MS = 2500;

export const charts = [];
let active = null;

export const activeChart = () => active;

// A failing chart must not keep the event from the charts after it.
function eachChart(fn) {
  for (const chart of charts) {
    try {
      fn(chart);
    } catch (err) {
      console.error(err);
    }
  }
}

export function createCharts(configs, globalShow, callbacks, grid) {
  configs.forEach((config, slot) => {
    const a = chartArgs(config, globalShow);
    const chart = new ChartView(a.sym, a.tf, a.cmp, callbacks, a.show, a.scr);
    chart.slot = slot;
    charts.push(chart);
    grid.appendChild(chart.box);
  });
  addTickListener((tick) => eachChart((c) => c.onTick(tick)));
  addFeedListener((ev) => eachChart((c) => c.onFeed(ev)));
  joinResubscribe(() => eachChart((c) => {
    Promise.resolve(c.resubscribe()).catch((err) => console.error(err));
  }));
}

// Stored only when the list differs from the one stored last: replay calls `changed` with every
// step, up to ten times a second, without changing any configuration.
let savedConfigs = null;

export function saveCharts() {
  const configs = charts.map(chartConfigOf);
  if (sameConfigs(configs, savedConfigs)) return;
  savedConfigs = configs;
  writePref('charts', configs);
}

export function redrawAll() {
  eachChart((c) => c.schedule());
}

// The charts whose box has room on screen, in slot order.
export function visibleCharts() {
  return charts.filter((c) => c.box.isConnected && c.box.getClientRects().length > 0);
}

// The timeframe label and the marked menu item.
export function showTf(code) {
  const label = byId('tfLab');
  if (label) label.textContent = tfLabel(code);
  for (const item of byId('tfMenu')?.querySelectorAll('[data-tf]') ?? []) {
    item.classList.toggle('on', item.dataset.tf === code);
  }
}

export function activateChart(chart) {
  const box = byId('sym');
  if (box) box.value = chart.sym;
  if (chart === active) return;
  const previous = active;
  if (previous) {
    previous.sel = null;
    previous.box.classList.remove('active');
    previous.hintEl.hidden = true;
    previous.schedule();
  }
  active = chart;
  chart.box.classList.add('active');
  showTf(chart.tf);
  followActive();
  writePref('active', chart.slot);
  if (!isDetached()) writePref('linkSym', chart.sym);
  chart.setToolUi();
  renderScriptRows(chart);
  refreshPanel();
}

// A short notice over the chart. A newer, different text keeps its own 2.5 s: the older timer
// finds another text there and leaves it alone.
export function showHint(chart, text) {
  const hint = chart.hintEl;
  hint.textContent = text;
  hint.hidden = false;
  setTimeout(() => {
    if (hint.textContent === text) chart.setToolUi();
  }, HINT_MS);
}

export function chartChanged(chart) {
  saveCharts();
  if (chart !== active) return;
  refreshPanel();
  if (isDetached()) updatePopTitle();
}
