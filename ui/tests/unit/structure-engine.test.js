import { test } from 'node:test';
import assert from 'node:assert/strict';
import { buildStructure } from '../../src/analysis/structure-engine.js';
import { bar, randomSeries, zigzag } from './support/price-paths.js';

const read = (bars) => buildStructure(bars, bars.length);
const tags = (reading) => reading.swings.map((s) => `${s.tag}@${s.i}`);
const lines = (reading) => reading.tests.map((L) => `${L.trend} ${L.kind}@${L.i} ${L.state}`);

// A bar placed around line L: high, low and close in zones away from its price.
const near = (L, h, l, c) => bar(L.p + h * L.zone, L.p + l * L.zone, L.p + c * L.zone);

// An uptrend: H 105.5 at 5, L 100.5 at 9, HH 106.5 at 14, HL 102.5 at 17; the trend starts at bar
// 20 with the continuation line at the HH and the reversal line at the HL, both with a zone of
// 0.375 (a quarter of the 1.5 true range of every bar).
const UPTREND = [100, 105, 101, 106, 103, 106];

test('swings and their tags', async (t) => {
  const cases = [
    { name: 'the first high is H and the first low L, then HH or LH and HL or LL', bars: zigzag(UPTREND), tags: ['H@5', 'L@9', 'HH@14', 'HL@17'] },
    { name: 'lower highs and lows', bars: zigzag([110, 106, 109, 105, 108, 104]), tags: ['L@4', 'H@7', 'LL@11', 'LH@14'] },
    {
      name: 'a high equal to another within three bars is no swing',
      bars: zigzag(UPTREND).map((b, k) => (k === 11 ? { ...b, h: 106.5 } : b)),
      tags: ['H@5', 'L@9', 'HL@17'],
    },
    {
      name: 'an outside bar can be a swing high and low at once, the high first',
      bars: [...Array(5).fill(bar(101, 99, 100)), bar(103, 97, 100), ...Array(3).fill(bar(101, 99, 100))],
      tags: ['H@5', 'L@5'],
    },
    { name: 'fewer than 8 closed bars give nothing', bars: zigzag([100, 103, 100, 101]).slice(0, 7), tags: [] },
    { name: 'eight closed bars are read', bars: zigzag([100, 103, 100, 101]), tags: ['H@3'] },
    { name: 'a high or low equal to the last one is LH or LL', bars: zigzag([100, 105, 101, 105, 101, 104]), tags: ['H@5', 'L@9', 'LH@13', 'LL@17'] },
  ];
  for (const c of cases) {
    await t.test(c.name, () => assert.deepEqual(tags(read(c.bars)), c.tags));
  }
});

test('the trend starts when the last high and low agree', async (t) => {
  const cases = [
    { name: 'HH with HL: an uptrend', points: UPTREND, trend: 'up', lines: ['up cont@14 idle', 'up rev@17 idle'] },
    { name: 'LH with LL: a downtrend', points: [110, 106, 109, 105, 108, 104], trend: 'dn', lines: ['dn cont@11 broken', 'dn rev@14 idle'] },
    { name: 'HH with LL: no trend, no lines', points: [100, 105, 101, 107, 99, 103], trend: null, lines: [] },
    { name: 'one high and one low: no trend yet', points: [100, 105, 101, 104], trend: null, lines: [] },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const reading = read(zigzag(c.points));
      assert.deepEqual([reading.trend, lines(reading)], [c.trend, c.lines]);
    });
  }
});

test('the zone of a line made when the trend starts', async (t) => {
  // Bar 6 of the uptrend widened to a true range of 3: it lies 14 bars before bar 20, where the
  // lines are made, just outside the average.
  const widened = zigzag(UPTREND);
  widened[6] = bar(104.5, 101.5, 104);
  const cases = [
    { name: 'a quarter of the mean true range of the last 14 bars', bars: widened, zone: 0.375 },
    {
      name: 'at least 0.002 % of the close',
      bars: zigzag(UPTREND.map((p) => p + 99900)),
      zone: 0.00002 * 100006,
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const reading = read(c.bars);
      assert.deepEqual(reading.tests.map((L) => [L.kind, L.zone]), [['cont', c.zone], ['rev', c.zone]]);
    });
  }
});

