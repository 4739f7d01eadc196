import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createSweepEngine, findSweeps, stackSweeps, sweepLabel } from '../../src/analysis/level-sweeps.js';
import { nyDayNumber } from '../../src/analysis/ny-day.js';
import { walkLiveChart } from './support/bars.js';
import { randomSeries } from './support/price-paths.js';

const at = (iso) => Date.parse(iso) / 1000;

// Candles around a high level at 100, one letter each:
//   .  below it          g  pokes above, closes below      e  high exactly at it
//   x  closes above      X  closes above, higher           b  pokes, closes back below
//   c  pokes, closes exactly at the level
const SHAPES = {
  '.': [99.5, 98.5, 99], g: [100.5, 99, 99.5], e: [100, 99, 100], x: [101, 99.8, 100.6],
  X: [102, 100.2, 101.5], b: [100.8, 99.2, 99.6], c: [100.4, 99.5, 100],
};

// Bars from letters, stepS apart from startS. Mirrored around 100 (200 - price, high and low
// swapped) the same letters describe the move through a low level at 100.
function candles(letters, { startS = at('2025-07-16T10:00:00-04:00'), stepS = 300, mirror = false } = {}) {
  return [...letters].map((ch, k) => {
    const [h, l, c] = SHAPES[ch];
    const t = startS + k * stepS;
    return mirror ? { t, o: 200 - c, h: 200 - l, l: 200 - h, c: 200 - c, v: 1 } : { t, o: c, h, l, c, v: 1 };
  });
}

const brief = (marks) => marks.map((m) => `${m.code} ${m.kind} @${m.k} ${m.ext}`);

test('grabs and sweeps of the previous day\'s high and low', async (t) => {
  const cases = [
    { name: 'a poke above that closes below, after a candle below, is a grab', letters: '.g', marks: ['grab @1 100.5'] },
    { name: 'the same poke after a candle that already poked gives nothing', letters: 'gg', marks: [] },
    { name: 'a candle after one that closed above is not looked at', letters: 'xg', marks: [] },
    { name: 'a high exactly at the level does not poke', letters: '.e', marks: [] },
    { name: 'a close above and a close back below give a sweep on the candle back', letters: '.xb', marks: ['sweep @2 101'] },
    { name: 'a close exactly at the level counts as back inside', letters: '.xc', marks: ['sweep @2 101'] },
    { name: 'the third candle after the close above may still close back', letters: '.xXXb', marks: ['sweep @4 102'] },
    { name: 'four closes above in a row give nothing', letters: '.xXXXb', marks: [] },
    { name: 'a close above after a run of closes above starts no new sweep', letters: '.xXXXXb', marks: [] },
    { name: 'a close above still waiting at the newest bar gives nothing yet', letters: '.xX', marks: [] },
    { name: 'a second grab less than 30 minutes after a mark is not shown', letters: '.g....g', marks: ['grab @1 100.5'] },
    { name: 'a second grab 30 minutes after a mark is', letters: '.g.....g', marks: ['grab @1 100.5', 'grab @7 100.5'] },
    { name: 'the 30 minutes run from the candle that ended a sweep', letters: '.xb....g', marks: ['sweep @2 101'] },
  ];
  for (const c of cases) {
    for (const [code, key, mirror] of [['PDH', 'pdh', false], ['PDL', 'pdl', true]]) {
      await t.test(`${code}: ${c.name}`, () => {
        const marks = findSweeps(candles(c.letters, { mirror }), { [key]: 100 });
        const want = c.marks.map((m) => `${code} ${m.replace(/\d+(\.\d+)?$/, (p) => String(mirror ? 200 - p : p))}`);
        assert.deepEqual(brief(marks), want);
      });
    }
  }
});

