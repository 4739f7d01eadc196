import { test } from 'node:test';
import assert from 'node:assert/strict';
import { boxSymbol, chipText, enterSymbol, listSymbol } from '../../src/shell/symbol-rules.js';
import {
  basisAvgText, basisAverage, basisText, basisTone, basisValue, bigMinTip, clockText, quoteText, tfMenuGroups,
} from '../../src/shell/top-bar-text.js';
import { pageShortcut, typingIn } from '../../src/shell/shortcuts.js';

const M = '\u2212';

test('the symbol box and the watchlist read a typed symbol', async (t) => {
  // text, symbol box, watchlist / compare box
  const cases = [
    ['a slash, lower case and a blank', '/es ', 'ES', 'ES'],
    ['every leading slash goes', '//nq', 'NQ', 'NQ'],
    ['a dot', 'BRK.B', 'BRK.B', 'BRK.B'],
    ['a slash inside: the box only', 'ES/NQ', 'ES/NQ', null],
    ['ten characters', 'ABCDEFGHIJ', 'ABCDEFGHIJ', 'ABCDEFGHIJ'],
    ['eleven characters', 'ABCDEFGHIJK', null, null],
    ['an ampersand', 'S&P', null, null],
    ['a hyphen', 'BRK-B', null, null],
    ['a blank inside', 'ES NQ', null, null],
    ['nothing but slashes and blanks', ' // ', null, null],
    ['markup', '<b>', null, null],
    ['not text', 42, null, null],
  ];
  for (const [name, text, box, list] of cases) {
    await t.test(name, () => assert.deepEqual([boxSymbol(text), listSymbol(text)], [box, list]));
  }
});

test('entering symbols: the chip goes back and forth, each slot keeps its own', () => {
  const slots = [{ current: 'SPX', prev: '' }, { current: 'ES', prev: '' }];
  const enter = (slot, text, main = true) => {
    const s = slots[slot];
    const r = enterSymbol({ text, current: s.current, prev: s.prev, main });
    if (r.symbol) s.current = r.symbol;
    s.prev = r.prev;
    return r;
  };
  const chip = (slot) => chipText(slots[slot].prev, slots[slot].current);

  assert.equal(chip(0), null, 'no chip before any change');
  enter(0, 'nvda');
  assert.equal(chip(0), 'SPX');
  enter(0, chip(0));
  assert.deepEqual([slots[0].current, chip(0)], ['SPX', 'NVDA'], 'the chip swaps the two');
  assert.equal(chip(1), null, 'slot 1 has its own, empty, previous symbol');

  const same = enter(0, 'spx');
  assert.deepEqual([same.prev, same.linkSym, chip(0)], ['NVDA', 'SPX', 'NVDA'],
    'the same symbol again stores no previous symbol but still writes linkSym');
  const refused = enter(0, 'S&P');
  assert.deepEqual(refused, { symbol: null, box: 'SPX', prev: 'NVDA', linkSym: null }, 'a refused text puts the symbol back');
  assert.equal(enter(1, 'QQQ', false).linkSym, null, 'a detached window writes no linkSym');
  assert.equal(chipText('SPX', 'SPX'), null, 'a previous symbol equal to the shown one hides the chip');
});

test('the clock prints hours 0 to 23 in New York time', async (t) => {
  const cases = [
    ['midnight in summer', Date.UTC(2025, 5, 3, 4, 0, 5), { date: 'Tue 6/3', time: '00:00:05', zone: 'EDT' }],
    ['the last second of a winter day', Date.UTC(2025, 0, 7, 4, 59, 59), { date: 'Mon 1/6', time: '23:59:59', zone: 'EST' }],
    ['the open', Date.UTC(2025, 11, 1, 14, 30, 0), { date: 'Mon 12/1', time: '09:30:00', zone: 'EST' }],
  ];
  for (const [name, tMs, want] of cases) await t.test(name, () => assert.deepEqual(clockText(tMs), want));
});

// A New York day of 1-minute bars: 9:28 to 9:33 and 16:00 on 3 June 2025, one bar the day before.
const at = (d, h, mi) => Date.UTC(2025, 5, d, h + 4, mi) / 1000;
const bar = (t, c) => ({ t, o: c, h: c, l: c, c, v: 1 });

