// The drawings of each symbol, stored under "drawings." + namespace + symbol and cached per key.
// Callers change the list that drawingsOf answers in place and then call saveDrawings.

import { PrefStore, readPref } from './store.js';

const STORAGE_PREFIX = 'qv.drawings.';

// Empty in the main window and in a linked detached window; "pop" + id + "." in an independent one.
let namespace = '';
const cache = new Map();

const keyOf = (symbol) => `drawings.${namespace}${symbol}`;

export function setDrawingNamespace(ns) {
  namespace = ns;   // the cache stays: its keys carry the namespace
}

export function drawingNamespace() {
  return namespace;
}

export function drawingsOf(symbol) {
  const key = keyOf(symbol);
  let list = cache.get(key);
  if (!list) {
    list = readPref(key);
    cache.set(key, list);
  }
  return list;
}

// The text note's measured width `_w` belongs to the last frame, not to the drawing.
export function saveDrawings(symbol) {
  const stored = drawingsOf(symbol).map(({ _w, ...rest }) => rest);
  PrefStore.set(keyOf(symbol), stored);
}

// Another window changed some symbol's drawings: drop that list from the cache and tell the page.
export function onDrawingsChanged(callback, target = globalThis) {
  target.addEventListener('storage', (e) => {
    if (typeof e.key !== 'string' || !e.key.startsWith(STORAGE_PREFIX)) return;
    cache.delete(e.key.slice(3));
    callback();
  });
}
