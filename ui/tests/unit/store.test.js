import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  PrefStore, RawStore, initStore, keyFor, onStoredChange, onWriteRefused, readPref, readPrefKept, removeDetachedLeftovers, removeWindowKeys,
  restoreWindowKeys, startedBefore, writePref,
} from '../../src/core/store.js';
import { copyDrawings, drawingsOf, onDrawingsChanged, saveDrawings, setDrawingNamespace } from '../../src/drawings/drawings-store.js';
import { createUiState, storeShow, uiState } from '../../src/core/ui-state.js';
import { SHOW_FLAGS, defaultShow } from '../../src/core/show-flags.js';
import { defaultScripts } from '../../src/scripts/default-scripts.js';
import { nearDefault } from '../../src/core/pref-keys.js';

// The browser's local storage, as far as the store uses it; `broken` makes every call throw.
class MemoryStorage {
  constructor(items = {}) { this.items = new Map(Object.entries(items)); this.broken = false; }
  check() { if (this.broken) throw new Error('storage refused'); }
  get length() { this.check(); return this.items.size; }
  key(i) { this.check(); return [...this.items.keys()][i] ?? null; }
  getItem(k) { this.check(); return this.items.has(k) ? this.items.get(k) : null; }
  setItem(k, v) { this.check(); this.items.set(k, String(v)); }
  removeItem(k) { this.check(); this.items.delete(k); }
}

function fresh(items = {}, windowId = null) {
  const storage = new MemoryStorage(items);
  initStore({ storage, windowId });
  return storage;
}

const storageEvent = (key, newValue = '[]') => Object.assign(new Event('storage'), { key, newValue });

test('get answers the fallback for anything it cannot read', async (t) => {
  const cases = [
    ['missing', undefined],
    ['empty text', ''],
    ['not JSON', '{oops'],
    ['JSON null is a value', 'null', null],
    ['a stored value', '{"a":[1,2]}', { a: [1, 2] }],
  ];
  for (const [name, raw, want = 'fallback'] of cases) {
    await t.test(name, () => {
      fresh(raw === undefined ? {} : { 'qv.k': raw });
      assert.deepEqual(PrefStore.get('k', 'fallback'), want);
    });
  }
  await t.test('storage that throws', () => {
    const s = fresh({ 'qv.k': '1' });
    s.broken = true;
    assert.equal(PrefStore.get('k', 'fallback'), 'fallback');
    assert.doesNotThrow(() => PrefStore.set('k', 2));
    assert.equal(readPref('layout'), '2v');
  });
});

test('set writes JSON under the prefix', () => {
  const s = fresh();
  PrefStore.set('watch', ['ES']);
  assert.equal(s.getItem('qv.watch'), '["ES"]');
});

test('a write the storage refuses is handed on with its text, so room can be made for it', () => {
  const s = fresh();
  const heard = [];
  onWriteRefused((name, text, err) => heard.push([name, text, err.message]));
  try {
    s.broken = true;
    PrefStore.set('alerts', [{ sym: 'ES' }]);
    assert.deepEqual(heard, [['alerts', '[{"sym":"ES"}]', 'storage refused']]);
  } finally {
    onWriteRefused(null);
  }
});

test('per-window keys', async (t) => {
  await t.test('main window uses plain names', () => {
    const s = fresh();
    assert.equal(keyFor('layout'), 'layout');
    writePref('layout', '4');
    assert.equal(s.getItem('qv.layout'), '"4"');
  });
  await t.test('a detached window prefixes its own names only', () => {
    const s = fresh({ 'qv.layout': '"4"', 'qv.pop.X.col': '0.3' }, 'X');
    assert.equal(keyFor('layout'), 'pop.X.layout');
    assert.equal(readPref('layout'), '2v', 'the main window\'s layout is not ours');
    assert.equal(readPref('col'), 0.3);
    writePref('layout', '1');
    writePref('prevSym.0', 'ES');
    writePref('watch', ['SPX']);
    assert.equal(s.getItem('qv.pop.X.layout'), '"1"');
    assert.equal(s.getItem('qv.pop.X.prevSym.0'), '"ES"');
    assert.equal(s.getItem('qv.watch'), '["SPX"]', 'shared keys stay shared');
    assert.equal(s.getItem('qv.layout'), '"4"');
  });
  await t.test('the side panel starts hidden only in a detached window', () => {
    fresh({}, 'X');
    assert.equal(readPref('nopanel'), true);
    fresh();
    assert.equal(readPref('nopanel'), false);
  });
});