test('only the newest 800 closed bars are read', async (t) => {
  await t.test('bars before them change nothing', () => {
    const bars = randomSeries({ seed: 21, count: 1300 });
    const other = randomSeries({ seed: 22, count: 1300 });
    const mixed = [...other.slice(0, 400), ...bars.slice(400, 1200), ...other.slice(1200)];
    const reading = buildStructure(bars, 1200);
    assert.deepEqual(buildStructure(mixed, 1200), reading);
    assert.ok(reading.swings.length > 50 && reading.tests.length > 0);
  });
  await t.test('the first bar read has no previous close', () => {
    // Lines made 13 bars into the window, whose zones average the first bar's true range.
    const start = zigzag([100, 103, 101, 104, 102, 105]).slice(0, 13);
    const withBefore = (p) => [...Array(200).fill(bar(p + 0.5, p - 0.5, p)), ...start, ...Array(787).fill(bar(103.5, 102.5, 103))];
    const reading = buildStructure(withBefore(150), 1000);
    assert.deepEqual(lines(reading), ['up cont@208 idle', 'up rev@210 idle']);
    assert.deepEqual(reading, buildStructure(withBefore(100), 1000));
  });
  // Of 1,000 closed level bars the newest 800 start at 200, so the first bar that can be a swing
  // is 203.
  for (const [spike, want] of [[203, ['H@203']], [202, []]]) {
    await t.test(`a lone high at ${spike} of 1,000 bars is ${want.length ? 'a swing' : 'not looked at'}`, () => {
      const bars = Array.from({ length: 1000 }, (_, k) => bar(k === spike ? 102 : 101, 99, 100));
      assert.deepEqual(tags(read(bars)), want);
    });
  }
});

test('new swings in the trend move the lines', async (t) => {
  const cases = [
    {
      // After the uptrend: a higher low at 22 (103.5), a break of the HH, a new high at 28 (110.5)
      // and a higher low at 30 (107.5).
      name: 'a new high takes the reversal line to the deepest low since the old high',
      points: [...UPTREND, 104, 110, 108, 111],
      at: { 30: ['up cont@14 broken', 'up rev@22 idle'], 32: ['up cont@28 idle', 'up rev@17 idle'], 34: ['up cont@28 broken', 'up rev@30 idle'] },
    },
    {
      // The same with the low at 23 equal to the HL at 17 (102.5): no higher low, and the earlier
      // of the two is the deepest.
      name: 'of two equally deep lows the earlier one',
      points: [...UPTREND, 103, 110, 108, 111],
      at: { 33: ['up cont@14 broken', 'up rev@17 idle'], 34: ['up cont@30 idle', 'up rev@17 idle'], 36: ['up cont@30 broken', 'up rev@32 idle'] },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const bars = zigzag(c.points);
      for (const [closed, want] of Object.entries(c.at)) assert.deepEqual(lines(buildStructure(bars, Number(closed))), want, `${closed} closed`);
    });
  }
  await t.test('the old HH line, broken when the new high replaced it, can still be retested and tested', () => {
    // After the first case: a fall whose low (106.8) reaches into the zone of the old HH at 106.5,
    // closing inside it (34), then a close above it (35).
    const bars = zigzag([...UPTREND, 104, 110, 108, 111]);
    bars.push(bar(111, 106.8, 106.85));
    assert.deepEqual(lines(read(bars)), ['up cont@14 retesting', 'up cont@28 failed', 'up rev@30 broken']);
    bars.push(bar(107.1, 106.9, 107));
    assert.deepEqual(lines(read(bars)), ['up cont@14 tested', 'up cont@28 failed', 'up rev@30 broken']);
  });
  await t.test('the old HH line, never retested, is not shown when it expires', () => {
    // Broken at 25, it expires at 46 while price holds above it.
    const bars = zigzag([...UPTREND, 104, 110, 108, 111]);
    for (let k = 0; k < 13; k++) bars.push(bar(111.5, 110.5, 111));
    assert.deepEqual(lines(read(bars)), ['up cont@28 tested', 'up rev@30 idle']);
  });
});

test('a continuation line broken, retested and tested', () => {
  const bars = zigzag(UPTREND);
  const cont = read(bars).tests[0];
  bars.push(near(cont, 2, 1.2, 1.5), near(cont, 2, 0.8, 0.9));
  assert.deepEqual(lines(read(bars)), ['up cont@14 retesting', 'up rev@17 idle']);
  bars.push(near(cont, 2, 1.2, 1.5));
  const tested = read(bars).tests[0];
  assert.deepEqual([tested.state, tested.broken, tested.retest, tested.end], ['tested', 21, 22, 23]);

  // A new high (26, confirmed at 29) waits until the tested line has stood 12 bars.
  for (const x of [108, 109, 110, 109, 108, 107, ...Array(5).fill(107)]) bars.push(bar(x + 0.5, x - 0.5, x));
  assert.deepEqual(lines(read(bars)), ['up cont@14 tested', 'up rev@17 idle']);
  bars.push(bar(107.5, 106.5, 107));
  assert.deepEqual(lines(read(bars)), ['up cont@26 idle', 'up rev@17 idle']);
});

test('a failed break is armed again at the same swing 12 bars later', () => {
  const bars = zigzag(UPTREND);
  const cont = read(bars).tests[0];
  // A clear break at 21 and a close back through at 22, both with the same high, so neither
  // makes a new swing high that would replace the line; then level bars.
  bars.push(near(cont, 2, 1.2, 1.5), near(cont, 2, -1.6, -1.5));
  for (let k = 0; k < 11; k++) bars.push(near(cont, 0.5, -0.5, 0));
  assert.deepEqual(lines(read(bars))[0], 'up cont@14 failed');
  bars.push(near(cont, 0.5, -0.5, 0));
  const again = read(bars).tests.find((L) => L.kind === 'cont');
  assert.deepEqual(again, { kind: 'cont', trend: 'up', i: 14, p: 106.5, zone: 0.375, state: 'idle' });
});

