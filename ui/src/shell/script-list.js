// The window's indicator scripts: the evaluation cache, what each chart draws from its scripts, and
// the script rows of the Indicators card for the active chart (swatch, name, warning, Edit, switch).

import { chartVwap } from '../chart/indicators.js';
import { scriptName } from '../scripts/engine.js';
import { createScriptCache, evalScript, scriptsFor } from '../scripts/script-cache.js';
import { swatchColor } from '../scripts/script-texts.js';
import { activeChart, saveCharts } from './charts.js';
import { byId, el } from './dom.js';

const state = { ui: null, cache: createScriptCache() };

export const scriptList = () => state.ui.scripts;

// What the cache and the engine see of a chart. Its bars are what it shows (in replay, up to the
// replay point); ta.vwap asks the chart's own VWAP engine.
const chartInput = (chart) => ({
  slot: chart.slot, sym: chart.sym, tf: chart.tf, bars: chart.bars, vwap: () => chartVwap(chart),
});

// The cached {result} or {error} of a source on a chart.
export const evaluateOn = (src, chart) => evalScript(state.cache, src, chartInput(chart));

const answers = new WeakMap();

// What the chart draws from its scripts: none until the script list has started.
export function scriptsOfChart(chart) {
  if (!state.ui) return null;
  const answer = scriptsFor(state.cache, state.ui.scripts, chartInput(chart), (s) => chart.scriptOn(s), answers.get(chart));
  answers.set(chart, answer);
  return answer;
}

// The chart's own switch for the script.
export function switchScript(chart, script, on) {
  chart.scriptsOn[script.id] = on;
  saveCharts();
}

function scriptRow(script, chart) {
  const outcome = evaluateOn(script.src, chart);
  const name = scriptName(script.src);
  const on = chart.scriptOn(script);
  const row = el('div', 'row');
  const swatch = row.appendChild(el('span', 'sw'));
  swatch.style.background = swatchColor(outcome);
  const label = row.appendChild(el('span', 'name', name));
  label.title = name;
  if (outcome.error !== undefined) {
    const mark = label.appendChild(el('span', 'fail', ' ⚠'));
    mark.style.color = 'var(--down)';
    mark.title = outcome.error;
  }
  const edit = row.appendChild(el('button', 'link', 'Edit'));
  edit.type = 'button';
  edit.dataset.edit = script.id;
  const tog = row.appendChild(el('button', on ? 'tog on' : 'tog'));
  tog.type = 'button';
  tog.dataset.script = script.id;
  tog.setAttribute('aria-label', `Show ${name}`);
  return row;
}

// Fills the rows anew for the chart (the active one unless given).
export function renderScriptRows(chart = activeChart()) {
  const box = byId('scriptRows');
  if (!box || !chart || !state.ui) return;
  box.replaceChildren(...state.ui.scripts.map((s) => scriptRow(s, chart)));
}

const byScriptId = (id) => state.ui.scripts.find((s) => s.id === id);

// A click on an Edit button opens the editor; on a switch, the active chart's switch flips.
function onRowsClick(e, openEditor) {
  const button = e.target.closest('[data-edit], [data-script]');
  const script = button && byScriptId(button.dataset.edit ?? button.dataset.script);
  const chart = activeChart();
  if (!script || !chart) return;
  if (button.dataset.edit) {
    openEditor(script);
    return;
  }
  switchScript(chart, script, !chart.scriptOn(script));
  renderScriptRows(chart);
  chart.schedule();
}

// Charts ask for their scripts when they draw; the shell rebuilds the rows on the occasions it knows.
export function startScriptList(ui, openEditor) {
  state.ui = ui;
  byId('scriptRows')?.addEventListener('click', (e) => onRowsClick(e, openEditor));
}
