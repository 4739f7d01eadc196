import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  addFeedListener, addStatusListener, addTickListener, deliverFeed, deliverStatus, deliverTick,
} from '../../src/core/events.js';

test('events reach their callbacks in order, and a failing callback stops nobody', (t) => {
  const errors = t.mock.method(console, 'error', () => {});
  const seen = [];
  addTickListener((p) => seen.push(['flow', p.price]));
  addTickListener(() => { throw new Error('chart broke'); });
  addTickListener((p) => seen.push(['watch', p.price]));
  addStatusListener((p) => seen.push(['recover', p.state]));
  addStatusListener((p) => seen.push(['pill', p.state]));
  addFeedListener((p) => seen.push(['charts', p.state]));

  deliverTick({ symbol: 'ES', t: 1752676800000, price: 1, size: 1, side: 0 });
  deliverStatus({ state: 'ok', text: '' });
  deliverFeed({ symbol: 'ES', state: 'down', text: 'Lost TWS' });
  assert.deepEqual(seen, [['flow', 1], ['watch', 1], ['recover', 'ok'], ['pill', 'ok'], ['charts', 'down']]);
  assert.equal(errors.mock.callCount(), 1);
  assert.equal(errors.mock.calls[0].arguments[0].message, 'chart broke');
});

test('a callback added late, even during delivery, gets only later events', () => {
  const seen = [];
  let added = false;
  addFeedListener(() => {
    if (added) return;
    added = true;
    addFeedListener((p) => seen.push(p.text));
  });
  deliverFeed({ symbol: 'NQ', state: 'down', text: 'first' });
  assert.deepEqual(seen, []);
  deliverFeed({ symbol: 'NQ', state: 'live', text: 'second' });
  assert.deepEqual(seen, ['second']);
});

test('a tick that fails its check at intake reaches no one; one without a size arrives with size 0', (t) => {
  t.mock.method(console, 'error', () => {});
  t.mock.method(console, 'warn', () => {});
  const seen = [];
  addTickListener((p) => seen.push(p));
  const t0 = 1752676800000;
  for (const bad of [null, 'tick', { symbol: 'ES', t: Number.NaN, price: 5000 }, { symbol: 'ES', t: t0, price: -1 },
    { symbol: 'ES', t: t0, price: Number.POSITIVE_INFINITY }, { symbol: 'ES', t: t0 }]) {
    deliverTick(bad);
  }
  assert.deepEqual(seen, []);
  deliverTick({ symbol: 'ES', t: t0, price: 5000, side: 1 });
  assert.deepEqual(seen, [{ symbol: 'ES', t: t0, price: 5000, side: 1, size: 0 }]);
});
