import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  allocateId, cleanNoteText, MAX_NOTE_CHARS, readDrawings, selbarKey, setDash, storedDrawings, toggleExt,
} from '../../src/drawings/drawing-record.js';

const pt = (t, p) => ({ t, p });
const trend = { id: 11, type: 'trend', color: '#93b8ff', pts: [pt(1752240600, 5000), pt(1752241200, 5010)] };
const note = { id: 12, type: 'text', color: '#e6e9ee', text: 'fade the gap', pts: [pt(1752240900, 5004.5)] };

test('a bad stored record is dropped alone and the others stay in order', async (t) => {
  const cases = [
    { name: 'not a record', bad: 'trend' },
    { name: 'null', bad: null },
    { name: 'an unknown type', bad: { ...trend, type: 'circle' } },
    { name: 'the measurement, which is never stored', bad: { ...trend, type: 'measure' } },
    { name: 'no id', bad: { ...trend, id: undefined } },
    { name: 'id 0 of a drawing still being placed', bad: { ...trend, id: 0 } },
    { name: 'a fractional id', bad: { ...trend, id: 1.5 } },
    { name: 'an id with no room above it', bad: { ...trend, id: Number.MAX_SAFE_INTEGER } },
    { name: 'an id written as text', bad: { ...trend, id: '13' } },
    { name: 'a colour not offered', bad: { ...trend, color: '#123456' } },
    { name: 'a colour that is markup', bad: { ...trend, color: '<b>red</b>' } },
    { name: 'a trend line with one point', bad: { ...trend, pts: [pt(1, 2)] } },
    { name: 'a trend line with three points', bad: { ...trend, pts: [pt(1, 2), pt(3, 4), pt(5, 6)] } },
    { name: 'a channel without its width point', bad: { ...trend, type: 'channel', pts: [pt(1, 2), pt(3, 4)] } },
    { name: 'a position without its stop', bad: { ...trend, type: 'long' } },
    { name: 'a horizontal line with two points', bad: { ...trend, type: 'hline' } },
    { name: 'points that are not a list', bad: { ...trend, pts: { 0: pt(1, 2), 1: pt(3, 4) } } },
    { name: 'a price that is not finite', bad: { ...trend, pts: [pt(1, 2), pt(3, Infinity)] } },
    { name: 'a time that is null (NaN written as JSON)', bad: { ...trend, pts: [pt(null, 2), pt(3, 4)] } },
    { name: 'a price written as text', bad: { ...trend, pts: [pt(1, '5000'), pt(3, 4)] } },
    { name: 'a note without text', bad: { ...note, text: undefined } },
    { name: 'a note of blanks', bad: { ...note, text: '   ' } },
    { name: 'a note that is not text', bad: { ...note, text: { html: '<img onerror=x>' } } },
    { name: 'a note over the length cap', bad: { ...note, text: 'x'.repeat(MAX_NOTE_CHARS + 1) } },
  ];
  for (const c of cases) {
    await t.test(c.name, () => assert.deepEqual(readDrawings([trend, c.bad, note]), [trend, note]));
  }
});

test('a stored value that is no list reads as no drawings', () => {
  for (const stored of [undefined, null, 'x', 42, { 0: trend }]) assert.deepEqual(readDrawings(stored), []);
});

test('sound records are read in their clean form', async (t) => {
  const cases = [
    { name: 'a colour in capitals is known', raw: { ...trend, color: '#93B8FF' }, want: trend },
    { name: 'unknown fields are left behind', raw: { ...trend, html: '<script>', _w: 50 }, want: trend },
    { name: 'an unknown dash is solid', raw: { ...trend, dash: 'wavy' }, want: trend },
    { name: 'a known dash stays', raw: { ...trend, dash: 'dot' }, want: { ...trend, dash: 'dot' } },
    { name: 'extensions with no side on go away', raw: { ...trend, ext: { l: false, r: false } }, want: trend },
    { name: 'an extension keeps only true sides', raw: { ...trend, ext: { l: 1, r: true } }, want: { ...trend, ext: { l: false, r: true } } },
    { name: 'a ray cannot be extended', raw: { ...trend, type: 'ray', ext: { r: true } }, want: { ...trend, type: 'ray' } },
    { name: 'a note is trimmed', raw: { ...note, text: '  fade the gap ' }, want: note },
    { name: 'markup in a note stays plain text', raw: { ...note, text: '<b>x</b>' }, want: { ...note, text: '<b>x</b>' } },
    { name: 'a line keeps no note text', raw: { ...trend, text: 'x' }, want: trend },
    { name: 'a point keeps only time and price', raw: { ...note, pts: [{ ...note.pts[0], snapped: true }] }, want: note },
  ];
  for (const c of cases) await t.test(c.name, () => assert.deepEqual(readDrawings([c.raw]), [c.want]));
});

