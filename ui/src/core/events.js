// The three back-end event fan-outs. Callbacks are only ever appended and run in the order they
// were added, synchronously, each with the event's payload. A tick that fails its check at intake
// (intake.js) reaches no one.

import { cleanTick } from './intake.js';

export const tickListeners = [];
export const statusListeners = [];
export const feedListeners = [];

export function addTickListener(fn) {
  tickListeners.push(fn);
}

export function addStatusListener(fn) {
  statusListeners.push(fn);
}

export function addFeedListener(fn) {
  feedListeners.push(fn);
}

// One callback that throws must not keep the event from the callbacks after it. A callback added
// while an event is being delivered gets only later events.
function deliver(list, payload) {
  for (let i = 0, n = list.length; i < n; i++) {
    try {
      list[i](payload);
    } catch (err) {
      console.error(err);
    }
  }
}

export function deliverTick(tick) {
  const checked = cleanTick(tick);
  if (checked) deliver(tickListeners, checked);
}

export function deliverStatus(status) {
  deliver(statusListeners, status);
}

export function deliverFeed(feed) {
  deliver(feedListeners, feed);
}