test('which candles are watched', async (t) => {
  await t.test('overnight levels from 9:30, opening-range levels from 9:45, listed level by level', () => {
    // One-minute candles from 9:25 with grabs at 9:27, 9:44 and 9:46.
    const letters = [...'.'.repeat(26)];
    for (const k of [2, 19, 21]) letters[k] = 'g';
    const bars = candles(letters, { startS: at('2025-07-16T09:25:00-04:00'), stepS: 60 });
    const marks = findSweeps(bars, { orh: 100, onh: 100, pc: 100, em: 5 });
    assert.deepEqual(brief(marks), ['ONH grab @19 100.5', 'ORH grab @21 100.5']);
    // The low levels keep the same hours.
    const mirrored = candles(letters, { startS: at('2025-07-16T09:25:00-04:00'), stepS: 60, mirror: true });
    assert.deepEqual(brief(findSweeps(mirrored, { orl: 100, onl: 100 })), ['ONL grab @19 99.5', 'ORL grab @21 99.5']);
  });
  await t.test('on a seconds chart the watch starts at the minute, whatever second the newest candle starts at', () => {
    // 15-second candles from 9:29 with grabs at 9:30:00 and 9:45:00; the newest starts at 9:45:00
    // to 9:45:45.
    const letters = [...'.'.repeat(65)];
    for (const k of [4, 64]) letters[k] = 'g';
    const bars = candles(letters, { startS: at('2025-07-16T09:29:00-04:00'), stepS: 15 });
    for (let more = 0; more < 4; more++) {
      const shown = bars.concat(candles('.'.repeat(more), { startS: at('2025-07-16T09:45:15-04:00'), stepS: 15 }));
      assert.deepEqual(brief(findSweeps(shown, { onh: 100, orh: 100 })), ['ONH grab @4 100.5', 'ORH grab @64 100.5'], `${more}`);
      assert.deepEqual(brief(createSweepEngine().read(shown, 0, { onh: 100, orh: 100 })), ['ONH grab @4 100.5', 'ORH grab @64 100.5']);
    }
  });
  await t.test('yesterday\'s candles are not looked at, but the last one is today\'s first candle\'s previous', () => {
    const yesterday = candles('.g.x', { startS: at('2025-07-15T15:40:00-04:00') });
    const quiet = candles('.g.', { startS: at('2025-07-15T15:40:00-04:00') });
    const today = candles('g..', { startS: at('2025-07-16T09:30:00-04:00') });
    assert.deepEqual(brief(findSweeps([...yesterday, ...today], { pdh: 100 })), []);
    assert.deepEqual(brief(findSweeps([...quiet, ...today], { pdh: 100 })), ['PDH grab @3 100.5']);
  });
  await t.test('a level without a usable value takes no part', () => {
    const bars = candles('.g', { startS: at('2025-07-16T10:00:00-04:00') });
    assert.deepEqual(findSweeps(bars, { pdh: null, pdl: Number.NaN, onh: '100' }), []);
    assert.deepEqual(findSweeps(bars, null), []);
  });
});

test('marks on one candle stack by side, in the order listed', () => {
  // A grab of PDH and ONH (both at 100) and of PDL (at 99) on the candle at 10:05.
  const bars = [
    { t: at('2025-07-16T10:00:00-04:00'), o: 99.5, h: 99.8, l: 99.2, c: 99.5, v: 1 },
    { t: at('2025-07-16T10:05:00-04:00'), o: 99.5, h: 100.5, l: 98.5, c: 99.5, v: 1 },
  ];
  const marks = findSweeps(bars, { pdh: 100, pdl: 99, onh: 100 });
  const stacked = (first, last) => stackSweeps(marks, first, last).map((m) => `${sweepLabel(m)} ${m.n}`);
  assert.deepEqual(stacked(0, 1), ['PDH grab 0', 'PDL grab 0', 'ONH grab 1']);
  assert.deepEqual(stacked(0, 0), []);
});

test('the engine finds what a full walk finds', async (t) => {
  // Levels close to the price of each day's first bar, so every level is crossed now and then.
  const levelsOf = new Map();
  let marks = 0;
  const check = (engine, bars, version) => {
    const newest = bars[bars.length - 1];
    const day = nyDayNumber(newest.t);
    if (!levelsOf.has(day)) {
      const p = newest.o;
      levelsOf.set(day, { pdh: p + 0.3, pdl: p - 0.3, onh: p + 0.15, onl: p - 0.15, orh: p + 0.05, orl: p - 0.05 });
    }
    const want = findSweeps(bars, levelsOf.get(day));
    assert.deepEqual(engine.read(bars, version, levelsOf.get(day)), want, `bar ${bars.length - 1}`);
    marks += want.length;
  };
  await t.test('a random walk in calm and wild stretches, tick by tick', () => {
    const engine = createSweepEngine();
    randomSeries({ seed: 11, count: 2000, stepS: 300, startS: at('2025-07-14T00:00:00-04:00'), onTick: (bars) => check(engine, bars, 'v') });
  });
  await t.test('a live chart with gaps, bursts of new bars and older bars edited', () => {
    levelsOf.clear();
    const engine = createSweepEngine();
    walkLiveChart({ seed: 12, steps: 6000, startIso: '2025-07-14T04:00:00-04:00', visit: (bars, version) => check(engine, bars, version) });
  });
  assert.ok(marks > 10000, `${marks} marks`);
});

test('the engine starts over for new level values and for older bars edited in place under a new version', () => {
  const bars = candles('.g.....g......xb');
  const engine = createSweepEngine();
  assert.deepEqual(brief(engine.read(bars, 1, { pdh: 100 })), ['PDH grab @1 100.5', 'PDH grab @7 100.5', 'PDH sweep @15 101']);
  assert.deepEqual(brief(engine.read(bars, 1, { pdh: 100.7 })), ['PDH grab @14 101']);
  engine.read(bars, 1, { pdh: 100 });
  bars[1].h = 99.9;
  assert.deepEqual(brief(engine.read(bars, 2, { pdh: 100 })), ['PDH grab @7 100.5', 'PDH sweep @15 101']);
});
