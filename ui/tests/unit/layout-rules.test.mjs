import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chartCount, gridTracks, shareAt, slotPlan } from '../../src/shell/layout-rules.js';

test('charts per layout kind; anything unknown shows four', () => {
  assert.deepEqual(['1', '2', '2v', '4', '3', ''].map(chartCount), [1, 2, 2, 4, 4, 4]);
});

const trackCases = [
  { name: 'one chart: the class decides', state: { kind: '1', max: null, col: 0.3, row: 0.7 }, want: { columns: '', rows: '' } },
  { name: 'side by side: columns only', state: { kind: '2', max: null, col: 0.3, row: 0.7 },
    want: { columns: 'minmax(0, 0.3fr) minmax(0, 0.7fr)', rows: '' } },
  { name: 'stacked: rows only', state: { kind: '2v', max: null, col: 0.3, row: 0.25 },
    want: { columns: '', rows: 'minmax(min(220px, calc(50% - 4px)), 25fr) minmax(min(220px, calc(50% - 4px)), 75fr)' } },
  { name: 'four: both', state: { kind: '4', max: null, col: 0.5, row: 0.5 },
    want: {
      columns: 'minmax(0, 0.5fr) minmax(0, 0.5fr)',
      rows: 'minmax(min(220px, calc(50% - 4px)), 50fr) minmax(min(220px, calc(50% - 4px)), 50fr)',
    } },
  { name: 'maximized: neither', state: { kind: '4', max: {}, col: 0.3, row: 0.3 }, want: { columns: '', rows: '' } },
];
for (const c of trackCases) test(`grid tracks, ${c.name}`, () => assert.deepEqual(gridTracks(c.state), c.want));

const planCases = [
  { name: 'two of four', kind: '2', maxSlot: null, slots: 4,
    want: [[true, true], [true, true], [false, false], [false, false]] },
  { name: 'four with slot 2 maximized: shown alone, all awake', kind: '4', maxSlot: 2, slots: 4,
    want: [[false, true], [false, true], [true, true], [false, true]] },
  { name: 'four with the first chart maximized', kind: '4', maxSlot: 0, slots: 4,
    want: [[true, true], [false, true], [false, true], [false, true]] },
  { name: 'stacked with slot 1 maximized', kind: '2v', maxSlot: 1, slots: 4,
    want: [[false, true], [true, true], [false, false], [false, false]] },
  { name: 'a detached window\'s single chart', kind: '1', maxSlot: null, slots: 1, want: [[true, true]] },
  { name: 'four asked of a window with one chart', kind: '4', maxSlot: null, slots: 1, want: [[true, true]] },
];
for (const c of planCases) {
  test(`slot plan, ${c.name}`, () => {
    assert.deepEqual(slotPlan({ kind: c.kind, maxSlot: c.maxSlot }, c.slots).map((p) => [p.shown, p.awake]), c.want);
  });
}

test('a dragged share is limited to 0.2 .. 0.8', () => {
  const cases = [[100, 0, 1000, 0.2], [-50, 0, 1000, 0.2], [450, 100, 1000, 0.35], [990, 0, 1000, 0.8], [5, 0, 0, 0.5]];
  for (const [pos, start, size, want] of cases) assert.equal(shareAt(pos, start, size), want, `${pos} in ${start}+${size}`);
});
