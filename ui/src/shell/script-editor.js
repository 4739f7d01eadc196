// The script editor under the charts: one script at a time; Apply stores its text, switches it on in
// the active chart and reports what it produced. And "+ New script".

import { storeScripts } from '../core/ui-state.js';
import { newScriptSource } from '../scripts/default-scripts.js';
import { scriptName } from '../scripts/engine.js';
import { appliedText } from '../scripts/script-texts.js';
import { activeChart, redrawAll } from './charts.js';
import { byId } from './dom.js';
import { placeSplitters } from './layout.js';
import { evaluateOn, renderScriptRows, scriptList, startScriptList, switchScript } from './script-list.js';

const OPEN_FOOT = 'Ctrl+Enter applies the script and shows it on the selected chart.';
const TAB = '    ';

let ui = null;
let editing = null;

// The charts' height changes with the editor's.
function afterResize() {
  requestAnimationFrame(() => {
    placeSplitters();
    redrawAll();
  });
}

function setFoot(kind, text) {
  const foot = byId('edFoot');
  foot.className = kind ? `edfoot ${kind}` : 'edfoot';
  foot.textContent = text;
}

export function openEditor(script) {
  editing = script;
  byId('editor').hidden = false;
  const text = byId('edText');
  text.value = script.src;
  byId('edName').textContent = scriptName(script.src);
  setFoot('', OPEN_FOOT);
  afterResize();
  text.focus();
}

export function applyScript() {
  const chart = activeChart();
  if (!editing || !chart) return;
  const script = editing;
  script.src = byId('edText').value;
  switchScript(chart, script, true);
  const outcome = evaluateOn(script.src, chart);
  if (outcome.error !== undefined) setFoot('err', outcome.error);
  else setFoot('ok', appliedText(outcome.result));
  byId('edName').textContent = scriptName(script.src);
  storeScripts(ui);
  renderScriptRows(chart);
  redrawAll();
}

// Text that was not applied is dropped: the script keeps its last applied source.
export function closeEditor() {
  editing = null;
  byId('editor').hidden = true;
  afterResize();
}

// The new script's id is the time of its making, in milliseconds (the next free one).
export function newScript(nowMs = Date.now()) {
  const list = scriptList();
  let t = nowMs;
  while (list.some((s) => s.id === `s${t}`)) t++;
  const script = { id: `s${t}`, on: false, src: newScriptSource };
  list.push(script);
  renderScriptRows();
  openEditor(script);
  applyScript();
}

function onKey(e) {
  const text = e.currentTarget;
  if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
    e.preventDefault();
    applyScript();
  } else if (e.key === 'Tab' && !e.shiftKey && !e.ctrlKey && !e.altKey && !e.metaKey) {
    e.preventDefault();
    text.setRangeText(TAB, text.selectionStart, text.selectionEnd, 'end');
  }
}

export function startScripts(uiState) {
  ui = uiState;
  startScriptList(ui, openEditor);
  byId('newScript')?.addEventListener('click', () => newScript());
  byId('edApply')?.addEventListener('click', applyScript);
  byId('edClose')?.addEventListener('click', closeEditor);
  byId('edText')?.addEventListener('keydown', onKey);
}