test('stored values that fail their check read as the default', async (t) => {
  const defaultCharts = [{ sym: 'SPX', tf: '5' }, { sym: 'ES', tf: '1' }, { sym: 'ES', tf: '5' }, { sym: 'SPY', tf: '5' }];
  const cases = [
    ['a layout kind none of the four is kept: it shows four charts', 'layout', '3', '3'],
    ['layout of the wrong type', 'layout', 4, '2v'],
    ['a column share above 0.8 is used as stored', 'col', 0.9, 0.9],
    ['a row share below 0.2 is used as stored', 'row', 0.05, 0.05],
    ['a share of the whole grid or more is none', 'col', 1, 0.5],
    ['a share of nothing is none', 'row', 0, 0.5],
    ['column share as text', 'row', '0.3', 0.5],
    ['column share in range', 'col', 0.2, 0.2],
    ['negative slot', 'active', -1, 0],
    ['fractional slot', 'active', 1.5, 0],
    ['snapshot place', 'snapPlace', 'desktop', 'pictures'],
    ['watermark as text', 'snapMark', 'false', true],
    ['link symbol as a number', 'linkSym', 5, ''],
    ['market flag', 'market', 0, true],
    ['charts not a list', 'charts', { sym: 'ES' }, defaultCharts],
    ['charts all broken', 'charts', [{ sym: '', tf: '5' }, { sym: 'ES', tf: '7' }, null], defaultCharts],
    ['a chart whose timeframe is a number, not its code, is dropped', 'charts', [{ sym: 'ES', tf: 5 }, { sym: 'NQ', tf: '1' }],
      [{ sym: 'NQ', tf: '1' }]],
    ['charts whose symbol is slashes alone are dropped', 'charts', [{ sym: '/', tf: '5' }, { sym: 'NQ', tf: '1' }, { sym: '//', tf: 'D' }],
      [{ sym: 'NQ', tf: '1' }]],
    ['charts: only known fields, at most four',
      'charts',
      [{ sym: '/ES', tf: '1', cmp: ['NQ', 5, 'YM', 'RTY'], show: { vwap: false, bogus: true, big: 'yes' }, scr: { s1: true, s2: 1 }, x: 1 },
        { sym: 'SPY', tf: '5' }, { sym: 'QQQ', tf: 'D' }, { sym: 'NQ', tf: 'W' }, { sym: 'IWM', tf: '60' }],
      [{ sym: '/ES', tf: '1', cmp: ['NQ', 'YM'], show: { vwap: false }, scr: { s1: true } },
        { sym: 'SPY', tf: '5' }, { sym: 'QQQ', tf: 'D' }, { sym: 'NQ', tf: 'W' }]],
    ['watch list longer than six', 'watch', ['A', 'B', 'C', 'D', 'E', 'F', 'G'], ['A', 'B', 'C', 'D', 'E', 'F']],
    ['watch entries that are not symbols', 'watch', ['ES', 3, '', null], ['ES']],
    ['watch entries read as the add box reads them: markup, slashes and repeats dropped',
      'watch', [' /es', '<img src=x>', 'ES/NQ', 'ES', 'brk.b'], ['ES', 'BRK.B']],
    ['watch not a list', 'watch', 'SPX', ['SPX', 'ES', 'SPY', 'QQQ', 'NVDA', 'VIX']],
    ['an empty watchlist stays empty', 'watch', [], []],
    ['folded: only known cards', 'folded', { watch: true, nope: true, levels: 1 }, { watch: true }],
    ['bells: unknown keys and non-booleans dropped', 'bells', { pc: true, pd: 'yes', zz: true }, { pc: true }],
    ['bells absent', 'bells', undefined, { pd: true, pdl: true, on: true, orb: true }],
    ['big-trade minimums', 'bigMin', { ES: 20, NQ: 0, YM: 2.5, RTY: '3' }, { ES: 20 }],
    ['geometry with text', 'geom', { x: 1, y: 2, w: '3', h: 4 }, null],
    ['geometry of no width', 'geom', { x: 1, y: 2, w: 0, h: 600 }, null],
    ['geometry', 'geom', { x: -5, y: 2, w: 800, h: 600, z: 1 }, { x: -5, y: 2, w: 800, h: 600 }],
    ['trade flow of the wrong shape', 'big.ES', { day: '20250716', list: [] }, { day: 0, list: [] }],
    ['trade flow: broken trades dropped',
      'big.ES', { day: 20250716, list: [{ t: 1, p: 2, s: 3, side: 1, q: { SPX: 7700, bad: 'x' } }, { t: 1 }] },
      { day: 20250716, list: [{ t: 1, p: 2, s: 3, side: 1, q: { SPX: 7700 } }] }],
    ['delta pairs', 'delta.ES', { day: 1, m: [[60, -5], [120], 'x', [180, 7]] }, { day: 1, m: [[60, -5], [180, 7]] }],
    ['alerts: a broken one dropped, fields cleaned',
      'alerts',
      [{ sym: 'ES', label: 'ES 6000', price: 6000, id: 1, made: 2, extra: true },
        { sym: 'ES', label: 'line', line: { a: { t: 1, p: 2 }, b: { t: 3, p: 'x' } }, id: 2, made: 3 },
        { sym: 'NQ', label: 'line', line: { a: { t: 1, p: 2 }, b: { t: 3, p: 4 } }, id: 3, made: 4 }],
      [{ sym: 'ES', label: 'ES 6000', price: 6000, id: 1, made: 2 },
        { sym: 'NQ', label: 'line', line: { a: { t: 1, p: 2 }, b: { t: 3, p: 4 } }, id: 3, made: 4 }]],
    ['scripts that are not records', 'scripts', [{ id: 's1', on: 'no', src: '' }, { id: 's9', on: true, src: 'x' }], [{ id: 's9', on: true, src: 'x' }]],
    ['saved layouts as stored: a bad kind or share stays for the opening to report',
      'layouts',
      [{ name: 'Day', kind: '4', col: 2, row: 0.3, charts: [{ sym: 'ES', tf: '1' }], pops: [{ charts: [{ sym: 'NQ', tf: '5' }], linked: 1, geom: {} }, { charts: [] }] },
        { name: 'Bad kind', kind: '3', charts: [{ sym: 'ES', tf: '1' }] }],
      [{ name: 'Day', kind: '4', col: 2, row: 0.3, charts: [{ sym: 'ES', tf: '1' }], pops: [{ charts: [{ sym: 'NQ', tf: '5' }], linked: 1, geom: {} }, { charts: [] }] },
        { name: 'Bad kind', kind: '3', charts: [{ sym: 'ES', tf: '1' }] }]],
    ['saved layouts: only records with a name are kept; the rest is checked when one opens',
      'layouts', [{ name: 'A', kind: '1' }, { kind: '1' }, 'x', null, { name: 3 }], [{ name: 'A', kind: '1' }]],
  ];
  for (const [name, key, stored, want] of cases) {
    await t.test(name, () => {
      fresh(stored === undefined ? {} : { [`qv.${key}`]: JSON.stringify(stored) });
      assert.deepEqual(readPref(key), want);
    });
  }
});