test('the reversal line turns the trend', async (t) => {
  await t.test('when it is tested; it stays shown beside the new lines', () => {
    // The fall from 106 breaks the HL at 102.5 clear at once; the next bar reaches back into its
    // zone and closes clear below it again.
    const bars = zigzag([...UPTREND, 102]);
    bars.push(bar(102.5, 101.5, 102));
    const reading = read(bars);
    assert.equal(reading.trend, 'dn');
    assert.deepEqual(lines(reading), ['up rev@17 tested', 'dn cont@17 idle', 'dn rev@20 idle']);
    // Tested at 25, it is shown up to 11 bars later.
    for (let k = 0; k < 11; k++) bars.push(bar(102.5, 101.5, 102));
    assert.equal(lines(read(bars))[0], 'up rev@17 tested');
    bars.push(bar(102.5, 101.5, 102));
    assert.ok(!lines(read(bars)).includes('up rev@17 tested'));
  });
  await t.test('when it expires; it is not shown', () => {
    // The close at 102 (bar 24) breaks the HL clear; nothing reaches back up to its zone.
    const bars = zigzag([...UPTREND, 101]);
    for (let k = 0; k < 19; k++) bars.push(bar(101.5, 100.5, 101));
    assert.deepEqual([read(bars).trend, lines(read(bars))], ['up', ['up cont@14 idle', 'up rev@17 broken']]);
    bars.push(bar(101.5, 100.5, 101));
    assert.deepEqual([read(bars).trend, lines(read(bars))], ['dn', ['dn cont@17 idle', 'dn rev@20 idle']]);
  });
});

test('decided: a continuation line still retesting when the trend turns is dropped', () => {
  // After the uptrend, HH 106.5 breaks clear (21), price peaks (22) and comes back into the HH's
  // zone (23: retesting). The low of that pullback (24) becomes the reversal line; price then
  // closes clear below it (28) without ever failing the HH line, and hovers there until the
  // reversal line expires 21 bars after its break: the trend turns while the HH line is retesting.
  const bars = zigzag(UPTREND);
  bars.push(
    bar(107.25, 106.95, 107.1), bar(107.6, 107.0, 107.3), bar(107.3, 106.7, 106.8), bar(107.0, 106.5, 106.6),
    bar(106.9, 106.55, 106.6), bar(106.85, 106.6, 106.7), bar(106.8, 106.65, 106.7),
  );
  const [cont, rev] = read(bars).tests;
  assert.deepEqual([cont.state, rev.i, rev.p], ['retesting', 24, 106.5]);
  // Closes between the HH line's failure level and the reversal line's clear level; highs below
  // the reversal line's retest level.
  const close = (cont.p - cont.zone + rev.p - rev.zone) / 2;
  const high = (close + rev.p - rev.zone) / 2;
  bars.push(bar(106.7, close - 0.02, close));
  for (let k = 0; k < 20; k++) bars.push(bar(high, close - 0.02, close));
  assert.deepEqual(lines(read(bars)), ['up cont@14 retesting', 'up rev@24 broken']);
  bars.push(bar(high, close - 0.02, close));
  const turned = read(bars);
  assert.deepEqual([turned.trend, lines(turned)], ['dn', ['dn cont@17 idle', 'dn rev@22 idle']]);
});

test('pending candidates over long random walks', async (t) => {
  // Each read where a candidate rule decides the lines; the facts it rests on are checked first.
  const at = (seed, count, closed) => {
    const bars = randomSeries({ seed, count });
    const reading = buildStructure(bars, closed);
    const swing = (i, hi) => reading.swings.find((s) => s.i === i && s.hi === hi);
    return { reading, swing };
  };
  await t.test('a later high below the pending candidate does not take its place while the line is held', () => {
    const { reading, swing } = at(20, 400, 335);
    assert.ok(swing(328, true).p < swing(323, true).p, 'the high at 328 is the lower');
    assert.deepEqual(lines(reading), ['up cont@323 idle', 'up rev@326 idle']);
  });
  await t.test('a held reversal line is not replaced by the new continuation line\u2019s lead', () => {
    assert.deepEqual(lines(at(5, 400, 303).reading), ['dn cont@289 idle', 'dn rev@266 failed']);
  });
  await t.test('a reversal line made at a lead clears the pending reversal candidate', () => {
    const { reading, swing } = at(21, 250, 242);
    assert.ok(swing(238, true), 'a high at 238 was found before the lead replaced the line');
    assert.deepEqual(lines(reading), ['dn cont@228 broken', 'dn rev@206 idle']);
  });
  await t.test('the trend turning clears both candidates', () => {
    assert.deepEqual(lines(at(88, 250, 193).reading), ['dn rev@184 tested', 'up cont@184 broken', 'up rev@185 idle']);
  });
});
