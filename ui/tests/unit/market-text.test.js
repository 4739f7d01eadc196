import { test } from 'node:test';
import assert from 'node:assert/strict';
import { marketTip, signedNum, spxTip, tickClass } from '../../src/analysis/market-text.js';

test('signed numbers of the strip', async (t) => {
  const cases = [
    ['missing', null, false, '\u2014'],
    ['zero takes a plus', 0, false, '+0'],
    ['thousands separators', 1240, false, '+1,240'],
    ['a minus sign, not a hyphen', -318, false, '\u2212318'],
    ['rounded to a whole number', 12.5, false, '+13'],
    ['just below zero rounds to a signed zero', -0.4, false, '\u22120'],
    ['big: whole millions', -318.4e6, true, '\u2212318M'],
    ['big: billions with two decimals', 1.5e9, true, '+1.50B'],
    ['big: under a million stays whole', 999999, true, '+999,999'],
    ['not big: millions written out', -318e6, false, '\u2212318,000,000'],
  ];
  for (const [name, value, big, text] of cases) {
    await t.test(name, () => assert.equal(signedNum(value, big), text));
  }
  await t.test('the TICK number is up from 0, down below, plain while missing', () => {
    assert.deepEqual([tickClass(0), tickClass(-1), tickClass(null)], ['up', 'down', '']);
  });
});

const NO_WINDOW = { chg15: null, low15: null, high15: null, newLow: false, newHigh: false, add15: null };

test('pill tooltips', async (t) => {
  await t.test('MARKET with everything known', () => {
    const inputs = { add: 1240, tick: -318, vold: 1.5e9 };
    const measures = { add15: -210, tick5: 42.4, spxAbove: false, window: { ...NO_WINDOW, newLow: true, newHigh: true } };
    assert.equal(marketTip(inputs, measures),
      'ADD +1,240 today, \u2212210 in the last 15 min \u00b7 TICK \u2212318 now, 5-min average +42 \u00b7 VOLD +1.50B'
      + ' \u00b7 SPX below VWAP, new 15-min low');
  });
  await t.test('MARKET with nothing known', () => {
    const measures = { add15: null, tick5: null, spxAbove: null, window: NO_WINDOW };
    assert.equal(marketTip({ add: null, tick: null, vold: null }, measures), 'ADD \u2014 today \u00b7 TICK \u2014 now \u00b7 VOLD \u2014');
  });
  await t.test('SPX before its change from the open is known', () => {
    assert.equal(spxTip({ open: null, em: 55 }, { change: null, vwap: 7500, window: NO_WINDOW }),
      'SPX against its 9:30 open, VWAP and the expected move');
  });
  await t.test('SPX with everything known', () => {
    const window = { ...NO_WINDOW, chg15: -3.2, low15: 7490, high15: 7515.5 };
    assert.equal(spxTip({ open: 7480, em: 55 }, { change: 27.5, vwap: 7501.234, window }),
      'SPX +28 pts from the open (7480.00), \u22123 in the last 15 min \u00b7 VWAP 7501.23'
      + ' \u00b7 15-min low 7490.00, high 7515.50 \u00b7 move 50% of the expected move (\u00b155.0)');
  });
  await t.test('the share of the expected move is rounded', () => {
    assert.match(spxTip({ open: 7480, em: 40 }, { change: 27.5, vwap: null, window: NO_WINDOW }),
      / \u00b7 move 69% of the expected move \(\u00b140\.0\)$/);
  });
  await t.test('SPX without VWAP, window or expected move', () => {
    assert.equal(spxTip({ open: 7480, em: 0 }, { change: -2, vwap: null, window: NO_WINDOW }),
      'SPX \u22122 pts from the open (7480.00) \u00b7 VWAP \u2014');
  });
});