test('a stored "__proto__" key pollutes nothing', () => {
  fresh({ 'qv.folded': '{"__proto__":{"polluted":true},"watch":true}', 'qv.show': '{"__proto__":{"x":1},"vwap":false}' });
  const folded = readPref('folded');
  assert.deepEqual(folded, { watch: true });
  assert.equal(Object.getPrototypeOf(folded), Object.prototype);
  assert.equal({}.polluted, undefined);
  assert.equal(readPref('show').vwap, false);
  assert.equal(readPref('show').x, undefined);
});

test('near distance defaults from the price', async (t) => {
  const cases = [
    [7700, 2.5], [26800, 8], [1000, 0.25], [768, 0.23], [15.5, 0.05], [undefined, 2], [NaN, 2], [0, 2],
    // halves of a cent round up, with no drift below the half
    [450, 0.14], [550, 0.17], [950, 0.29],
  ];
  for (const [price, want] of cases) {
    await t.test(String(price), () => {
      assert.equal(nearDefault(price), want);
      fresh({ 'qv.near.ES': '-1' });
      assert.equal(readPref('near.ES', { price }), want);
    });
  }
  fresh({ 'qv.near.ES': '1.5' });
  assert.equal(readPref('near.ES', { price: 7700 }), 1.5);
});

test('main-window start removes what detached windows left behind', () => {
  const s = fresh({
    'qv.pop.X.charts': '[]', 'qv.pop.X.geom': '{}', 'qv.drawings.popX.SPX': '[]', 'qv.drawings.SPX': '[]',
    'qv.layout': '"4"', 'other.pop.X': '1', 'qv.popular': '1',
  });
  removeDetachedLeftovers();
  assert.deepEqual([...s.items.keys()].sort(), ['other.pop.X', 'qv.drawings.SPX', 'qv.layout', 'qv.popular']);
});

