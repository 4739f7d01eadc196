// The one door to the page's local storage, shared by every window of the application. Every key
// gets the prefix "qv." and holds JSON. Reads never fail (they answer the default) and failed
// writes are dropped: the page goes on from its memory.

import { cleanPref, prefKey } from './pref-keys.js';

const PREFIX = 'qv.';

let storage = null;
let windowId = null;
// Hears every write the storage refused, with the text that was to be written (set at start-up).
let refused = null;
// Counts the storage's changes, this window's writes and other windows' alike (readPrefKept).
let changes = 0;
const kept = new Map();

// Run once at start-up. windowId is the URL parameter `pop` of a detached window, else null.
// `events` hears the storage events of other windows' writes.
export function initStore({ storage: s = null, windowId: id = null, events = globalThis } = {}) {
  storage = s;
  windowId = id || null;
  changes++;
  if (typeof events?.addEventListener === 'function') events.addEventListener('storage', () => changes++);
}

// The page's local storage, or null when the browser refuses it.
export function browserStorage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function getWindowId() {
  return windowId;
}

export function isDetached() {
  return windowId !== null;
}

// Per-window names live under "pop." + window id + "." in a detached window.
export function keyFor(name) {
  return windowId === null ? name : `pop.${windowId}.${name}`;
}

export const PrefStore = {
  get(name, fallback) {
    try {
      const raw = storage.getItem(PREFIX + name);
      if (raw === null || raw === '') return fallback;
      return JSON.parse(raw);
    } catch {
      return fallback;
    }
  },
  set(name, value) {
    changes++;
    let text;
    try {
      text = JSON.stringify(value);
      storage.setItem(PREFIX + name, text);
    } catch (err) {
      // Storage full or refused: the change lives on in memory, unless room is made for it.
      if (text !== undefined) refused?.(name, text, err);
    }
  },
  remove(name) {
    changes++;
    try {
      storage.removeItem(PREFIX + name);
    } catch {
      // ignored like every storage failure
    }
  },
};

// Items that a store keeps in a text form of its own (the trade flow's compact days): read answers
// the text or null and never fails; write throws when the storage refuses, so the caller can make
// room and try again.
export const RawStore = {
  read(name) {
    try {
      return storage.getItem(PREFIX + name);
    } catch {
      return null;
    }
  },
  write(name, text) {
    changes++;
    storage.setItem(PREFIX + name, text);
  },
  remove(name) {
    changes++;
    try {
      storage.removeItem(PREFIX + name);
    } catch {
      // ignored like every storage failure
    }
  },
  // Every stored item of the page as {name (without the prefix), text}.
  entries() {
    const out = [];
    for (const key of storedKeys()) {
      if (!key.startsWith(PREFIX)) continue;
      const text = RawStore.read(key.slice(PREFIX.length));
      if (text !== null) out.push({ name: key.slice(PREFIX.length), text });
    }
    return out;
  },
};

// What happens to a PrefStore write that the storage refused: fn(name, text, error) may make room
// and write again (shell/storage-room.js).
export function onWriteRefused(fn) {
  refused = fn;
}

const storedName = (name) => (prefKey(name)?.perWindow ? keyFor(name) : name);

// A key of the table, read through its check: the stored value when it is sound, else the
// default. Per-window names go through keyFor. `price` feeds the default of "near.".
export function readPref(name, { price } = {}) {
  return cleanPref(name, PrefStore.get(storedName(name), undefined), { detached: isDetached(), price });
}

// readPref's answer, kept until the storage changes (a write of this window or of another), for
// the tick path, which reads the same settings thousands of times a second. The answer is shared:
// callers must not change it. The key's entry and the checked stored value are kept with it, so a
// new price costs only the key's default, and nothing when a sound value is stored.
export function readPrefKept(name, { price } = {}) {
  let entry = kept.get(name);
  if (!entry || entry.changes !== changes) {
    const key = prefKey(name);
    if (!key) throw new Error(`no storage key ${name}`);
    const stored = PrefStore.get(storedName(name), undefined);
    const clean = stored === undefined ? undefined : key.check(stored);
    entry = { changes, key, fixed: clean !== undefined, price: NaN, value: clean };
    kept.set(name, entry);
  }
  if (!entry.fixed && !Object.is(entry.price, price)) {
    entry.price = price;
    entry.value = entry.key.def({ detached: isDetached(), price });
  }
  return entry.value;
}

