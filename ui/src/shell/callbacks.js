// The ChartCallbacks every chart of the window gets.

import { openAlertMenu } from './alerts.js';
import { chartConfigOf } from './chart-configs.js';
import { activateChart, chartChanged, showHint } from './charts.js';
import { openDetached } from './detached.js';
import { toggleMax } from './layout.js';
import { announceTested } from './level-bells.js';
import { setTool } from './rail.js';
import { scriptsOfChart } from './script-list.js';
import { openSnapshotMenu } from './snapshot-menu.js';

// A detached window gives no `detach` and no `tested`: its charts then have no detach button and
// report no tested breaks.
export function chartCallbacks({ detached }) {
  const cb = {
    activate: activateChart,
    hint: showHint,
    toolDone: () => setTool('cursor'),
    maximize: toggleMax,
    changed: chartChanged,
    snapshot: openSnapshotMenu,
    alertMenu: openAlertMenu,
    scriptsFor: scriptsOfChart,
  };
  if (!detached) {
    cb.detach = (chart) => openDetached(chartConfigOf(chart), false, null);
    cb.tested = announceTested;
  }
  return cb;
}
