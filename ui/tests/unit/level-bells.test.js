import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  bellLevels, createBellDetector, createTestAnnouncer, nearDistance, nearEntry, nearNote, toggleBell,
} from '../../src/analysis/level-bells.js';
import { cleanPref } from '../../src/core/pref-keys.js';

test('the near distance of a symbol', async (t) => {
  const cases = [
    ['5,000 gives 1.5', undefined, 5000, 1.5],
    ['18,000 gives 5.5', undefined, 18000, 5.5],
    ['40,000 gives 12', undefined, 40000, 12],
    ['2,500 rounds its thousands half up to 3, giving 1', undefined, 2500, 1],
    ['1,000 gives the floor of 0.25', undefined, 1000, 0.25],
    ['999.99 gives 0.3', undefined, 999.99, 0.3],
    ['500 gives 0.15', undefined, 500, 0.15],
    ['450 gives 0.14: 13.5 cents rounds up, not down to 13', undefined, 450, 0.14],
    ['100 gives the floor of 0.05', undefined, 100, 0.05],
    ['without a price, 2', undefined, undefined, 2],
    ['a price of 0 counts as none', undefined, 0, 2],
    ['a stored distance wins', 0.5, 5000, 0.5],
    ['a stored 0 is not a distance', 0, 5000, 1.5],
    ['a stored negative number is not a distance', -1, 5000, 1.5],
    ['a stored text is not a distance', '1', 5000, 1.5],
  ];
  for (const [name, stored, price, want] of cases) await t.test(name, () => assert.equal(nearDistance(stored, price), want));
  await t.test('every price below 1,000 that is a half on paper rounds up', () => {
    for (let m = 0; m < 10; m++) {
      const price = 50 * (2 * m + 1);
      const cents = (3 * (2 * m + 1) + 1) / 2;
      assert.equal(nearDistance(undefined, price), Math.max(0.05, cents / 100), `price ${price}`);
    }
  });
});

test('the near-distance field', async (t) => {
  const cases = [['2 is stored', '2', 2], ['0.1 is stored', 0.1, 0.1], ['0 keeps the distance', '0', null],
    ['a negative number keeps it', '-1', null], ['no number keeps it', '', null], ['text keeps it', 'abc', null]];
  for (const [name, value, want] of cases) await t.test(name, () => assert.equal(nearEntry(value), want));
});

const allLevels = {
  pdh: 110, pdl: 90, pc: 100, onh: 108, onl: 92, orh: 105, orl: 95, open: 101, hod: 106, lod: 94, pwh: 120, pwl: 80, em: 5,
};
// The stored bell choice as the main window reads it (qv.bells through its key's check).
const readBells = (stored) => cleanPref('bells', stored);
const labels = (levels, bells) => bellLevels(levels, bells).map((l) => `${l.label} ${l.v}`);

test('which levels can sound', async (t) => {
  await t.test('with nothing stored: prior day high and low, overnight and opening range only', () => {
    assert.deepEqual(labels(allLevels, readBells(undefined)), ['PDH 110', 'PDL 90', 'ONH 108', 'ONL 92', 'ORH 105', 'ORL 95']);
  });
  await t.test('the first change stores the defaults with it; from then on a missing group is off', () => {
    const stored = toggleBell(readBells(undefined), 'pc');
    assert.deepEqual(stored, { pd: true, pdl: true, on: true, orb: true, pc: true });
    assert.deepEqual(labels(allLevels, readBells({ pc: true })), ['PC 100']);
  });
  await t.test('a stored choice of the wrong shape reads as the defaults; unknown groups are dropped', () => {
    assert.deepEqual(readBells([true]), { pd: true, pdl: true, on: true, orb: true });
    assert.deepEqual(readBells({ em: true, zz: true, pd: 1 }), { em: true });
  });
  await t.test('the expected move sounds at the open plus and minus it, only with both', () => {
    assert.deepEqual(labels(allLevels, { em: true }), ['EM+ 106', 'EM\u2212 96']);
    assert.deepEqual(labels({ em: 5, open: null }, { em: true }), []);
  });
  await t.test('levels without a finite price are skipped, and no levels means no bells', () => {
    assert.deepEqual(labels({ pdh: null, pdl: 90 }, { pd: true, pdl: true }), ['PDL 90']);
    assert.deepEqual(labels(null, { pd: true }), []);
  });
});

// Prices in order for one symbol; answers the tick indices that rang, as "label @index".
function rings(prices, levelsAt = () => ({ pdh: 100 }), near = 1.5, bells = { pd: true, hl: true }) {
  const detector = createBellDetector();
  const out = [];
  prices.forEach((price, k) => {
    for (const r of detector.onTick({ symbol: 'SPX', price }, levelsAt(k), bells, near)) out.push(`${r.label} @${k}`);
  });
  return out;
}

