// The one list of hooks: what the shell asks of page features whose modules are not part of the
// page yet. Each feature puts its own function here when it starts; until then the shell goes on
// without it, and a page started outside the desktop shell names the empty ones in the console.
// A feature whose module exists is imported directly instead.
//
//   windowTitle()                     a detached window's title follows its chart
//
// And one list that many join: `joinResubscribe(fn)`. A settings save in any window makes the back
// end forget every subscription of every window; then each part that watches prices through the
// back end (the charts, the watchlist's quoted symbols, the market strip's internals, the alert
// symbols) subscribes again to what it still wants, without unsubscribing first.
export const shellHooks = {
  windowTitle: null,
};

// The names of the hooks that nothing has filled.
export function unfilledHooks(hooks = shellHooks) {
  return Object.keys(hooks).filter((name) => typeof hooks[name] !== 'function');
}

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
