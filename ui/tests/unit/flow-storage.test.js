import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  flowEvictionOrder, isQuotaError, staleFlowKeys, writeWithEviction,
} from '../../src/analysis/flow-storage.js';
import { serialiseBigLog, serialiseDeltaDay } from '../../src/analysis/flow-stored.js';
import { nyDayNumber } from '../../src/analysis/ny-day.js';
import { at } from './support/bars.js';

const OPEN = at('2025-07-16T09:30:00-04:00');
const TODAY = nyDayNumber(OPEN);

// A day's minute delta with `minutes` entries, or a big-trade log with `trades`, of a day
// `daysBack` before today.
const delta = (daysBack, minutes) => serialiseDeltaDay({
  dayN: TODAY - daysBack, m: new Map(Array.from({ length: minutes }, (_, k) => [OPEN - daysBack * 86400 + 60 * k, k])),
});
const big = (daysBack, trades) => serialiseBigLog({
  dayN: TODAY - daysBack, list: Array.from({ length: trades }, (_, k) => ({ t: OPEN - daysBack * 86400 + k, p: 6300, s: 50, side: 1 })),
});

const ENTRIES = [
  { name: 'drawings.SPX', text: '[{"id":1}]' },
  { name: 'delta.ES', text: delta(0, 300) },
  { name: 'big.ES', text: big(0, 40) },
  { name: 'delta.NQ', text: delta(1, 20) },
  { name: 'big.NQ', text: big(3, 200) },
  { name: 'delta.YM', text: '{"day":' },
  { name: 'alerts', text: '[]' },
  { name: 'bigMin', text: '{"ES":10}' },
];

test('stale trade flow removed when a window starts', () => {
  assert.deepEqual(staleFlowKeys(ENTRIES, TODAY), ['delta.NQ', 'big.NQ', 'delta.YM']);
});

test('the order in which a full storage gives up trade flow', async (t) => {
  const cases = [
    { name: 'writing drawings: other days largest first, then today\'s largest first, never anything else',
      writing: 'drawings.SPX', want: ['big.NQ', 'delta.NQ', 'delta.YM', 'delta.ES', 'big.ES'] },
    { name: 'writing trade flow: only other days, never today\'s flow of another symbol',
      writing: 'big.ES', want: ['big.NQ', 'delta.NQ', 'delta.YM'] },
    { name: 'writing a stale key does not remove the key being written',
      writing: 'delta.NQ', want: ['big.NQ', 'delta.YM'] },
  ];
  for (const c of cases) {
    await t.test(c.name, () => assert.deepEqual(flowEvictionOrder(ENTRIES, TODAY, c.writing), c.want));
  }
});

test('quota errors as the browsers raise them', async (t) => {
  const cases = [
    { name: 'the standard name', err: { name: 'QuotaExceededError' }, want: true },
    { name: 'the legacy code 22', err: { name: 'Error', code: 22 }, want: true },
    { name: 'Firefox\'s own', err: { name: 'NS_ERROR_DOM_QUOTA_REACHED', code: 1014 }, want: true },
    { name: 'storage refused', err: { name: 'SecurityError', code: 18 }, want: false },
    { name: 'nothing', err: undefined, want: false },
  ];
  for (const c of cases) await t.test(c.name, () => assert.equal(isQuotaError(c.err), c.want));
});

// Storage holding at most `quota` characters of texts, throwing as browsers do past it.
function quotaStorage(quota, entries) {
  const items = new Map(entries.map((e) => [e.name, e.text]));
  const used = () => [...items].reduce((n, [k, v]) => n + k.length + v.length, 0);
  return {
    items,
    entries: () => [...items].map(([name, text]) => ({ name, text })),
    write(name, text) {
      const before = items.get(name);
      items.set(name, text);
      if (used() > quota) {
        if (before === undefined) items.delete(name);
        else items.set(name, before);
        throw Object.assign(new Error('full'), { name: 'QuotaExceededError', code: 22 });
      }
    },
    remove: (name) => items.delete(name),
  };
}

test('a write into full storage', async (t) => {
  const size = (names) => ENTRIES.filter((e) => names.includes(e.name)).reduce((n, e) => n + e.name.length + e.text.length, 0);
  const all = ENTRIES.map((e) => e.name);
  const drawing = JSON.stringify(new Array(50).fill({ id: 1, type: 'hline' }));
  const write = (store, name, text) => writeWithEviction(store, name, text, () => flowEvictionOrder(store.entries(), TODAY, name));

  await t.test('a drawing still saves once enough trade flow is gone, stale days first', () => {
    // Room for everything but the stale big.NQ, plus the new drawing and a little.
    const store = quotaStorage(size(all) - size(['big.NQ']) + 'drawings.SPX'.length + drawing.length, ENTRIES);
    const res = write(store, 'drawings.SPX', drawing);
    assert.deepEqual(res, { ok: true, evicted: ['big.NQ'], error: null });
    assert.equal(store.items.get('drawings.SPX'), drawing);
  });
  await t.test('when stale days are not enough, today\'s flow goes too', () => {
    const store = quotaStorage(size(['drawings.SPX', 'alerts', 'bigMin', 'big.ES']) + drawing.length, ENTRIES);
    const res = write(store, 'drawings.SPX', drawing);
    assert.equal(res.ok, true);
    assert.deepEqual(res.evicted, ['big.NQ', 'delta.NQ', 'delta.YM', 'delta.ES']);
    assert.ok(store.items.has('alerts') && store.items.has('bigMin'));
  });
  await t.test('a write that cannot fit after all trade flow is gone fails and says so', () => {
    const store = quotaStorage(size(all), ENTRIES);
    const res = write(store, 'drawings.SPX', 'x'.repeat(size(all)));
    assert.equal(res.ok, false);
    assert.equal(res.evicted.length, 5);
    assert.ok(isQuotaError(res.error));
    assert.equal(store.items.get('drawings.SPX'), ENTRIES[0].text, 'the old drawings stay');
  });
  await t.test('a failure that is not the quota ends at once and removes nothing', () => {
    let asked = 0;
    const res = writeWithEviction({
      write: () => { throw Object.assign(new Error('refused'), { name: 'SecurityError' }); },
      remove: () => assert.fail('nothing may be removed'),
    }, 'alerts', '[]', () => { asked++; return ['big.ES']; });
    assert.equal(res.ok, false);
    assert.equal(asked, 0);
  });
  await t.test('a write that fits scans nothing', () => {
    const res = writeWithEviction({ write: () => {}, remove: () => {} }, 'alerts', '[]', () => assert.fail('no scan'));
    assert.deepEqual(res, { ok: true, evicted: [], error: null });
  });
});
