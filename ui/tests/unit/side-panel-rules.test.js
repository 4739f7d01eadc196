import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  addToWatch, cleanFolded, cleanWatchlist, dragMove, dragPress, dropIndex, moveInList, quotedSymbols, removeFromWatch,
  isFoldKey, toggleFolded, watchRow,
} from '../../src/shell/watchlist-rules.js';
import { createWatchQuotes } from '../../src/shell/watch-quotes.js';
import { drawCountText, levelRows, levelsNote, roundNumberStep } from '../../src/shell/panel-values.js';

const M = '\u2212';
const FIRST = ['SPX', 'ES', 'SPY', 'QQQ', 'NVDA', 'VIX'];

test('adding to the watchlist', async (t) => {
  const five = FIRST.slice(0, 5);
  const cases = [
    ['a symbol is cleaned and appended', five, ' /aapl', { list: [...five, 'AAPL'], added: 'AAPL', refused: null }],
    ['a dot is fine', five, 'brk.b', { list: [...five, 'BRK.B'], added: 'BRK.B', refused: null }],
    ['a slash inside is refused here', five, 'ES/NQ', { list: five, added: null, refused: 'invalid' }],
    ['a repeat is dropped', five, 'spx', { list: five, added: null, refused: 'repeat' }],
    ['a seventh symbol is refused with the note', FIRST, 'AAPL', { list: FIRST, added: null, refused: 'full' }],
    ['an invalid symbol on a full list shows no note', FIRST, 'S&P', { list: FIRST, added: null, refused: 'invalid' }],
    ['a repeat on a full list shows no note', FIRST, 'VIX', { list: FIRST, added: null, refused: 'repeat' }],
  ];
  for (const [name, list, text, want] of cases) await t.test(name, () => assert.deepEqual(addToWatch(list, text), want));
});

test('removing keeps the always-quoted symbols quoted', () => {
  assert.deepEqual(removeFromWatch(FIRST, 'ES'), { list: ['SPX', 'SPY', 'QQQ', 'NVDA', 'VIX'], forget: false });
  assert.deepEqual(removeFromWatch(FIRST, 'QQQ'), { list: ['SPX', 'ES', 'SPY', 'NVDA', 'VIX'], forget: true });
  assert.deepEqual(quotedSymbols(['QQQ', 'ES', 'AAPL']), ['VIX', 'ES', 'SPX', 'QQQ', 'AAPL']);
});

test('a stored watchlist is validated on read', async (t) => {
  const cases = [
    ['not a list', { SPX: true }, []],
    ['entries read like the add box, bad ones and repeats dropped',
      ['spx', '/es', 'S&P', 42, null, 'SPX', '<img src=x>', 'ES/NQ', 'BRK.B'], ['SPX', 'ES', 'BRK.B']],
    ['at most six of the sound ones', ['A', 'bad!', 'B', 'C', 'D', 'E', 'F', 'G'], ['A', 'B', 'C', 'D', 'E', 'F']],
    ['an empty list stays empty', [], []],
  ];
  for (const [name, stored, want] of cases) await t.test(name, () => assert.deepEqual(cleanWatchlist(stored), want));
});

test('reordering by drag', async (t) => {
  const list = ['SPX', 'ES', 'SPY', 'QQQ'];
  const middles = [10, 30, 50, 70];
  await t.test('the drop index is the first row whose middle lies below the pointer', () => {
    assert.deepEqual([0, 10, 11, 45, 69, 71].map((y) => dropIndex(middles, y)), [0, 1, 1, 2, 3, 4]);
  });
  await t.test('moving down counts the row taken out', () => {
    assert.deepEqual(moveInList(list, 'ES', 3), ['SPX', 'SPY', 'ES', 'QQQ']);
    assert.deepEqual(moveInList(list, 'ES', 4), ['SPX', 'SPY', 'QQQ', 'ES']);
    assert.deepEqual(moveInList(list, 'QQQ', 0), ['QQQ', 'SPX', 'ES', 'SPY']);
    assert.deepEqual(moveInList(list, 'ES', 1), list, 'dropped on its own place');
  });
  await t.test('under 5 px it is still a click; from 5 px on a drag that reorders', () => {
    let drag = dragPress('SPX', 10);
    let r = dragMove(drag, 14, list, middles);
    assert.deepEqual([r.drag.moved, r.list], [false, list]);
    r = dragMove(drag, 15, list, middles);
    assert.deepEqual([r.drag.moved, r.list], [true, list], 'moved, but still above the second row\'s middle');
    drag = r.drag;
    r = dragMove(drag, 55, r.list, middles);
    assert.deepEqual(r.list, ['ES', 'SPY', 'SPX', 'QQQ']);
    r = dragMove(r.drag, 12, r.list, middles);
    assert.deepEqual([r.drag.moved, r.list], [true, ['ES', 'SPX', 'SPY', 'QQQ']], 'a moved drag follows back inside 5 px');
  });
  await t.test('upward the same: a click under 5 px, a drag from 5 px', () => {
    const drag = dragPress('SPY', 50);
    assert.deepEqual(dragMove(drag, 46, list, middles), { drag, list });
    const r = dragMove(drag, 25, list, middles);
    assert.deepEqual([r.drag.moved, r.list], [true, ['SPX', 'SPY', 'ES', 'QQQ']]);
  });
});

