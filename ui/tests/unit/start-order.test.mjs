import { test } from 'node:test';
import assert from 'node:assert/strict';

// The module keeps the page's one start-up: each case takes a fresh copy of it.
let copies = 0;
const freshStartOrder = () => import(`../../src/core/start-order.js?copy=${++copies}`);

// A few turns of the task queue, as many as an idle page would run before rendering.
const tasks = async (n = 5) => {
  for (let i = 0; i < n; i++) await new Promise((resolve) => setImmediate(resolve));
};

// A page whose rendering updates the test runs by hand: `render()` reports the observed
// elements to their size observers, as an update's layout step does.
function fakeRendering(t) {
  const observers = new Set();
  class FakeResizeObserver {
    constructor(callback) { this.callback = callback; this.targets = []; }
    observe(target) { this.targets.push(target); observers.add(this); }
    disconnect() { this.targets = []; observers.delete(this); }
  }
  const saved = { ResizeObserver: globalThis.ResizeObserver, document: globalThis.document };
  globalThis.ResizeObserver = FakeResizeObserver;
  globalThis.document = { documentElement: { tagName: 'HTML' } };
  t.after(() => Object.assign(globalThis, saved));
  return {
    watching: () => observers.size,
    render: () => {
      for (const o of [...observers]) o.callback(o.targets.map((target) => ({ target })), o);
    },
  };
}

test('the rest of the start-up waits until the first chart\'s picture has been rendered', async (t) => {
  const page = fakeRendering(t);
  const order = await freshStartOrder();
  const lead = {};
  const ran = [];
  assert.equal(order.leads(lead), true);
  assert.equal(order.leads({}), false, 'one chart leads, the others wait');
  order.afterFirstPaint(() => ran.push('watchlist'));
  order.leadDone(lead);
  order.leadDone(lead);
  await tasks();
  assert.deepEqual(ran, []);
  assert.equal(order.firstPaintDone(), false);
  assert.equal(page.watching(), 1);

  page.render();
  // Not inside the rendering update itself: in a task after it.
  assert.deepEqual(ran, []);
  await tasks();
  assert.deepEqual(ran, ['watchlist']);
  assert.equal(page.watching(), 0);
  assert.equal(order.firstPaintDone(), true);
  order.afterFirstPaint(() => ran.push('later'));
  assert.deepEqual(ran, ['watchlist', 'later']);
  assert.equal(order.leads(lead), false, 'once painted, a later load of the first chart leads nothing');
});

test('a first chart whose bars are slow to come holds the rest back for the lead wait at most', async () => {
  const order = await freshStartOrder();
  const ran = [];
  const timers = holdingTimers(() => order.leads({}));
  order.afterFirstPaint(() => ran.push('watchlist'));
  assert.deepEqual(timers.map((h) => h.ms), [order.LEAD_WAIT_MS]);
  timers[0].fn();
  assert.deepEqual(ran, ['watchlist']);
  assert.equal(order.firstPaintDone(), true);
});

test('without size observers (or a document) the rest starts in the next task', async (t) => {
  const saved = globalThis.ResizeObserver;
  delete globalThis.ResizeObserver;
  t.after(() => { if (saved) globalThis.ResizeObserver = saved; });
  const order = await freshStartOrder();
  const lead = {};
  const ran = [];
  order.leads(lead);
  order.afterFirstPaint(() => ran.push('rail'));
  order.leadDone({});
  await tasks();
  assert.deepEqual(ran, [], 'only the lead chart opens the start-up');
  order.leadDone(lead);
  assert.deepEqual(ran, []);
  await tasks();
  assert.deepEqual(ran, ['rail']);
});

// Calls `fn` with the timers it sets held back; answers them, to be fired by hand.
function holdingTimers(fn) {
  const held = [];
  const realSetTimeout = globalThis.setTimeout;
  globalThis.setTimeout = (callback, ms) => { held.push({ fn: callback, ms }); return undefined; };
  try {
    fn();
  } finally {
    globalThis.setTimeout = realSetTimeout;
  }
  return held;
}

test('rendered() settles after the page\'s next rendering update, or after the lead wait in a page that renders nothing', async (t) => {
  const page = fakeRendering(t);
  const order = await freshStartOrder();
  const settled = [];
  holdingTimers(() => {
    order.rendered().then(() => settled.push('first'));
    order.rendered().then(() => settled.push('second'));
  });
  await tasks();
  assert.deepEqual(settled, []);

  // A rendering update settles both; a window that never renders settles at the lead wait.
  page.render();
  await tasks();
  assert.deepEqual(settled, ['first', 'second']);

  const order2 = await freshStartOrder();
  let hiddenDone = false;
  const timers = holdingTimers(() => order2.rendered().then(() => { hiddenDone = true; }));
  await tasks();
  assert.equal(hiddenDone, false);
  timers.at(-1).fn();
  await tasks();
  assert.equal(hiddenDone, true);
});