test('a level rings once per approach', async (t) => {
  const cases = [
    { name: 'near when first seen: silent; away beyond twice the distance and back: one ring; staying near: no more', prices: [98.6, 96.9, 98.6, 99, 100, 101], want: ['PDH @2'] },
    { name: 'coming near from afar rings at exactly the distance', prices: [95, 98.5], want: ['PDH @1'] },
    { name: 'moving away only to twice the distance does not re-arm', prices: [95, 98.5, 97, 98.6], want: ['PDH @1'] },
    { name: 'moving away beyond it re-arms, on either side', prices: [95, 98.5, 103.01, 101], want: ['PDH @1', 'PDH @3'] },
    { name: 'a jump across the level from afar rings nothing when it lands far on the other side', prices: [95, 105], want: [] },
  ];
  for (const c of cases) await t.test(c.name, () => assert.deepEqual(rings(c.prices), c.want));
  await t.test('a new day high is a new key, armed only when price is farther than the distance', () => {
    const hod = [100, 100, 100.5, 103, 103];
    const got = rings([90, 99.9, 100.4, 102.9, 102], (k) => ({ hod: hod[k] }));
    assert.deepEqual(got, ['HOD @1']);
  });
  await t.test('a level that moves back to an earlier price takes up that key\'s state again', () => {
    // Rung at 100, then 120 for a tick: back at 100 the key is still spent, though price is
    // farther than the distance, until price has gone beyond twice it.
    const pdh = [100, 100, 120, 100, 100, 100, 100];
    assert.deepEqual(rings([95, 99, 99, 97.5, 99, 96.9, 99], (k) => ({ pdh: pdh[k] })), ['PDH @1', 'PDH @6']);
  });
  await t.test('each symbol keeps its own keys', () => {
    const detector = createBellDetector();
    const tick = (symbol, price) => detector.onTick({ symbol, price }, { pdh: 100 }, { pd: true }, 1).length;
    assert.deepEqual([tick('SPX', 90), tick('ES', 99.5), tick('SPX', 99.5), tick('ES', 99.5)], [0, 0, 1, 0]);
  });
  await t.test('the near note', () => {
    assert.deepEqual(nearNote({ symbol: 'SPX', label: 'PDH', level: 5000, price: 4998.75 }), {
      head: 'SPX near ', label: 'PDH 5000.00', detail: 'Price 4998.75, 1.25 pts below', fadeMs: 4000,
    });
    assert.equal(nearNote({ symbol: 'SPX', label: 'PDL', level: 5000, price: 5000 }).detail, 'Price 5000.00, 0.00 pts above');
  });
});

test('tested breaks are announced once per line', async (t) => {
  const line = { kind: 'cont', trend: 'up', i: 120, p: 4512.5, quiet: true };
  await t.test('two charts of the same symbol and timeframe testing the same line give one note', () => {
    const a = createTestAnnouncer();
    const first = a.announce({ sym: 'ES', tf: '5' }, line, true);
    assert.deepEqual(first, {
      up: true, head: 'ES 5m ', what: 'Continuation tested',
      detail: 'At 4512.50, quiet retest (less volume than the break)', chime: true, fadeMs: 6000,
    });
    assert.equal(a.announce({ sym: 'ES', tf: '5' }, { ...line }, true), null);
    assert.equal(a.announce({ sym: 'ES', tf: '60' }, line, true).head, 'ES 1h ');
    assert.notEqual(a.announce({ sym: 'ES', tf: '5' }, { ...line, p: 4513 }, true), null);
  });
  await t.test('with the bell off the note shows without the chime', () => {
    const note = createTestAnnouncer().announce({ sym: 'NQ', tf: '1s' }, { ...line, quiet: false }, false);
    assert.deepEqual([note.chime, note.head, note.detail], [false, 'NQ 1s ', 'At 4512.50']);
  });
  const directions = [['up', 'cont', true, 'Continuation'], ['up', 'rev', false, 'Reversal'], ['dn', 'cont', false, 'Continuation'], ['dn', 'rev', true, 'Reversal']];
  for (const [trend, kind, up, word] of directions) {
    await t.test(`a ${kind} line of a ${trend} trend points ${up ? 'up' : 'down'}`, () => {
      const note = createTestAnnouncer().announce({ sym: 'ES', tf: '5' }, { ...line, trend, kind }, true);
      assert.deepEqual([note.up, note.what], [up, `${word} tested`]);
    });
  }
});