test('watchlist rows', () => {
  assert.deepEqual(watchRow('SPX', { last: 5050, prev: 5000 }, 'SPX'),
    { symbol: 'SPX', last: '5050.00', change: '+1.00%', tone: 'up', on: true });
  assert.deepEqual(watchRow('VIX', { last: 17, prev: 18.4 }, 'SPX'),
    { symbol: 'VIX', last: '17.00', change: `${M}7.61%`, tone: 'down', on: false });
  assert.deepEqual(watchRow('ES', { last: 5000, prev: 5000 }, 'SPX').change, '+0.00%');
  assert.equal(watchRow('ES', { last: 5000, prev: 5000 }, 'SPX').tone, 'up', 'no change is green, like a rise');
  for (const quote of [null, { last: null, prev: 5000 }, { last: 5000, prev: null }, { last: 5000, prev: 0 }]) {
    const r = watchRow('ES', quote, 'SPX');
    assert.deepEqual([r.change, r.tone], ['\u2014', 'na'], JSON.stringify(quote));
  }
  assert.equal(watchRow('ES', null, 'SPX').last, '\u2014');
});

test('quotes from ticks and daily bars', async (t) => {
  const day = (y, m, d) => Date.UTC(y, m - 1, d, 4) / 1000;   // 00:00 New York in summer
  const daily = [{ t: day(2025, 6, 2), c: 5000 }, { t: day(2025, 6, 3), c: 5010 }];
  const nowJune3 = Date.UTC(2025, 5, 3, 15) / 1000;
  const nowJune4 = Date.UTC(2025, 5, 4, 13) / 1000;

  await t.test('with today\'s bar, the prior close is the bar before it', () => {
    const q = createWatchQuotes();
    q.start('SPX');
    q.onDaily('SPX', daily, nowJune3);
    assert.deepEqual(q.quote('SPX'), { last: 5010, prev: 5000 });
  });
  await t.test('before today\'s bar appears, the newest close is the prior close', () => {
    const q = createWatchQuotes();
    q.start('SPX');
    q.onDaily('SPX', daily, nowJune4);
    assert.deepEqual(q.quote('SPX'), { last: 5010, prev: 5010 });
  });
  await t.test('in the evening New York\'s date decides, not the UTC one', () => {
    const q = createWatchQuotes();
    q.start('SPX');
    q.onDaily('SPX', daily, Date.UTC(2025, 5, 4, 1) / 1000);   // 21:00 on 3 June in New York
    assert.deepEqual(q.quote('SPX'), { last: 5010, prev: 5000 });
  });
  await t.test('today\'s bar alone leaves the prior close missing', () => {
    const q = createWatchQuotes();
    q.start('NEW');
    q.onDaily('NEW', daily.slice(1), nowJune3);
    assert.deepEqual(q.quote('NEW'), { last: 5010, prev: null });
  });
  await t.test('a live price wins over later daily answers', () => {
    const q = createWatchQuotes();
    q.start('ES');
    q.onDaily('ES', daily, nowJune3);
    q.onTick({ symbol: 'ES', t: 0, price: 5022.25, size: 1, side: 1 });
    q.onDaily('ES', daily, nowJune3);
    assert.deepEqual(q.quote('ES'), { last: 5022.25, prev: 5000 });
  });
  await t.test('symbols not quoted, or removed, take nothing', () => {
    const q = createWatchQuotes();
    assert.equal(q.onTick({ symbol: 'QQQ', price: 400 }), false);
    q.start('QQQ');
    q.forget('QQQ');
    assert.equal(q.onDaily('QQQ', daily, nowJune3), false, 'a late history answer after removal is dropped');
    assert.equal(q.quote('QQQ'), null);
  });
  await t.test('an empty answer changes nothing; start keeps an existing quote', () => {
    const q = createWatchQuotes();
    assert.equal(q.start('ES'), true);
    q.onTick({ symbol: 'ES', price: 5001 });
    q.onDaily('ES', [], nowJune3);
    assert.equal(q.start('ES'), false);
    assert.deepEqual(q.quote('ES'), { last: 5001, prev: null });
  });
});

