// The TWS dialog of the main window: while TWS does not answer on the configured port it says why
// and offers the one action that helps. The back end is asked every 3 seconds for the whole
// page's life; which case shows is decided in gateway-cases.js.

import { BackendApi } from '../core/bridge.js';
import { byId, el } from './dom.js';
import {
  POLL_MS, actionDone, actionStart, busyLabel, createCheckGate, createGatewayState, gatewayCheck, switchFailure,
} from './gateway-cases.js';

function showSteps(steps) {
  const list = byId('gwSteps');
  list.replaceChildren();
  for (const step of steps ?? []) {
    list.append(el('dt', null, step.name), el('dd', step.yes ? 'yes' : 'no', step.value));
  }
  list.hidden = !steps;
  byId('gwAfter').hidden = !steps;
}

// switchPort (port): saves the current settings with that port and restarts the charts.
// now: the clock in milliseconds.
export function startGatewayHelper(switchPort, now = () => Date.now()) {
  const dialog = byId('gw');
  const button = byId('gwOpen');
  if (!dialog || !button) return;
  let state = createGatewayState();
  // The main button's remembered {label, action}, or null.
  let shownButton = null;
  const gate = createCheckGate();

  const show = (c) => {
    byId('gwTitle').textContent = c.title;
    byId('gwText').textContent = c.text;
    showSteps(c.steps);
    button.hidden = !c.button;
    if (!state.busy && c.button) {
      button.textContent = c.button.label;
      button.disabled = false;
    }
    shownButton = c.button;
    dialog.hidden = false;
  };

  async function check() {
    const token = gate.begin(now());
    if (token === null) return;
    let info;
    try {
      info = await BackendApi.gatewayInfo();
    } catch {
      gate.end(token);
      return;
    }
    if (!gate.end(token) || !info || typeof info !== 'object') return;
    const result = gatewayCheck(state, info, now());
    state = result.state;
    if (result.view.kind === 'hide') dialog.hidden = true;
    else if (result.view.kind === 'show') show(result.view.case);
  }

  async function work(action) {
    if (action.kind === 'open') {
      await BackendApi.openTws();
      return null;
    }
    await switchPort(action.port);
    return switchFailure(action.port, await BackendApi.settings());
  }

  async function run({ label, action }) {
    const started = actionStart(state);
    if (!started) return;
    state = started;
    button.disabled = true;
    button.textContent = busyLabel(label);
    let failure;
    try {
      failure = await work(action);
    } catch (err) {
      failure = err?.message ?? String(err);
    }
    state = actionDone(state, action, failure, now());
    button.disabled = false;
    button.textContent = label;
    check();
  }

  button.addEventListener('click', () => {
    if (!shownButton) return;
    // "Try again" only asks at once; it is not an action that makes the dialog busy.
    if (shownButton.action.kind === 'check') check();
    else run(shownButton);
  });
  byId('gwLater').addEventListener('click', () => {
    state = { ...state, dismissed: true };
    dialog.hidden = true;
  });

  check();
  setInterval(check, POLL_MS);
}
