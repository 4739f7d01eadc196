// The window's copy of the alert list (qv.alerts), shared by every window through storage. The
// list is replaced, never changed in place; each replacement is stored and told to the listeners,
// and so is a change another window stored (the storage event). Stored alerts are checked on the
// way in (pref-keys.js alertRecord): a bad one is dropped alone.

import { onStoredChange, readPref, writePref } from './store.js';

let list = null;
const listeners = [];

function changed() {
  for (const fn of listeners) {
    try {
      fn(list);
    } catch (err) {
      console.error(err);
    }
  }
}

export function allAlerts() {
  if (list === null) list = readPref('alerts');
  return list;
}

export function storeAlerts(next) {
  list = next;
  writePref('alerts', next);
  changed();
}

export function onAlertsChange(fn) {
  listeners.push(fn);
}

// Another window's write reloads the list. Run once at start-up.
export function followStoredAlerts(target = globalThis) {
  onStoredChange('alerts', (value) => {
    list = value;
    changed();
  }, target);
}