test('card folding read from storage and flipped', () => {
  assert.deepEqual(cleanFolded({ watch: true, levels: false, bogus: true, ind: 'yes', __proto__: { draw: true } }),
    { watch: true, levels: false });
  assert.deepEqual([cleanFolded(null), cleanFolded([true]), cleanFolded('x')], [{}, {}, {}]);
  assert.deepEqual(toggleFolded({ watch: true }, 'levels'), { watch: true, levels: true });
  assert.deepEqual(toggleFolded({ watch: true }, 'watch'), { watch: false });
  assert.deepEqual(['Enter', ' ', 'Tab', 'a'].map(isFoldKey), [true, true, false, false], 'Enter and Space fold');
});

test('the key levels card', async (t) => {
  const levels = { pdh: 5050.5, pdl: 4980, pc: 5000.25, onh: 5061.75, onl: 5002, orh: 5030, orl: 5011, open: 5012,
    hod: 5070, lod: 4990, pwh: 5100, pwl: null, em: 42.37, on_source: 'ES' };
  await t.test('short form drops decimals from 1,000 up; missing values are grey', () => {
    const rows = Object.fromEntries(levelRows(levels, { hod: 5065.5, lod: 5001 }, 5020).map((r) => [r.id, [r.text, r.na]]));
    assert.deepEqual(rows, {
      kvPDH: ['5050.50', false], kvPDL: ['4980.00', false], kvPC: ['5000.25', false], kvON: ['5062/5002', false],
      kvOR: ['5030/5011', false], kvEM: ['\u00b142.4', false], kvOP: ['5012.00', false],
      kvHL: ['5066/5001', false], kvPW: ['5100/\u2014', true], kvRN: ['every 25', false],
    });
  });
  await t.test('below 1,000 both sides carry two decimals; the day range falls back to the levels', () => {
    const small = { onh: 121.5, onl: 118, em: 3.456, hod: 122, lod: 117.25 };
    const rows = Object.fromEntries(levelRows(small, {}, 120).map((r) => [r.id, r.text]));
    assert.deepEqual([rows.kvON, rows.kvEM, rows.kvHL, rows.kvRN, rows.kvPDH], ['121.50/118.00', '\u00b13.46', '122.00/117.25', 'every 1', '\u2014']);
  });
  await t.test('exactly 1,000 is short; an expected move of exactly 10 has one decimal', () => {
    const rows = Object.fromEntries(levelRows({ onh: 1000, onl: 999.5, em: 10 }, {}, 1000).map((r) => [r.id, r.text]));
    assert.deepEqual([rows.kvON, rows.kvEM], ['1000/999.50', '\u00b110.0']);
  });
  await t.test('no levels, no close', () => {
    assert.ok(levelRows(null, null, null).every((r) => r.na));
  });
  await t.test('round-number steps', () => {
    assert.deepEqual([120, 399, 400, 1999, 5000, 9999, 19999, 20000, 50000].map(roundNumberStep), [1, 1, 5, 5, 25, 25, 50, 100, 100]);
  });
  await t.test('the note names the overnight source', () => {
    assert.equal(levelsNote('ES', 'SPX'), 'Overnight high/low comes from ES, shifted onto SPX. Levels refresh every minute.');
    assert.equal(levelsNote(null, 'NVDA'), 'Worked out from IBKR price history for the selected chart. Levels refresh every minute.');
    assert.equal(drawCountText(3, 'ES'), '3 on ES');
  });
});
