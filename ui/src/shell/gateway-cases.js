// The TWS connection dialog's decisions: which case it shows from a `GatewayInfo`, its state and
// the clock, what its main button does, and the gate that keeps its 3-second checks from
// overlapping without ever stalling them. Pure: the clock is an argument.

import { accountLabel, apiSettingsPath, portKind, twsPorts } from './settings-rules.js';

export const POLL_MS = 3000;
// A running TWS that has not let us in for this long is taken for misconfigured.
export const MISCONFIGURED_MS = 60000;
// After a successful open_tws the dialog says TWS is starting for this long.
export const STARTING_MS = 120000;

export const SWITCH_FAILED =
  'Couldn\u2019t save the connection setting. Try again, or change it in Settings (click the connection status).';

export function createGatewayState() {
  return { dismissed: false, busy: false, lastError: '', openedAt: 0, runningSince: 0 };
}

// The three API settings TWS needs, for the port.
export function apiSteps(port) {
  return [
    { name: 'Enable ActiveX and Socket Clients', value: 'ticked', yes: true },
    { name: 'Socket port', value: String(port), yes: true },
    { name: 'Allow connections from localhost only', value: 'ticked', yes: true },
  ];
}

const isPort = (v) => Number.isInteger(v) && v >= 1 && v <= 65535;

// "TWS Live" for a standard port, plain "TWS" for any other, so no case ever names an account
// that does not exist.
const twsName = (port) => (portKind(port) ? `TWS ${accountLabel(portKind(port))}` : 'TWS');

// The case to show. → {n, title, text, steps (null: none), button (null: none; else {label,
// action: {kind: 'open'} | {kind: 'switch', port} | {kind: 'check'}})}.
export function gatewayCase(info, state, nowMs) {
  const { port } = info;
  const k = portKind(port);
  const T = twsName(port);
  const A = k ? accountLabel(k) : 'IBKR';
  const open = info.can_open ? { label: 'Open TWS', action: { kind: 'open' } } : null;
  const err = state.lastError;
  if (isPort(info.other)) {
    const R = twsName(info.other);
    return {
      n: 1, title: `${R} is answering, not ${T}`, steps: null,
      text: err || `Pemola Chart is set to ${T} (port ${port}), but ${R} is answering on port ${info.other}.`,
      button: { label: `Use ${R}`, action: { kind: 'switch', port: info.other } },
    };
  }
  if (info.running && state.runningSince > 0 && nowMs - state.runningSince >= MISCONFIGURED_MS) {
    return {
      n: 2, title: 'TWS is open but isn\u2019t letting Pemola Chart in', steps: apiSteps(port),
      text: `In TWS click ${apiSettingsPath} and set these:`,
      button: { label: 'Try again', action: { kind: 'check' } },
    };
  }
  if (info.running || (state.openedAt > 0 && nowMs - state.openedAt < STARTING_MS)) {
    return {
      n: 3, title: 'TWS is starting', steps: null, button: null,
      text: `Log in to your ${A} account in TWS. This closes by itself once it\u2019s ready.`,
    };
  }
  if (info.gateway) {
    return {
      n: 4, title: 'Pemola Chart connects through TWS, not IB Gateway', steps: null, button: open,
      text: err || 'IB Gateway is open, but Pemola Chart uses TWS so you can trade in TWS while the charts run '
        + '(IBKR allows one login at a time). Close IB Gateway, then open TWS and log in to your '
        + `${A} account.`,
    };
  }
  if (k) {
    return {
      n: 5, title: 'TWS isn\u2019t running', steps: null, button: open,
      text: err || `${info.can_open ? 'Open TWS' : 'Open TWS from the Start menu'} and log in to your ${A} account. `
        + 'The charts connect by themselves as soon as it\u2019s ready.',
    };
  }
  return {
    n: 6, title: `Nothing is answering on port ${port}`, steps: null, button: null,
    text: `Open TWS and log in. Port ${port} must match the Socket port in TWS ${apiSettingsPath}. `
      + 'To use the standard port, click the connection status and choose '
      + `Live (${twsPorts.live}) or Paper (${twsPorts.paper}).`,
  };
}

// One answered check. → {state, view}: view {kind: 'hide'} (TWS answers), {kind: 'keep'} (dismissed
// or an action runs: what shows stays) or {kind: 'show', case}. A failed gateway_info is not
// passed here: it changes nothing.
export function gatewayCheck(state, info, nowMs) {
  if (info.up) return { state: createGatewayState(), view: { kind: 'hide' } };
  const runningSince = info.running ? state.runningSince || nowMs : 0;
  const next = { ...state, runningSince };
  if (next.dismissed || next.busy) return { state: next, view: { kind: 'keep' } };
  return { state: next, view: { kind: 'show', case: gatewayCase(info, next, nowMs) } };
}

// The main button's label while its action runs.
export const busyLabel = (label) => (label.startsWith('Open') ? 'Opening\u2026' : 'Switching\u2026');

// The main button pressed: null while another action runs (the press is ignored), else the state
// with the action running.
export const actionStart = (state) => (state.busy ? null : { ...state, busy: true });

// An action's end: its failure text (or null for success) becomes lastError; openedAt is set when
// open_tws succeeded.
export function actionDone(state, action, failure, nowMs) {
  const next = { ...state, busy: false, lastError: failure ? String(failure) : '' };
  if (!failure && action.kind === 'open') next.openedAt = nowMs;
  return next;
}

// The port switch's result from the settings read back after saving: null, or the failure text.
export const switchFailure = (target, settings) => (settings?.port === target ? null : SWITCH_FAILED);

// Checks never overlap, and a check that never answers must not stop the checks for good: after
// CHECK_STALE_MS the gate lets the next one start and drops the late answer.
export const CHECK_STALE_MS = 30000;

export function createCheckGate() {
  let current = 0;
  let running = false;
  let startedAt = 0;
  return {
    // → a token for the check to start, or null when one still runs.
    begin(nowMs) {
      if (running && nowMs - startedAt < CHECK_STALE_MS) return null;
      running = true;
      startedAt = nowMs;
      current += 1;
      return current;
    },
    // Called when the check ends, answered or failed. → whether its answer may be used.
    end(token) {
      if (token !== current) return false;
      running = false;
      return true;
    },
  };
}
