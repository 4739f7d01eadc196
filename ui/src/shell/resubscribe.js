// The list that every part watching prices through the back end joins: `joinResubscribe(fn)`. A
// settings save in any window makes the back end forget every subscription of every window; then
// each part (the charts, the watchlist's quoted symbols, the market strip's internals, the alert
// symbols) subscribes again to what it still wants, without unsubscribing first.

const resubscribers = [];

export function joinResubscribe(fn) {
  resubscribers.push(fn);
}

// One part that fails must not leave the parts after it quiet.
export function resubscribeAll() {
  for (const fn of resubscribers) {
    try {
      Promise.resolve(fn()).catch((err) => console.error(err));
    } catch (err) {
      console.error(err);
    }
  }
}