test('a detached window removes only its own keys when it unloads', () => {
  const s = fresh({ 'qv.pop.X.charts': '[]', 'qv.pop.X.prevSym.0': '"ES"', 'qv.pop.XY.charts': '[]', 'qv.drawings.popX.SPX': '[]', 'qv.charts': '[]' }, 'X');
  removeWindowKeys();
  assert.deepEqual([...s.items.keys()].sort(), ['qv.charts', 'qv.drawings.popX.SPX', 'qv.pop.XY.charts']);
});

test('a detached window takes back the keys it kept in its session storage, and only its own', async (t) => {
  const cases = [
    ['a reload of the same window', 'X', { 'qv.pop.X.charts': '[1]', 'qv.pop.X.linked': 'true' }],
    ['another window of the same session storage', 'Y', {}],
  ];
  for (const [name, id, want] of cases) {
    await t.test(name, () => {
      const session = new MemoryStorage();
      fresh({ 'qv.pop.X.charts': '[1]', 'qv.pop.X.linked': 'true', 'qv.pop.Y.charts': '[2]' }, 'X');
      removeWindowKeys(session);
      const s = fresh({ 'qv.pop.Y.charts': '[2]' }, id);
      restoreWindowKeys(session);
      const items = Object.fromEntries([...s.items].filter(([k]) => k.startsWith('qv.pop.X.')));
      assert.deepEqual(items, want);
      assert.equal(s.items.get('qv.pop.Y.charts'), '[2]');
      assert.equal(session.items.size, 0, 'a stash is taken once');
    });
  }
  await t.test('a key written again while the page reloaded keeps its new value', () => {
    const session = new MemoryStorage();
    fresh({ 'qv.pop.X.charts': '[1]', 'qv.pop.X.linked': 'true' }, 'X');
    removeWindowKeys(session);
    const s = fresh({ 'qv.pop.X.linked': 'false' }, 'X');
    restoreWindowKeys(session);
    assert.deepEqual(Object.fromEntries(s.items), { 'qv.pop.X.charts': '[1]', 'qv.pop.X.linked': 'false' });
  });
  await t.test('a new window with nothing kept starts as it is', () => {
    const s = fresh({ 'qv.pop.X.charts': '[1]' }, 'X');
    assert.doesNotThrow(() => restoreWindowKeys(new MemoryStorage()));
    assert.deepEqual(Object.fromEntries(s.items), { 'qv.pop.X.charts': '[1]' });
  });
});

test('a start of the page knows whether it is a reload of its window', () => {
  const session = new MemoryStorage();
  assert.deepEqual([startedBefore(session), startedBefore(session), startedBefore(new MemoryStorage()), startedBefore(null)],
    [false, true, false, false]);
});

