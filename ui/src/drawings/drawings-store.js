// The drawings of each symbol, stored under "drawings." + namespace + symbol and kept in memory per
// key. Callers change the list that drawingsOf answers in place and then call saveDrawings; every
// chart of the window showing the symbol works on that one list.
//
// Stored records are outside input (older versions, other windows, hand edits): each is checked on
// its way in and a bad one is dropped alone. Only a user's edit is written: what a frame works out
// (a note's width, a fixed-range profile's prices) stays in memory, so two windows never answer each
// other's storage events with writes of their own.

import { PrefStore } from '../core/store.js';
import { readDrawings, storedDrawings } from './drawing-record.js';

const STORAGE_PREFIX = 'qv.drawings.';

// Empty in the main window and in a linked detached window; "pop" + id + "." in an independent one.
let namespace = '';
const cache = new Map();
// Moves on with every change of any kept list, so views of the drawings know when to build again.
let version = 0;

const keyOf = (symbol) => `drawings.${namespace}${symbol}`;

export function setDrawingNamespace(ns) {
  namespace = ns;   // the cache stays: its keys carry the namespace
  version++;
}

export const drawingsVersion = () => version;

export function drawingsOf(symbol) {
  const key = keyOf(symbol);
  let list = cache.get(key);
  if (!list) {
    list = readDrawings(PrefStore.get(key, undefined));
    cache.set(key, list);
  }
  return list;
}

export function saveDrawings(symbol) {
  version++;
  PrefStore.set(keyOf(symbol), storedDrawings(drawingsOf(symbol)));
}

// Another window changed some symbol's drawings: drop that list from the cache and tell the page.
// The writing window itself gets no event.
export function onDrawingsChanged(callback, target = globalThis) {
  target.addEventListener('storage', (e) => {
    if (typeof e.key !== 'string' || !e.key.startsWith(STORAGE_PREFIX)) return;
    cache.delete(e.key.slice(3));
    version++;
    callback();
  });
}

// A detached window's own copy of a symbol's stored drawings, taken from another namespace.
export function copyDrawings(symbol, fromNs, toNs) {
  const to = `drawings.${toNs}${symbol}`;
  PrefStore.set(to, PrefStore.get(`drawings.${fromNs}${symbol}`, []));
  cache.delete(to);
  version++;
}