test('what is stored reads back as the same drawings, without what frames left on them', () => {
  const list = [
    { ...note, _w: 73 },
    { ...trend, dash: 'dash', ext: { l: true, r: false }, pts: [{ ...trend.pts[0], snapped: true }, trend.pts[1]] },
  ];
  const stored = JSON.parse(JSON.stringify(storedDrawings(list)));
  assert.deepEqual(stored, readDrawings(stored));
  assert.deepEqual(readDrawings(stored), [note, { ...trend, dash: 'dash', ext: { l: true, r: false } }], 'the style comes back');
  assert.equal(stored[0]._w, undefined);
  assert.equal(stored[1].pts[0].snapped, undefined);
  assert.equal(list[0]._w, 73, 'the drawing in memory keeps its width');
});

test('a note as typed is trimmed and cut to the cap', () => {
  assert.equal(cleanNoteText('  buy here  '), 'buy here');
  assert.equal(cleanNoteText(' \t '), null);
  assert.equal(cleanNoteText(undefined), null);
  const long = cleanNoteText('y'.repeat(MAX_NOTE_CHARS + 40));
  assert.equal(long.length, MAX_NOTE_CHARS);
  assert.deepEqual(readDrawings([{ ...note, text: long }]), [{ ...note, text: long }], 'a cut note reads back');
});

test('a new id is above every id in the list it joins', async (t) => {
  const ids = (...xs) => xs.map((id) => ({ id }));
  const cases = [
    { name: 'an empty list takes the window counter', next: 1000, list: [], id: 1000 },
    { name: 'a list of older ids takes the window counter', next: 1000, list: ids(5, 999), id: 1000 },
    { name: 'another window counted further', next: 1000, list: ids(1000, 1003, 1001), id: 1004 },
    { name: 'ids a check would drop are not counted', next: 1000, list: ids(Number.MAX_SAFE_INTEGER, 'x', 1e300), id: 1000 },
    { name: 'a counter that is no id starts from the list', next: NaN, list: ids(7), id: 8 },
  ];
  for (const c of cases) {
    await t.test(c.name, () => assert.deepEqual(allocateId(c.next, c.list), { id: c.id, nextId: c.id + 1 }));
  }
  await t.test('two windows started a millisecond apart never hand out one id twice', () => {
    // Each window starts counting at its own start time and adds to the same list in turn.
    const list = [];
    const windows = [{ next: 5000 }, { next: 5001 }];
    for (let k = 0; k < 20; k++) {
      const w = windows[k % 2];
      const { id, nextId } = allocateId(w.next, list);
      w.next = nextId;
      list.push({ id });
    }
    assert.equal(new Set(list.map((d) => d.id)).size, list.length);
  });
});

test('style edits keep the record in its stored shape', () => {
  const d = { ...trend };
  toggleExt(d, 'r');
  assert.deepEqual(d.ext, { l: false, r: true });
  assert.equal(selbarKey(d), '11#93b8ffsolidR');
  toggleExt(d, 'l');
  setDash(d, 'dot');
  assert.equal(selbarKey(d), '11#93b8ffdotLR');
  toggleExt(d, 'l');
  toggleExt(d, 'r');
  setDash(d, 'solid');
  assert.equal('ext' in d || 'dash' in d, false);
  const ray = { ...trend, type: 'ray' };
  toggleExt(ray, 'r');
  assert.equal(ray.ext, undefined, 'a ray is never extended');
});