test('drawings store', async (t) => {
  const trend = { id: 5, type: 'trend', color: '#93b8ff', pts: [{ t: 1, p: 2, snapped: true }, { t: 3, p: 4 }] };
  await t.test('reads once, cleans records and keeps the list object', () => {
    const s = fresh({ 'qv.drawings.ES': JSON.stringify([trend, { id: 6, type: 'blob', color: '#ffffff', pts: [] }, 'x']) });
    setDrawingNamespace('');
    const list = drawingsOf('ES');
    assert.deepEqual(list, [{ id: 5, type: 'trend', color: '#93b8ff', pts: [{ t: 1, p: 2 }, { t: 3, p: 4 }] }]);
    s.setItem('qv.drawings.ES', '[]');
    assert.equal(drawingsOf('ES'), list, 'cached');
  });
  await t.test('saving leaves out the measured width', () => {
    const s = fresh();
    setDrawingNamespace('popX.');
    drawingsOf('NQ').push({ id: 7, type: 'text', color: '#e6e9ee', pts: [{ t: 1, p: 2 }], text: 'hi', _w: 40 });
    saveDrawings('NQ');
    assert.deepEqual(JSON.parse(s.getItem('qv.drawings.popX.NQ')), [{ id: 7, type: 'text', color: '#e6e9ee', pts: [{ t: 1, p: 2 }], text: 'hi' }]);
    assert.equal(drawingsOf('NQ')[0]._w, 40, 'kept in memory');
    setDrawingNamespace('');
  });
  await t.test('a window going independent again takes the shared list, not the one it read before', () => {
    const s = fresh({ 'qv.drawings.RTY': JSON.stringify([trend]), 'qv.drawings.pop9.RTY': '[]' });
    setDrawingNamespace('pop9.');
    assert.deepEqual(drawingsOf('RTY'), [], 'its own list while it was independent');
    setDrawingNamespace('');
    drawingsOf('RTY');
    copyDrawings('RTY', '', 'pop9.');
    setDrawingNamespace('pop9.');
    assert.deepEqual(drawingsOf('RTY').map((d) => d.id), [5]);
    saveDrawings('RTY');
    assert.deepEqual(JSON.parse(s.getItem('qv.drawings.pop9.RTY')).map((d) => d.id), [5], 'and a save keeps it');
    setDrawingNamespace('');
  });
  await t.test('another window\'s change drops the cached list', () => {
    const s = fresh({ 'qv.drawings.YM': '[]' });
    const target = new EventTarget();
    let calls = 0;
    onDrawingsChanged(() => { calls++; }, target);
    const before = drawingsOf('YM');
    s.setItem('qv.drawings.YM', JSON.stringify([trend]));
    target.dispatchEvent(storageEvent('qv.alerts'));
    assert.equal(calls, 0);
    assert.equal(drawingsOf('YM'), before);
    target.dispatchEvent(storageEvent('qv.drawings.YM'));
    assert.equal(calls, 1);
    assert.equal(drawingsOf('YM').length, 1);
  });
});

test('shared keys changed by another window arrive cleaned', () => {
  fresh();
  const target = new EventTarget();
  const seen = [];
  onStoredChange('linkSym', (v) => seen.push(v), target);
  target.dispatchEvent(storageEvent('qv.linkSym', '"NQ"'));
  target.dispatchEvent(storageEvent('qv.linkSym', '42'));
  target.dispatchEvent(storageEvent('qv.linkSymbol', '"ES"'));
  target.dispatchEvent(storageEvent('qv.linkSym', null));
  assert.deepEqual(seen, ['NQ', '', '']);
});

