// The page's calls to the desktop shell through a fake of the shell's bridge object whose replies
// the test hands out one by one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { callBackend, startBridge } from '../../src/core/bridge.js';

function fakeWindow() {
  const listeners = [];
  const calls = [];
  return {
    calls,
    pemola: {
      invoke: (command) => new Promise((resolve, reject) => calls.push({ command, resolve, reject })),
      listen: () => Promise.resolve(0),
    },
    addEventListener: (type, fn) => listeners.push({ type, fn }),
    dispatch: (event) => listeners.filter((l) => l.type === event.type).forEach((l) => l.fn(event)),
  };
}

// Lets every settled reply run what waits on it.
const settle = () => new Promise((resolve) => setImmediate(resolve));

// The cases share the module's one bridge, so they run in this order.
test('replies reach the page until it is unloaded for good, and nothing after that', async () => {
  const root = fakeWindow();
  startBridge(root);
  const heard = [];
  const call = (command) => callBackend(command, { symbol: 'SPX' })
    .then((value) => heard.push(`${command}: ${value}`), (err) => heard.push(`${command} failed: ${err.message}`));

  call('get_levels');
  call('history');
  root.calls[0].resolve('levels');
  root.calls[1].reject('no data');
  await settle();
  assert.deepEqual(heard, ['get_levels: levels', 'history failed: no data']);

  // Into the back-forward cache: the page may come back, so its replies still count.
  call('fills');
  root.dispatch({ type: 'pagehide', persisted: true });
  root.calls[2].resolve('fills');
  await settle();
  assert.deepEqual(heard.slice(2), ['fills: fills']);

  // A reload: what was asked before it is answered after it, to a page that is gone.
  call('get_levels');
  call('cached');
  root.dispatch({ type: 'pagehide', persisted: false });
  root.calls[3].resolve('levels');
  root.calls[4].reject('too late');
  await settle();
  assert.deepEqual(heard.slice(3), []);
});
