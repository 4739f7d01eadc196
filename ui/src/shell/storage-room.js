// Local storage is one small store shared by every window: the day's trade flow must never crowd
// out the user's drawings, alerts and layouts. When a window starts, the trade flow of other days
// goes; a write that finds storage full removes trade flow (stale first, then today's, never
// anything else) and tries again; a write of the user's own data that still fails says so in a
// note instead of vanishing.

import { flowEvictionOrder, staleFlowKeys, writeWithEviction } from '../analysis/flow-storage.js';
import { nyDayNumber } from '../analysis/ny-day.js';
import { RawStore, onWriteRefused } from '../core/store.js';
import { snapNote } from './toasts.js';

export const NOT_SAVED_TITLE = 'Not saved';
export const NOT_SAVED_TEXT =
  'Browser storage is full or refused the change. It stays in this window until you close it.';

const today = () => nyDayNumber(Date.now() / 1000);

// Writes text under name, removing trade flow to make room; answers {ok, evicted, error}.
export function writeMakingRoom(name, text) {
  return writeWithEviction(RawStore, name, text, () => flowEvictionOrder(RawStore.entries(), today(), name));
}

// One note at a time: a refused store refuses every write until room is made.
let noteShown = null;

export function tellNotSaved() {
  if (noteShown?.isConnected) return;
  noteShown = snapNote(NOT_SAVED_TITLE, NOT_SAVED_TEXT);
}

// Start-up, right after the store: stale trade flow goes, and refused writes of the user's data
// make room and try again.
export function startStorageRoom() {
  for (const name of staleFlowKeys(RawStore.entries(), today())) RawStore.remove(name);
  onWriteRefused((name, text) => {
    const res = writeMakingRoom(name, text);
    if (!res.ok) {
      console.warn(`storage: ${name} not saved: ${res.error?.message ?? res.error}`);
      tellNotSaved();
    }
  });
}