test('the ES−SPX gap and its average', async (t) => {
  const spx = [bar(at(2, 15, 59), 100), bar(at(3, 9, 29), 5000), bar(at(3, 9, 30), 5000), bar(at(3, 9, 31), 5001),
    bar(at(3, 9, 32), 5002), bar(at(3, 9, 33), 5003), bar(at(3, 16, 0), 5010)];
  const es = [bar(at(2, 15, 59), 999), bar(at(3, 9, 29), 5100), bar(at(3, 9, 30), 5020), bar(at(3, 9, 31), 5022),
    bar(at(3, 9, 33), 5024), bar(at(3, 16, 0), 5100)];
  await t.test('regular minutes of the last SPX day that both have', () => {
    // pairs 9:30 (20), 9:31 (21), 9:33 (21); 9:29 and 16:00 lie outside the session, 9:32 has no ES
    // bar, the day before is another day.
    assert.equal(basisAverage(es, spx), 62 / 3);
  });
  await t.test('no pair makes it missing', () => {
    assert.equal(basisAverage(es.slice(0, 2), spx), null);
    assert.equal(basisAverage(es, []), null);
  });
  await t.test('value and average texts', () => {
    assert.deepEqual([basisText(basisValue(5020.5, 5000)), basisText(basisValue(4999, 5000)), basisText(basisValue(null, 5000))],
      ['+20.50', `${M}1.00`, '\u2014']);
    assert.deepEqual([basisAvgText(20.666), basisAvgText(-0.5), basisAvgText(null)], ['\u00b7 avg +20.67', `\u00b7 avg ${M}0.50`, '']);
  });
  await t.test('coloured only beyond 0.25 from the average', () => {
    const cases = [[20.26, 20, 'up'], [20.25, 20, ''], [19.75, 20, ''], [19.74, 20, 'down'], [21, null, ''], [null, 20, '']];
    for (const [value, avg, want] of cases) assert.equal(basisTone(value, avg), want, `${value} against ${avg}`);
  });
});

test('the quote of the active chart', () => {
  assert.deepEqual(quoteText('SPX', 5012.5, 5000), { lastSym: 'SPX \u2192', last: '5012.50', chg: '+12.50 (0.25%)', down: false });
  assert.deepEqual(quoteText('SPX', 4987.5, 5000), { lastSym: 'SPX \u2192', last: '4987.50', chg: `${M}12.50 (${M}0.25%)`, down: true });
  assert.equal(quoteText('ES', 5000, 5000).chg, '+0.00 (0.00%)');
  assert.equal(quoteText('ES', 5000, 5000).down, false, 'no change is not a fall');
  assert.deepEqual([quoteText('ES', null, 5000).last, quoteText('ES', null, 5000).chg], ['\u2014', '']);
  assert.equal(quoteText('ES', 5000, null).chg, '');
  assert.equal(quoteText('ES', 5000, 0).chg, '', 'a prior close of 0 gives no change, not an infinite one');
});

test('the timeframe menu in its three groups', () => {
  const groups = tfMenuGroups();
  assert.deepEqual(groups.map((g) => [g.heading, g.items.map((i) => i.code)]), [
    ['Seconds', ['1s', '15s', '30s']], ['Minutes', ['1', '2', '5', '15']], ['Hours and up', ['60', 'D', 'W']]]);
  assert.deepEqual(groups[0].items[1], { code: '15s', text: '15 seconds', tip: 'Last 4 hours, then live' });
  assert.equal(groups[2].items[0].tip, null);
  assert.deepEqual(groups[0].items.map((i) => i.tip), ['Last 30 minutes, then live', 'Last 4 hours, then live', 'Last 8 hours, then live']);
});

test('the big-trade minimum tooltip names the symbol whose trades count', () => {
  assert.equal(bigMinTip('SPX'), 'Minimum size for a bubble, in ES contracts (SPX uses ES). Each symbol keeps its own.');
  assert.equal(bigMinTip('MNQ'), 'Minimum size for a bubble, in MNQ contracts. Each symbol keeps its own.');
  assert.equal(bigMinTip('NVDA'), 'Minimum size for a bubble, in NVDA shares. Each symbol keeps its own.');
});

