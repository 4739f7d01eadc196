import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fixed, price, signed, signedPercent, volume } from '../../src/core/format.js';

const M = '\u2212';

test('signed numbers: one sign rule for the whole page', async (t) => {
  const cases = [
    ['zero takes a plus', 0, {}, '+0.00'],
    ['a minus sign, never a hyphen', -3.25, {}, `${M}3.25`],
    ['rounded to two decimals by default', 1.235, {}, '+1.24'],
    ['a value just below zero keeps its minus, like its colour', -0.001, {}, `${M}0.00`],
    ['whole numbers grouped', -1240.4, { decimals: 0, group: true }, `${M}1,240`],
    ['big: whole millions', -318.4e6, { decimals: 0, group: true, big: true }, `${M}318M`],
    ['big: billions with two decimals', 1.5e9, { decimals: 0, big: true }, '+1.50B'],
    ['big: millions rounded, not cut', 2.6e6, { decimals: 0, group: true, big: true }, '+3M'],
    ['big: a billion itself reads in billions', 1e9, { decimals: 0, group: true, big: true }, '+1.00B'],
    ['missing', null, {}, '\u2014'],
    ['not finite', NaN, {}, '\u2014'],
  ];
  for (const [name, value, opts, want] of cases) await t.test(name, () => assert.equal(signed(value, opts), want));
  await t.test('percent', () => assert.deepEqual([signedPercent(8.2353), signedPercent(-0.5), signedPercent(undefined)],
    ['+8.24%', `${M}0.50%`, '\u2014']));
});

test('prices: two decimals, no grouping, "—" while missing', () => {
  assert.deepEqual([price(5012.5), price(0), price(-37.63), price(null), price(Infinity)],
    ['5012.50', '0.00', `${M}37.63`, '\u2014', '\u2014']);
  assert.equal(fixed(18.456, 1), '18.5');
});

test('volumes: whole, then K with one decimal, then M', async (t) => {
  const cases = [
    ['whole below a thousand', 999, undefined, '999'],
    ['a thousand', 1000, undefined, '1.0K'],
    ['thousands', 15234, undefined, '15.2K'],
    ['just under a million never reads 1000.0K', 999960, undefined, '1.0M'],
    ['millions', 2345678, undefined, '2.3M'],
    ['negative delta', -1500, undefined, `${M}1.5K`],
    ['delta pane: whole up to ten thousand', 9999, 1e4, '9999'],
    ['delta pane: K from ten thousand', 12000, 1e4, '12.0K'],
  ];
  for (const [name, value, kFrom, want] of cases) await t.test(name, () => assert.equal(volume(value, kFrom), want));
});
