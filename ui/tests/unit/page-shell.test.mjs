import { test } from 'node:test';
import assert from 'node:assert/strict';
import { initStore } from '../../src/core/store.js';
import { chartArgs, migrateStacked } from '../../src/shell/chart-configs.js';
import { addToast, folderOf } from '../../src/shell/toasts.js';

function memoryStorage(items = {}) {
  const map = new Map(Object.entries(items));
  return {
    getItem: (k) => (map.has(k) ? map.get(k) : null),
    setItem: (k, v) => { map.set(k, String(v)); },
    removeItem: (k) => { map.delete(k); },
    key: (i) => [...map.keys()][i] ?? null,
    get length() { return map.size; },
    map,
  };
}

const migrations = [
  { name: 'first start: one chart', before: {}, want: { 'qv.stacked1': 'true', 'qv.layout': '"1"' } },
  { name: 'side by side from an older version opens stacked', before: { 'qv.layout': '"2"' },
    want: { 'qv.stacked1': 'true', 'qv.layout': '"2v"' } },
  { name: 'four stay four', before: { 'qv.layout': '"4"' }, want: { 'qv.stacked1': 'true', 'qv.layout': '"4"' } },
  { name: 'done once: a later "2" stays', before: { 'qv.stacked1': 'true', 'qv.layout': '"2"' },
    want: { 'qv.stacked1': 'true', 'qv.layout': '"2"' } },
  { name: 'done once, even with no layout stored', before: { 'qv.stacked1': 'false' }, want: { 'qv.stacked1': 'false' } },
];
for (const c of migrations) {
  test(`stacked migration: ${c.name}`, () => {
    const storage = memoryStorage(c.before);
    initStore({ storage });
    migrateStacked();
    assert.deepEqual(Object.fromEntries(storage.map), c.want);
  });
}

test('a chart is made from its configuration over the global show flags', () => {
  const global = { eth: true, vwap: true, big: false };
  const a = chartArgs({ sym: '//ES', tf: '15', cmp: ['NQ'], show: { vwap: false }, scr: { s1: true } }, global);
  assert.deepEqual(a, { sym: 'ES', tf: '15', cmp: ['NQ'], show: { eth: true, vwap: false, big: false }, scr: { s1: true } });
  const b = chartArgs({ sym: 'SPX', tf: '5' }, global);
  assert.deepEqual(b, { sym: 'SPX', tf: '5', cmp: [], show: global, scr: {} });
  assert.notEqual(b.show, global, 'each chart has its own copy');
});

test('the folder of a snapshot path', () => {
  const cases = [
    ['/home/me/Pictures/Pemola Chart/SPX 5m.png', '/home/me/Pictures/Pemola Chart'],
    ['C:\\Users\\me\\Pictures\\Pemola Chart\\a.png', 'C:\\Users\\me\\Pictures\\Pemola Chart'],
    ['a.png', 'a.png'],
  ];
  for (const [path, want] of cases) assert.equal(folderOf(path), want);
});

test('the stack of notes keeps the newest four, the oldest going first', () => {
  const stack = {
    children: [],
    appendChild(n) { this.children.push(n); },
    get firstElementChild() { return this.children[0] ?? null; },
  };
  const note = (name) => ({ name, remove() { stack.children.splice(stack.children.indexOf(this), 1); } });
  const saved = globalThis.document;
  globalThis.document = { getElementById: (id) => (id === 'toasts' ? stack : null) };
  try {
    for (const name of ['a', 'b', 'c', 'd']) addToast(note(name));
    assert.deepEqual(stack.children.map((n) => n.name), ['a', 'b', 'c', 'd']);
    addToast(note('e'));
    assert.deepEqual(stack.children.map((n) => n.name), ['b', 'c', 'd', 'e']);
  } finally {
    globalThis.document = saved;
  }
});
