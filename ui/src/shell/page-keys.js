// The page's one keyboard listener: it carries out the shortcuts that shortcuts.js picks for the
// active chart.

import { activeChart, charts } from './charts.js';
import { layoutState, toggleMax } from './layout.js';
import { setTool } from './rail.js';
import { pageShortcut } from './shortcuts.js';
import { refreshPanel } from './side-panel.js';

// Every chart drops its measurement and selection, a maximized chart is restored, the cursor comes
// back.
export function escapeCharts() {
  for (const chart of charts) {
    chart.measure = null;
    chart.sel = null;
    chart.schedule();
  }
  if (layoutState.max) toggleMax(layoutState.max);
  setTool('cursor');
}

function onKey(e) {
  const chart = activeChart();
  const answer = pageShortcut(
    { key: e.key, code: e.code, ctrlKey: e.ctrlKey, altKey: e.altKey, repeat: e.repeat, targetTag: e.target?.tagName },
    { replaying: !!chart?.replay, hasSelection: !!chart?.sel },
  );
  if (!answer) return;
  if (answer.prevent) e.preventDefault();
  switch (answer.action) {
    case 'replay-toggle':
    case 'replay-step':
      chart.replayKey(e.key);
      break;
    case 'delete-drawing':
      chart.removeSel();
      refreshPanel();
      break;
    case 'escape':
      escapeCharts();
      break;
    case 'tool':
      setTool(answer.tool);
      break;
    default:
      break;
  }
}

export function installPageKeys(doc = globalThis.document) {
  doc.addEventListener('keydown', onKey);
}
