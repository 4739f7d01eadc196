import { test } from 'node:test';
import assert from 'node:assert/strict';
import { buildStructure } from '../../src/analysis/structure-engine.js';
import { closedCount, createStructureTracker, structureVolume } from '../../src/analysis/structure-tracker.js';
import { bar, timed, zigzag } from './support/price-paths.js';

const T0 = Date.parse('2025-07-16T10:00:00-04:00') / 1000;

// One-minute bars from T0: an uptrend whose HH line (bar 14) breaks clear at 21 on volume 100,
// is retested at 22 and tested at 23, both on volume 10.
function testedAt23() {
  const bars = zigzag([100, 105, 101, 106, 103, 106]);
  const cont = buildStructure(bars, bars.length).tests[0];
  const near = (h, l, c, v) => ({ ...bar(cont.p + h * cont.zone, cont.p + l * cont.zone, cont.p + c * cont.zone), v });
  bars.push(near(2, 1.2, 1.5, 100), near(2, 0.8, 0.9, 10), near(2, 1.2, 1.5, 10));
  return timed(bars, T0, 60);
}
const END_23 = T0 + 24 * 60;   // bar 23 closes

const input = (bars, nowS, over = {}) => ({ sym: 'ES', tf: '1', tfSec: 60, bars, version: 1, nowS, volumeOf: null, ...over });
const told = (out) => out.reports.map((L) => `${L.kind}@${L.i} ${L.state} ${L.end}`);

test('closed bars', () => {
  const bars = timed([bar(1, 0, 1), bar(1, 0, 1)], T0, 60);
  const cases = [
    { name: 'the newest bar still forming does not count', nowS: T0 + 119, closed: 1 },
    { name: 'once its time is over it counts, before the next bar opens', nowS: T0 + 120, closed: 2 },
  ];
  for (const c of cases) assert.equal(closedCount(bars, 60, c.nowS), c.closed, c.name);
  assert.equal(closedCount([], 60, T0), 0);
});

test('a tested line is announced once, only when fresh', async (t) => {
  await t.test('tested on the newest closed bar: announced at once, then never again', () => {
    const tracker = createStructureTracker();
    const bars = testedAt23();
    assert.deepEqual(told(tracker.read(input(bars, END_23 + 5))), ['cont@14 tested 23']);
    assert.deepEqual(told(tracker.read(input(bars, END_23 + 10))), []);
    bars.push({ ...bars[23], t: bars[23].t + 60 });
    assert.deepEqual(told(tracker.read(input(bars, END_23 + 60))), []);
  });
  await t.test('while the testing bar is still forming it is not tested yet', () => {
    const tracker = createStructureTracker();
    const bars = testedAt23();
    const forming = tracker.read(input(bars, END_23 - 1));
    assert.deepEqual([forming.reading.tests[0].state, told(forming)], ['retesting', []]);
    assert.deepEqual(told(tracker.read(input(bars, END_23))), ['cont@14 tested 23']);
  });
  const quiet = [
    { name: 'first seen more than one bar\'s time after its bar closed', nowS: END_23 + 61 },
    { name: 'first seen once a later bar has closed', nowS: END_23 + 60, later: true },
  ];
  for (const c of quiet) {
    await t.test(`${c.name}: never announced`, () => {
      const tracker = createStructureTracker();
      const bars = testedAt23();
      if (c.later) bars.push({ ...bars[23], t: bars[23].t + 60 });
      assert.deepEqual(told(tracker.read(input(bars, c.nowS))), []);
      assert.deepEqual(told(tracker.read(input(bars.slice(0, 24), END_23))), []);
    });
  }
  await t.test('first seen exactly one bar\'s time after its bar closed: announced', () => {
    assert.deepEqual(told(createStructureTracker().read(input(testedAt23(), END_23 + 60))), ['cont@14 tested 23']);
  });
  await t.test('during replay nothing is announced, nor marked as told', () => {
    const tracker = createStructureTracker();
    const bars = testedAt23();
    assert.deepEqual(told(tracker.read(input(bars, END_23, { replaying: true }))), []);
    assert.deepEqual(told(tracker.read(input(bars, END_23))), ['cont@14 tested 23']);
  });
  await t.test('another chart announces it on its own', () => {
    const bars = testedAt23();
    createStructureTracker().read(input(bars, END_23));
    assert.equal(createStructureTracker().read(input(bars, END_23)).reports.length, 1);
  });
});

test('older bars edited under a new version are read again', () => {
  const tracker = createStructureTracker();
  const bars = testedAt23();
  assert.equal(tracker.read(input(bars, END_23 + 600)).reading.tests[0].state, 'tested');
  const edited = bars.map((b) => ({ ...b }));
  edited[22] = { ...edited[22], l: edited[21].l, c: edited[21].c };
  assert.equal(tracker.read(input(edited, END_23 + 600, { version: 2 })).reading.tests[0].state, 'broken');
});

test('the cached reading is worked out again when its inputs change', async (t) => {
  await t.test('a late tick moving the close of the newest closed bar', () => {
    const tracker = createStructureTracker();
    const bars = testedAt23();
    const testedClose = bars[23].c;
    bars[23].c = bars[22].c;
    assert.equal(tracker.read(input(bars, END_23 + 5)).reading.tests[0].state, 'retesting');
    bars[23].c = testedClose;
    const out = tracker.read(input(bars, END_23 + 6));
    assert.deepEqual([out.reading.tests[0].state, told(out)], ['tested', ['cont@14 tested 23']]);
  });
  await t.test('the volume arriving', () => {
    const tracker = createStructureTracker();
    const bars = testedAt23();
    assert.equal(tracker.read(input(bars, END_23 + 600)).reading.tests[0].quiet, undefined);
    assert.equal(tracker.read(input(bars, END_23 + 601, { volumeOf: (b) => b.v })).reading.tests[0].quiet, true);
  });
});

test('which volume makes a retest quiet', async (t) => {
  // The retest bars traded 10 each against 100 at the break; an index's futures traded 50 each.
  const futures = (b) => (b.v === 100 ? 100 : 50);
  const cases = [
    { name: 'a stock with volume hidden reads its own', args: [false, null, false], quiet: true },
    { name: 'an index with volume hidden has none', args: [false, null, true], quiet: undefined },
    { name: 'an index with volume shown reads its future\'s', args: [true, futures, true], quiet: true },
    { name: 'an index whose future\'s volume has not arrived has none', args: [true, null, true], quiet: undefined },
    { name: 'with volume shown the chart\'s volume is read', args: [true, (b) => (b.v === 100 ? 100 : 120), false], quiet: false },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const out = createStructureTracker().read(input(testedAt23(), END_23, { volumeOf: structureVolume(...c.args) }));
      assert.deepEqual([out.reports.length, out.reports[0].quiet], [1, c.quiet]);
    });
  }
});