test('a kept setting is read afresh after any change of the storage, and not before', async (t) => {
  const setUp = () => {
    const events = new EventTarget();
    const storage = new MemoryStorage({ 'qv.bells': '{"pd":true}', 'qv.near.ES': '1.5' });
    initStore({ storage, events });
    return { events, storage };
  };
  const changes = [
    ['a write of this window', () => writePref('bells', { on: true })],
    ['a removal of this window', () => PrefStore.remove('bells')],
    ['a raw write of this window', () => RawStore.write('big.ES', '[]')],
    ['another window\'s write', ({ events }) => events.dispatchEvent(storageEvent('qv.bells', '{"on":true}'))],
  ];
  for (const [name, change] of changes) {
    await t.test(name, () => {
      const env = setUp();
      const before = readPrefKept('bells');
      // Behind the store's back (as another window's write is until its event comes): still kept.
      env.storage.setItem('qv.bells', '{"orb":true}');
      assert.equal(readPrefKept('bells'), before);
      change(env);
      assert.deepEqual(readPrefKept('bells'), readPref('bells'));
      assert.notDeepEqual(readPrefKept('bells'), before);
    });
  }
  await t.test('the near default follows the price while nothing is stored', () => {
    setUp();
    assert.equal(readPrefKept('near.ES', { price: 7700 }), 1.5);
    PrefStore.remove('near.ES');
    for (const price of [7700, 26800, 7700, undefined]) assert.equal(readPrefKept('near.ES', { price }), nearDefault(price));
  });
  await t.test('a sound stored distance holds at every price; one that fails its check reads as each price\'s default', () => {
    const cases = [['1.5', 1.5], ['-1', null], ['"3"', null], ['0', null], ['{"x":1}', null]];
    for (const [text, want] of cases) {
      initStore({ storage: new MemoryStorage({ 'qv.near.ES': text }) });
      for (const price of [7700, 26800, 7700, 0.5, undefined]) {
        assert.equal(readPrefKept('near.ES', { price }), want ?? nearDefault(price), `${text} at ${price}`);
      }
    }
  });
  await t.test('another window\'s change of the distance is read at the next tick, at the same price', () => {
    const { events, storage } = setUp();
    assert.equal(readPrefKept('near.ES', { price: 7700 }), 1.5);
    const changes = [['2.25', 2.25], ['-3', nearDefault(7700)], [null, nearDefault(7700)], ['0.75', 0.75]];
    for (const [text, want] of changes) {
      if (text === null) storage.removeItem('qv.near.ES');
      else storage.setItem('qv.near.ES', text);
      events.dispatchEvent(storageEvent('qv.near.ES', text));
      assert.equal(readPrefKept('near.ES', { price: 7700 }), want, String(text));
    }
  });
  await t.test('a name outside the key table is refused at every read', () => {
    setUp();
    for (let k = 0; k < 2; k++) assert.throws(() => readPrefKept('nearby', { price: 7700 }), /no storage key nearby/);
  });
});

test('UI state', async (t) => {
  await t.test('first start', () => {
    fresh();
    const ui = createUiState(1234);
    assert.equal(ui.tool, 'cursor');
    assert.equal(ui.magnet, true);
    assert.equal(ui.nextId, 1234);
    assert.deepEqual(ui.vix, { last: null, prev: null });
    assert.deepEqual(ui.show, defaultShow());
    assert.equal(Object.keys(ui.show).length, 26);
    // At first start only these are off; every other flag is on.
    const off = Object.keys(ui.show).filter((k) => ui.show[k] === false);
    assert.deepEqual(off.sort(), ['big', 'bnr', 'delta', 'fvg', 'op', 'rn', 'trend']);
    assert.ok(Object.values(ui.show).every((v) => typeof v === 'boolean'));
    assert.deepEqual(ui.scripts, defaultScripts);
    ui.scripts[0].on = true;
    assert.equal(defaultScripts[0].on, false, 'copies, not the table itself');
  });
  await t.test('stored flags overlay the defaults', () => {
    fresh({ 'qv.show': '{"fvg":true,"vwap":false}' });
    const ui = createUiState();
    for (const f of SHOW_FLAGS) {
      const want = f.key === 'fvg' ? true : f.key === 'vwap' ? false : f.def;
      assert.equal(ui.show[f.key], want, f.key);
    }
  });
  await t.test('flags stored come back as they were; the page keeps one state', () => {
    fresh();
    const ui = createUiState();
    assert.equal(uiState(), ui);
    assert.equal(uiState(), ui, 'asked again, the same state');
    Object.assign(ui.show, { eth: false, fvg: true });
    storeShow(ui);
    const again = createUiState();
    assert.deepEqual([again.show.eth, again.show.fvg, again.show.vwap], [false, true, true]);
  });
});
