import { test } from 'node:test';
import assert from 'node:assert/strict';
import { LEVEL_COLOURS, emBand, emUsed, levelLines } from '../../src/analysis/level-lines.js';

const ALL_ON = { pw: true, pd: true, pdl: true, pc: true, on: true, orb: true, op: true, hl: true, em: true };
const FULL = {
  pdh: 110, pdl: 90, pc: 100, onh: 105, onl: 95, orh: 103, orl: 97, open: 101, hod: 104, lod: 96,
  pwh: 120, pwl: 80, em: 5, on_source: null,
};
const lines = (over = {}) => levelLines({ levels: FULL, range: {}, show: ALL_ON, intraday: true, clean: false, ...over });
const codes = (over) => lines(over).map((l) => l.code);

test('a full record with every flag on gives every line in drawing order', () => {
  assert.deepEqual(lines().map((l) => [l.code, l.v, l.col, l.dash]), [
    ['PWH', 120, '#f0abfc', []],
    ['PWL', 80, '#f0abfc', []],
    ['PDH', 110, '#fdba74', []],
    ['PDL', 90, '#fdba74', []],
    ['PC', 100, '#fdba74', [5, 4]],
    ['ONH', 105, '#5eead4', []],
    ['ONL', 95, '#5eead4', []],
    ['ORH', 103, '#7dd3fc', [3, 3]],
    ['ORL', 97, '#7dd3fc', [3, 3]],
    ['OPEN', 101, '#c9cfd8', [4, 4]],
    ['HOD', 104, '#9aa3af', [2, 3]],
    ['LOD', 96, '#9aa3af', [2, 3]],
    ['EM+', 106, '#93b8ff', []],
    ['EM\u2212', 96, '#93b8ff', []],
  ]);
});

test('which lines are listed', async (t) => {
  const cases = [
    { name: 'with pd on and pdl off only PDH of the previous-day pair shows', over: { show: { pd: true, pc: true } }, want: ['PDH', 'PC'] },
    { name: 'pc alone controls PC', over: { show: { pc: true } }, want: ['PC'] },
    { name: 'pw covers both week lines and op the open', over: { show: { pw: true, op: true } }, want: ['PWH', 'PWL', 'OPEN'] },
    {
      name: 'a missing or non-finite value has no line',
      over: { levels: { ...FULL, pwh: null, pwl: undefined, pdh: NaN, pdl: Infinity, pc: '100' } },
      want: ['ONH', 'ONL', 'ORH', 'ORL', 'OPEN', 'HOD', 'LOD', 'EM+', 'EM\u2212'],
    },
    { name: 'the expected-move lines need the open as well', over: { levels: { em: 5 } }, want: [] },
    { name: 'the expected-move lines need em as well', over: { levels: { open: 101, em: null } }, want: ['OPEN'] },
    { name: 'a daily or weekly chart has none', over: { intraday: false }, want: [] },
    { name: 'clean view has none', over: { clean: true }, want: [] },
    { name: 'no levels answer yet: none', over: { levels: null }, want: [] },
  ];
  for (const c of cases) await t.test(c.name, () => assert.deepEqual(codes(c.over), c.want));
});

test('line prices that come from elsewhere than their own field', async (t) => {
  const cases = [
    { name: 'HOD and LOD follow today\u2019s range from the chart\u2019s bars', over: { range: { hod: 108, lod: 99 } }, want: { HOD: 108, LOD: 99 } },
    { name: 'before today\u2019s first regular bar they fall back to the record', over: { range: {} }, want: { HOD: 104, LOD: 96 } },
    { name: 'with em 0 both expected-move lines sit at the open', over: { levels: { ...FULL, em: 0 } }, want: { 'EM+': 101, 'EM\u2212': 101 } },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const byCode = Object.fromEntries(lines(c.over).map((l) => [l.code, l.v]));
      for (const [code, v] of Object.entries(c.want)) assert.equal(byCode[code], v, code);
    });
  }
});

test('the colours come from the palette handed in', () => {
  const palette = { ...LEVEL_COLOURS, pd: '#123456' };
  const out = levelLines({ levels: FULL, show: { pd: true, pc: true }, intraday: true, clean: false }, palette);
  assert.deepEqual(out.map((l) => l.col), ['#123456', '#123456']);
});

test('the entries of an earlier call are answered again only while every line is the same', async (t) => {
  const args = { levels: FULL, range: { hod: 104.5 }, show: ALL_ON, intraday: true, clean: false };
  const previous = levelLines(args);
  const cases = [
    { name: 'the same record and range', over: {}, same: true },
    { name: 'an equal record asked again', over: { levels: { ...FULL } }, same: true },
    { name: 'a new high of day', over: { range: { hod: 104.75 } }, same: false },
    { name: 'one line switched off', over: { show: { ...ALL_ON, pc: false } }, same: false },
    { name: 'the last line gone', over: { levels: { ...FULL, em: NaN } }, same: false },
    { name: 'the lines grown by one at the end', over: {}, from: { levels: { ...FULL, em: NaN } }, same: false },
    { name: 'another colour', over: {}, colours: { ...LEVEL_COLOURS, pd: '#123456' }, same: false },
    { name: 'clean view', over: { clean: true }, same: false },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const before = c.from ? levelLines({ ...args, ...c.from }) : previous;
      const out = levelLines({ ...args, ...c.over }, c.colours ?? LEVEL_COLOURS, before);
      assert.equal(out === before, c.same);
      assert.deepEqual(out, levelLines({ ...args, ...c.over }, c.colours ?? LEVEL_COLOURS));
    });
  }
});

test('the expected-move band', async (t) => {
  const base = { levels: FULL, show: ALL_ON, intraday: true, clean: false };
  const cases = [
    { name: 'spans the open plus and minus em', over: {}, want: { hi: 106, lo: 96 } },
    { name: 'not without the em flag', over: { show: { ...ALL_ON, em: false } }, want: null },
    { name: 'not without an open', over: { levels: { ...FULL, open: null } }, want: null },
    { name: 'not on a daily chart', over: { intraday: false }, want: null },
    { name: 'not in clean view', over: { clean: true }, want: null },
  ];
  for (const c of cases) await t.test(c.name, () => assert.deepEqual(emBand({ ...base, ...c.over }), c.want));
});

test('how much of the expected move the day has used', async (t) => {
  const base = { levels: { open: 100, em: 8, hod: 200, lod: 0 }, range: { hod: 106, lod: 98 }, intraday: true };
  const cases = [
    { name: 'the larger move, up, in whole percent', over: {}, want: { pct: 75, up: true } },
    { name: 'the larger move, down', over: { range: { hod: 101, lod: 95 } }, want: { pct: 63, up: false } },
    { name: 'equal moves count as up', over: { range: { hod: 104, lod: 96 } }, want: { pct: 50, up: true } },
    { name: 'null with em 0', over: { levels: { open: 100, em: 0 } }, want: null },
    { name: 'null without em', over: { levels: { open: 100 } }, want: null },
    { name: 'null without the open', over: { levels: { em: 8 } }, want: null },
    // The record's hod and lod are not used here.
    { name: 'null before today\u2019s first regular bar', over: { range: {} }, want: null },
    { name: 'null on a daily chart', over: { intraday: false }, want: null },
  ];
  for (const c of cases) await t.test(c.name, () => assert.deepEqual(emUsed({ ...base, ...c.over }), c.want));
});
