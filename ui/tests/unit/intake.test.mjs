import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cleanBars, cleanFills, cleanLevels, cleanTick, intakeDrops } from '../../src/core/intake.js';

const bar = (over = {}) => ({ t: 1752676800, o: 10, h: 11, l: 9, c: 10.5, v: 3, ...over });

// First in this file: the module notes each kind of drop only the first time it happens.
test('each kind of drop is noted in the console once, with the count of the reply', (t) => {
  const warn = t.mock.method(console, 'warn', () => {});
  cleanTick({ symbol: 'ES', t: 1, price: -1 });
  cleanTick({ symbol: 'ES', t: 1, price: -2 });
  cleanBars([null, bar({ v: NaN }), bar()], 'history');
  cleanBars([null], 'cached');
  assert.deepEqual(intakeDrops, { bars: 3, ticks: 2, fills: 0, levels: 0 });
  assert.deepEqual(warn.mock.calls.map((c) => c.arguments[0]), [
    'back end sent ticks without a finite time and a finite positive price: 1 dropped, and later ones without a note',
    'back end sent history bars with a missing or non-finite value: 2 dropped, and later ones without a note',
  ]);
});

test('bars with a missing or non-finite value are dropped; a sound list comes back as it was', async (t) => {
  const cases = [
    { name: 'an open of null', bad: bar({ o: null }) },
    { name: 'a high written as text', bad: bar({ h: '11' }) },
    { name: 'no volume', bad: (({ v, ...rest }) => rest)(bar()) },
    { name: 'an infinite close', bad: bar({ c: Infinity }) },
    { name: 'a time of null', bad: bar({ t: null }) },
    { name: 'no bar at all', bad: null },
    { name: 'a list in place of a bar', bad: [1, 2, 3] },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const good = [bar(), bar({ t: 1752676860 })];
      assert.deepEqual(cleanBars([good[0], c.bad, good[1]]), good);
    });
  }
  const sound = [bar()];
  assert.equal(cleanBars(sound), sound);
  assert.equal(cleanBars(null), null, 'a reply that is no list is the caller\'s business');
});

test('a tick needs a finite time and a finite positive price, an internal any finite value; a size that is no number counts as 0', async (t) => {
  const tick = (over) => ({ symbol: 'ES', t: 1752676800123, price: 6300.25, size: 2, side: 1, ...over });
  const cases = [
    { name: 'a sound tick', tick: tick(), want: tick() },
    { name: 'a price of 0', tick: tick({ price: 0 }), want: null },
    { name: 'a negative price', tick: tick({ price: -1 }), want: null },
    { name: 'a price written as text', tick: tick({ price: '6300' }), want: null },
    { name: 'no price', tick: tick({ price: null }), want: null },
    { name: 'a time of NaN', tick: tick({ t: NaN }), want: null },
    { name: 'a size written as text', tick: tick({ size: 'x' }), want: tick({ size: 0 }) },
    { name: 'no tick at all', tick: undefined, want: null },
    { name: 'a negative TICK reading', tick: tick({ symbol: 'TICK-NYSE', price: -412 }), want: tick({ symbol: 'TICK-NYSE', price: -412 }) },
    { name: 'an ADD of 0', tick: tick({ symbol: 'AD-NYSE', price: 0 }), want: tick({ symbol: 'AD-NYSE', price: 0 }) },
    { name: 'a negative VOLD', tick: tick({ symbol: 'VOLD-NYSE', price: -3.2e8 }), want: tick({ symbol: 'VOLD-NYSE', price: -3.2e8 }) },
    { name: 'an internal without a finite value', tick: tick({ symbol: 'TICK-NYSE', price: Infinity }), want: null },
  ];
  for (const c of cases) await t.test(c.name, () => assert.deepEqual(cleanTick(c.tick), c.want));
});

test('fills with an unreadable time or price are dropped', () => {
  const fill = (over) => ({ t: 1752676800, buy: true, qty: 2, price: 12.4, what: 'SPX 7705C', ...over });
  const list = [fill(), fill({ t: 'today' }), fill({ t: null }), fill({ price: 'n/a' }), fill({ price: '18.1' })];
  assert.deepEqual(cleanFills(list), [fill(), fill({ price: '18.1' })]);
});

test('a level that is not a finite number reads as none', () => {
  const levels = cleanLevels({
    pdh: 6310.5, pdl: '6280', pc: null, onh: NaN, onl: 6275, orh: {}, orl: 6290, open: 6295, hod: 6312,
    lod: 6271, pwh: 6400, pwl: 6100, em: 42.5, on_source: 7,
  });
  assert.deepEqual(levels, {
    pdh: 6310.5, pdl: null, pc: null, onh: null, onl: 6275, orh: null, orl: 6290, open: 6295, hod: 6312,
    lod: 6271, pwh: 6400, pwl: 6100, em: 42.5, on_source: null,
  });
  assert.equal(cleanLevels('no record'), 'no record');
  const keys = ['pdh', 'pdl', 'pc', 'onh', 'onl', 'orh', 'orl', 'open', 'hod', 'lod', 'pwh', 'pwl', 'em'];
  assert.deepEqual(cleanLevels(Object.fromEntries(keys.map((k) => [k, '42']))), Object.fromEntries(keys.map((k) => [k, null])),
    'every level, the expected move too');
});