test('keyboard shortcuts of the page, in their order', async (t) => {
  const idle = { replaying: false, hasSelection: false };
  const key = (k, more = {}) => ({ key: k, ctrlKey: false, altKey: false, targetTag: 'CANVAS', ...more });
  const cases = [
    ['Space plays or pauses a replay', key(' '), { replaying: true, hasSelection: true }, { action: 'replay-toggle', prevent: true }],
    ['a held Space plays or pauses once: its repeats do nothing', key(' ', { repeat: true }), { replaying: true, hasSelection: false }, { action: 'held', prevent: true }],
    ['Arrow Right steps a replay', key('ArrowRight'), { replaying: true, hasSelection: false }, { action: 'replay-step', prevent: true }],
    ['a held Arrow Right goes on stepping', key('ArrowRight', { repeat: true }), { replaying: true, hasSelection: false }, { action: 'replay-step', prevent: true }],
    ['Arrow Right without a replay is left alone', key('ArrowRight'), idle, null],
    ['Ctrl+Space is not the replay\'s', key(' ', { ctrlKey: true }), { replaying: true, hasSelection: false }, null],
    ['Space without a replay does nothing', key(' '), idle, null],
    ['Delete removes the selected drawing', key('Delete'), { replaying: false, hasSelection: true }, { action: 'delete-drawing', prevent: true }],
    ['Backspace too', key('Backspace'), { replaying: true, hasSelection: true }, { action: 'delete-drawing', prevent: true }],
    ['Delete without a selection does nothing', key('Delete'), idle, null],
    ['Escape always, default kept', key('Escape'), idle, { action: 'escape', prevent: false }],
    ['Alt+T: trend line', key('t', { altKey: true }), idle, { action: 'tool', prevent: true, tool: 'trend' }],
    ['Alt+Shift+T like Alt+T', key('T', { altKey: true }), idle, { action: 'tool', prevent: true, tool: 'trend' }],
    ['Alt+B: rectangle', key('b', { altKey: true }), idle, { action: 'tool', prevent: true, tool: 'rect' }],
    ['Alt+F: Fib', key('F', { altKey: true }), idle, { action: 'tool', prevent: true, tool: 'fib' }],
    ['Alt+N: text note', key('n', { altKey: true }), idle, { action: 'tool', prevent: true, tool: 'text' }],
    ['Alt+R: ray', key('r', { altKey: true }), idle, { action: 'tool', prevent: true, tool: 'ray' }],
    ['Alt+H: horizontal line', key('h', { altKey: true }), idle, { action: 'tool', prevent: true, tool: 'hline' }],
    ['Alt with another letter does nothing', key('x', { altKey: true }), idle, null],
    ['Alt+C does nothing: the channel has no letter', key('c', { altKey: true }), idle, null],
    ['Alt+T on a Russian layout, where the key types a Cyrillic letter: the key of T', key('\u0435', { altKey: true, code: 'KeyT' }), idle, { action: 'tool', prevent: true, tool: 'trend' }],
    ['Alt+Shift+F on a Greek layout: the key of F', key('\u03a6', { altKey: true, code: 'KeyF' }), idle, { action: 'tool', prevent: true, tool: 'fib' }],
    ['Alt+T on Dvorak: the letter typed, not the key\'s place', key('t', { altKey: true, code: 'KeyK' }), idle, { action: 'tool', prevent: true, tool: 'trend' }],
    ['Alt+Shift+T on Dvorak: the letter typed, in either case', key('T', { altKey: true, code: 'KeyK' }), idle, { action: 'tool', prevent: true, tool: 'trend' }],
    ['Alt+Y on Dvorak, on the key where US has T: no tool', key('y', { altKey: true, code: 'KeyT' }), idle, null],
    ['Alt with a Cyrillic letter on a key of no tool does nothing', key('\u0444', { altKey: true, code: 'KeyA' }), idle, null],
    ['T without Alt does nothing', key('t'), idle, null],
    ['Backspace in the symbol box edits the text', key('Backspace', { targetTag: 'INPUT' }), { replaying: false, hasSelection: true }, null],
    ['Escape in a text area belongs to it', key('Escape', { targetTag: 'textarea' }), idle, null],
    ['Space in a list belongs to it', key(' ', { targetTag: 'SELECT' }), { replaying: true, hasSelection: false }, null],
  ];
  for (const [name, event, chart, want] of cases) await t.test(name, () => assert.deepEqual(pageShortcut(event, chart), want));
  await t.test('typing targets', () => assert.deepEqual(['INPUT', 'div', undefined].map(typingIn), [true, false, false]));
});
