// The page's calls to the desktop shell through a fake of the shell's bridge object whose replies
// the test hands out one by one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BackendApi, callBackend, startBridge } from '../../src/core/bridge.js';

function fakeWindow() {
  const listeners = [];
  const calls = [];
  const events = new Map();
  return {
    calls,
    pemola: {
      invoke: (command, args) => new Promise((resolve, reject) => calls.push({ command, args, resolve, reject })),
      listen: (name, fn) => {
        events.set(name, fn);
        return Promise.resolve(0);
      },
    },
    emit: (name, payload) => events.get(name)({ event: name, payload }),
    addEventListener: (type, fn) => listeners.push({ type, fn }),
    dispatch: (event) => listeners.filter((l) => l.type === event.type).forEach((l) => l.fn(event)),
  };
}

// Lets every settled reply run what waits on it.
const settle = () => new Promise((resolve) => setImmediate(resolve));

// The cases share the module's one bridge, so they run in this order.
test('identical history requests in flight make one back-end call; each asker gets bars of its own', async (t) => {
  const root = fakeWindow();
  startBridge(root);
  const bars = (...closes) => closes.map((c, i) => ({ t: 60 * i, o: c, h: c, l: c, c, v: 1 }));
  const asks = () => root.calls.map(({ command, args }) => `${command} ${args.symbol} ${args.tf} ${args.ext}`);
  const outcome = (p) => p.then((value) => ({ value }), (error) => ({ error: error.message }));

  await t.test('a repeat joins the call in flight; another symbol, timeframe or hours asks on its own', async () => {
    const first = BackendApi.history('ES', '1', true);
    const others = [['SPX', '1', true], ['ES', '5', true], ['ES', '1', false], ['es', '1', true]]
      .map((args) => BackendApi.history(...args));
    const repeat = BackendApi.history('ES', '1', 1);
    assert.deepEqual(asks(), ['history ES 1 true', 'history SPX 1 true', 'history ES 5 true', 'history ES 1 false',
      'history es 1 true']);
    // A bar without a close is dropped for every asker.
    root.calls[0].resolve([...bars(10, 11), { t: 120, o: 1, h: 1, l: 1, v: 1 }]);
    root.calls.slice(1).forEach((call, i) => call.resolve(bars(i)));
    const [a, b] = await Promise.all([first, repeat]);
    assert.deepEqual([a, b], [bars(10, 11), bars(10, 11)]);
    assert.deepEqual(await Promise.all(others), [bars(0), bars(1), bars(2), bars(3)]);
    // One asker growing its list or changing a bar in place leaves the other's as answered.
    a.push(...bars(12));
    a[1].c = 99;
    b[0].h = 50;
    assert.deepEqual([a.length, a[0].h, b.length, b[1].c], [3, 10, 2, 11]);
  });

  await t.test('a failure reaches every asker, and the next request asks again', async () => {
    root.calls.length = 0;
    const asked = [BackendApi.history('NQ', '1', true), BackendApi.history('NQ', '1', true)].map(outcome);
    root.calls[0].reject('no market data permissions');
    assert.deepEqual(await Promise.all(asked), Array(2).fill({ error: 'no market data permissions' }));
    const again = BackendApi.history('NQ', '1', true);
    assert.deepEqual(asks(), ['history NQ 1 true', 'history NQ 1 true']);
    root.calls[1].resolve(bars(7));
    assert.deepEqual(await again, bars(7));
  });

  for (const [event, payload] of [['status', { state: 'ok', text: 'IBKR · TWS 7496' }], ['feed', { symbol: 'ES', state: 'live' }]]) {
    await t.test(`a request after a ${event} event asks afresh, and the earlier answer leaves it be`, async () => {
      root.calls.length = 0;
      const before = BackendApi.history('ES', '1', true);
      root.emit(event, payload);
      const after = BackendApi.history('ES', '1', true);
      assert.equal(root.calls.length, 2);
      root.calls[0].resolve(bars(1));
      assert.deepEqual(await before, bars(1));
      // Asked while the fresh request is still out: it joins that one.
      const joined = BackendApi.history('ES', '1', true);
      assert.equal(root.calls.length, 2);
      root.calls[1].resolve(bars(1, 2));
      assert.deepEqual(await Promise.all([after, joined]), [bars(1, 2), bars(1, 2)]);
    });
  }

  await t.test('a request after the answer is in asks the back end again', async () => {
    root.calls.length = 0;
    const early = BackendApi.history('ES', '1', true);
    root.calls[0].resolve(bars(1));
    assert.deepEqual(await early, bars(1));
    const later = BackendApi.history('ES', '1', true);
    assert.equal(root.calls.length, 2);
    root.calls[1].resolve(bars(1, 2));
    assert.deepEqual(await later, bars(1, 2));
  });
});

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
