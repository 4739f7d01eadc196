// Comparison lines on one chart widget: the compare list and its input, the compare symbols'
// subscriptions and histories. What the compare frame draws is compare-data.js and
// compare-frame.js; live ticks extend the compare bars in live-bars.js.

import { COMPARE_FULL, addCompare, compareButton, compareLoadPlan } from '../analysis/compare-lines.js';
import { errorText } from '../core/bridge.js';
import { chartEnv } from './chart-env.js';

const noop = () => {};

// The compare symbols' subscriptions and histories for the load numbered `seq`: symbols no longer
// compared are let go, new ones subscribed, and each without bars asked for its history. An answer,
// bars or a failure, counts only while its load is current and its symbol still compared.
export function loadCmp(chart, seq = chart.loadSeq) {
  const api = chartEnv.api;
  const plan = compareLoadPlan(chart.cmp, chart.cmpSubs, new Set(chart.cmpBars.keys()));
  for (const s of plan.unsubscribe) {
    api.unsubscribe(s, false).catch(noop);
    chart.cmpSubs.delete(s);
    chart.cmpBars.delete(s);
  }
  for (const s of plan.subscribe) {
    chart.cmpSubs.add(s);
    api.subscribe(s, false).catch(noop);
  }
  for (const s of plan.history) {
    const current = () => seq === chart.loadSeq && chart.cmp.includes(s);
    api.history(s, chart.tf, !!chart.show.eth).then((bars) => {
      if (!current()) return;
      chart.cmpBars.set(s, Array.isArray(bars) ? bars : []);
      chart.schedule();
    }, (e) => {
      if (current()) chart.cb.hint?.(chart, `${s}: ${errorText(e)}`);
    });
  }
  chart.schedule();
}

// The compare list becomes `list`; the scale's unit changes between price and percent.
export function setCmp(chart, list) {
  chart.cmp = [...list];
  chart.yManual = null;
  chart.sel = null;
  chart.toolsEl.querySelector('[data-a="cmp"]')?.classList.toggle('on', chart.cmp.length > 0);
  chart.cb.changed?.(chart);
  if (chart.awake) loadCmp(chart);
  chart.schedule();
}

function closeInput(chart) {
  chart.cmpIn.hidden = true;
}

// The compare button: the "full" hint, or the input opened (empty, focused) or closed.
export function compareClick(chart) {
  chart.cb.activate?.(chart);
  const what = compareButton(chart.cmp.length, !chart.cmpIn.hidden);
  if (what === 'hint') {
    chart.cb.hint?.(chart, COMPARE_FULL);
  } else if (what === 'close') {
    closeInput(chart);
  } else {
    chart.cmpIn.value = '';
    chart.cmpIn.hidden = false;
    chart.cmpIn.focus();
  }
}

function onInputKey(chart, e) {
  // Typing here never reaches the page's shortcuts.
  e.stopPropagation();
  if (e.key === 'Escape') {
    closeInput(chart);
  } else if (e.key === 'Enter') {
    const text = chart.cmpIn.value;
    chart.cmpIn.value = '';
    const list = addCompare(text, chart.sym, chart.cmp);
    if (list) setCmp(chart, list);
    if (chart.cmp.length >= 2) closeInput(chart);
  }
}

function onLegendClick(chart, e) {
  const x = e.target.closest?.('button[data-rm]');
  if (!x) return;
  e.stopPropagation();
  setCmp(chart, chart.cmp.filter((s) => s !== x.dataset.rm));
}

export function wireCompare(chart) {
  // The button keeps the focus where it is, so that a press on it closes an open input instead of
  // blurring it first and opening it again.
  chart.toolsEl.querySelector('[data-a="cmp"]')?.addEventListener('mousedown', (e) => e.preventDefault());
  chart.cmpIn.addEventListener('keydown', (e) => onInputKey(chart, e));
  chart.cmpIn.addEventListener('blur', () => closeInput(chart));
  chart.legendEl.addEventListener('click', (e) => onLegendClick(chart, e));
}
