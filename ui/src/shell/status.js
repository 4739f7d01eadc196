// The connection status pill and the rule that a returning connection makes every chart recover.

import { addStatusListener } from '../core/events.js';
import { byId } from './dom.js';
import { openSettings } from './settings-dialog.js';

export const SIM_STATUS_TEXT = 'Sim prices (made up)';

// The main window starts as if the last status had been "ok", so a first "ok" recovers nothing. A
// page started in the middle of the run (a detached window, or the main window's page reloaded) may
// start while the connection is away, after its "connecting" went out: its charts' loads then fail,
// and the "ok" it hears first is the connection coming back.
let lastOk = true;

function recoveryRule(charts) {
  return (status) => {
    const ok = status?.state === 'ok';
    if (ok && !lastOk) {
      for (const chart of charts) Promise.resolve(chart.recover()).catch((err) => console.error(err));
    }
    lastOk = ok;
  };
}

function showStatus(status) {
  const pill = byId('status');
  const text = byId('statusText');
  if (!pill || !text) return;
  const words = String(status?.text ?? '');
  pill.className = `status ${String(status?.state ?? '')}`.trim();
  text.textContent = words;
  pill.title = `${words} (click for connection settings)`;
}

// Registered in this order: the charts recover before the pill changes.
export function installStatus(charts, { midRun = false } = {}) {
  lastOk = !midRun;
  addStatusListener(recoveryRule(charts));
  addStatusListener(showStatus);
  byId('status')?.addEventListener('click', () => openSettings());
}

// Inside the application with the simulated source chosen: no connection will ever report, so the
// pill says so at once. Its tooltip stays as it was.
export function showSimSource() {
  const pill = byId('status');
  const text = byId('statusText');
  if (!pill || !text) return;
  pill.className = 'status ok';
  text.textContent = SIM_STATUS_TEXT;
}