export function writePref(name, value) {
  PrefStore.set(storedName(name), value);
}

// Every stored key, with its prefix, as the storage holds it.
export function storedKeys() {
  const keys = [];
  try {
    for (let i = 0; i < storage.length; i++) {
      const key = storage.key(i);
      if (key !== null) keys.push(key);
    }
  } catch {
    // unreadable storage holds nothing we can use
  }
  return keys;
}

function removeKeysStartingWith(prefixes) {
  changes++;
  for (const key of storedKeys()) {
    if (!prefixes.some((p) => key.startsWith(p))) continue;
    try {
      storage.removeItem(key);
    } catch {
      // ignored: the next start tries again
    }
  }
}

// Main window start-up: what detached windows of an earlier run left behind.
export function removeDetachedLeftovers() {
  removeKeysStartingWith([`${PREFIX}pop.`, `${PREFIX}drawings.pop`]);
}

// The page's session storage, which lives as long as its window, across reloads of the page; or
// null when the browser refuses it.
export function browserSessionStorage() {
  try {
    return globalThis.sessionStorage ?? null;
  } catch {
    return null;
  }
}

// Marks, in the session storage, that the page has started in this window.
const STARTED = `${PREFIX}started`;

// Whether the page started in this window before (this start is a reload of the page); the window's
// next start answers true.
export function startedBefore(session) {
  if (!session) return false;
  try {
    const before = session.getItem(STARTED) !== null;
    session.setItem(STARTED, 'true');
    return before;
  } catch {
    return false;
  }
}

// Where a detached window keeps its keys, in its session storage, while its page reloads.
const KEPT_WINDOW_KEYS = `${PREFIX}windowKeys`;

// A detached window, when its page unloads: its own per-window keys. They go from the shared
// storage at once, so that a saved layout no longer holds a window that closes; a copy stays in
// the window's session storage, which goes with the window, for a reload of the page (the web
// view's context menu offers one) to take back.
export function removeWindowKeys(session = null) {
  if (windowId === null) return;
  const prefix = `${PREFIX}pop.${windowId}.`;
  if (session) {
    const items = {};
    for (const { name, text } of RawStore.entries()) {
      if ((PREFIX + name).startsWith(prefix)) items[PREFIX + name] = text;
    }
    try {
      session.setItem(KEPT_WINDOW_KEYS, JSON.stringify({ id: windowId, items }));
    } catch {
      // a reload then starts the window afresh
    }
  }
  removeKeysStartingWith([prefix]);
}

// A detached window's start: the keys its page kept when it unloaded for a reload come back, each
// where nothing has taken its place.
export function restoreWindowKeys(session) {
  if (windowId === null || !session) return;
  let kept = null;
  try {
    kept = JSON.parse(session.getItem(KEPT_WINDOW_KEYS) ?? 'null');
    session.removeItem(KEPT_WINDOW_KEYS);
  } catch {
    return;
  }
  if (kept?.id !== windowId || kept.items === null || typeof kept.items !== 'object') return;
  const prefix = `${PREFIX}pop.${windowId}.`;
  for (const [key, text] of Object.entries(kept.items)) {
    if (!key.startsWith(prefix) || typeof text !== 'string') continue;
    const name = key.slice(PREFIX.length);
    try {
      if (RawStore.read(name) === null) RawStore.write(name, text);
    } catch {
      // ignored like every storage failure
    }
  }
}

// Other windows' writes of one key of the table (an exact name, without prefix) arrive here with
// the value as readPref would read it. The writing window itself gets no event.
export function onStoredChange(name, callback, target = globalThis) {
  target.addEventListener('storage', (e) => {
    if (e.key !== PREFIX + name) return;
    let value;
    try {
      value = e.newValue === null || e.newValue === '' ? undefined : JSON.parse(e.newValue);
    } catch {
      value = undefined;
    }
    callback(cleanPref(name, value, { detached: isDetached() }));
  });
}
