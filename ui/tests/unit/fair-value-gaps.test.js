import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createGapEngine, findGaps, gapsToDraw } from '../../src/analysis/fair-value-gaps.js';
import { walkLiveChart } from './support/bars.js';
import { bar, randomSeries } from './support/price-paths.js';

// With this newest close the minimum gap is exactly 1.25 (0.0003 x 4166.666666666667).
const CLOSE_AT_125 = 4166.666666666667;

test('three-candle gaps and their minimum size', async (t) => {
  const cases = [
    {
      name: 'a gap up exactly the minimum size is no gap',
      bars: [bar(4160, 4150, 4158), bar(4165, 4155, 4162), bar(4170, 4161.25, CLOSE_AT_125)],
      gaps: [],
    },
    {
      name: 'a gap up a hair over the minimum is one',
      bars: [bar(4160, 4150, 4158), bar(4165, 4155, 4162), bar(4170, 4161.26, CLOSE_AT_125)],
      gaps: [{ i: 1, top: 4161.26, bot: 4160, up: true }],
    },
    // At round closes the minimum and the gap come out of floating point a hair apart (0.0003 x
    // 5000 is 1.4999999999999998, 490.16 - 490.01 is 0.1500000000000341): still exactly equal.
    {
      name: 'a gap up exactly the minimum at a round close is no gap',
      bars: [bar(4990, 4985, 4988), bar(4993, 4989, 4992), bar(5002, 4991.5, 5000)],
      gaps: [],
    },
    {
      name: 'a gap down exactly the minimum at a round close is no gap',
      bars: [bar(5012, 5010, 5011), bar(5011, 5005, 5006), bar(5008.5, 4995, 5000)],
      gaps: [],
    },
    {
      name: 'a gap up of exactly the minimum in cents is no gap',
      bars: [bar(490.01, 489.5, 489.9), bar(490.5, 489.8, 490.3), bar(500.2, 490.16, 500)],
      gaps: [],
    },
    {
      name: 'one tick over the minimum at a round close is a gap',
      bars: [bar(4990, 4985, 4988), bar(4993, 4989, 4992), bar(5002, 4991.75, 5000)],
      gaps: [{ i: 1, top: 4991.75, bot: 4990, up: true }],
    },
    {
      name: 'a gap down runs from the first candle\'s low to the third one\'s high',
      bars: [bar(4180, 4172, 4175), bar(4176, 4166, 4168), bar(4170, 4160, CLOSE_AT_125)],
      gaps: [{ i: 1, top: 4172, bot: 4170, up: false }],
    },
    {
      name: 'the minimum follows the newest close, also for old gaps',
      bars: [bar(100, 99, 100), bar(101, 100, 101), bar(102, 100.02, 102), bar(102, 101, 101.5), bar(110, 101.5, 110)],
      gaps: [],
    },
    {
      name: 'gaps are listed in bar order with the middle candle\'s index',
      bars: [bar(100, 99, 100), bar(103, 100, 103), bar(105, 102, 104), bar(104, 101, 101), bar(101, 97, 98)],
      gaps: [{ i: 1, top: 102, bot: 100, up: true, end: 4 }, { i: 3, top: 102, bot: 101, up: false }],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      assert.deepEqual(findGaps(c.bars), c.gaps);
      // The chart's engine decides the same on the newest bar, where these gaps are young.
      assert.deepEqual(createGapEngine().read(c.bars, 1, 0, c.bars.length - 1), c.gaps);
    });
  }
});

test('a gap is filled only by a bar that trades through the whole of it', async (t) => {
  // A gap up from 100 to 102, middle candle 1.
  const base = [bar(100, 99, 100), bar(103, 100, 103), bar(106, 102, 105)];
  const cases = [
    { name: 'a low exactly at the first candle\'s high fills it', next: [bar(107, 104, 106), bar(106, 100, 101)], end: 4 },
    { name: 'a low inside the gap leaves it open', next: [bar(107, 104, 106), bar(106, 100.5, 101)], end: undefined },
    { name: 'the bar right after the third candle can fill it', next: [bar(105, 99, 100)], end: 3 },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const [gap] = findGaps([...base, ...c.next]);
      assert.deepEqual({ i: gap.i, end: gap.end }, { i: 1, end: c.end });
    });
  }
  await t.test('a gap down is filled by a high at the first candle\'s low', () => {
    const down = [bar(110, 106, 107), bar(107, 103, 104), bar(104, 100, 101), bar(105, 101, 104), bar(106, 102, 105)];
    assert.deepEqual(findGaps(down), [{ i: 1, top: 106, bot: 104, up: false, end: 4 }]);
  });
});

// Eight flat bars at 100, 110, ... 170 with a rising bar between each two: seven gaps up, middle
// candles at the odd indices 1..13, bottoms 101, 111, ... 161. A last bar whose low is `low`
// fills those whose bottom is at or above it.
function staircase(low) {
  const bars = [];
  for (let s = 0; s < 8; s++) {
    const level = 100 + 10 * s;
    bars.push(bar(level + 1, level - 1, level));
    if (s < 7) bars.push(bar(level + 10, level, level + 9));
  }
  bars.push(bar(176, low, 175));
  return bars;
}

test('which gaps are drawn', async (t) => {
  const middles = (list) => list.map((g) => [g.i, g.end ?? null]);
  const cases = [
    {
      name: 'of seven open gaps only the newest five',
      bars: staircase(170), first: 0, last: 99,
      drawn: [[5, null], [7, null], [9, null], [11, null], [13, null]],
    },
    {
      name: 'filling one of the five shows the sixth-newest again, the filled one faded',
      bars: staircase(160), first: 0, last: 99,
      drawn: [[3, null], [5, null], [7, null], [9, null], [11, null], [13, 15]],
    },
    {
      name: 'an open gap is drawn while any part of the chart from it on is in view',
      bars: staircase(170), first: 15, last: 15,
      drawn: [[5, null], [7, null], [9, null], [11, null], [13, null]],
    },
    {
      name: 'a gap whose middle candle is right of the view is skipped',
      bars: staircase(170), first: 0, last: 8,
      drawn: [[5, null], [7, null]],
    },
    {
      name: 'a filled gap that ends before the view is skipped',
      bars: [...staircase(160), bar(176, 171, 175), bar(177, 172, 176)], first: 16, last: 17,
      drawn: [[3, null], [5, null], [7, null], [9, null], [11, null]],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const drawn = gapsToDraw(findGaps(c.bars), c.bars.length, c.first, c.last);
      assert.deepEqual(middles(drawn), c.drawn);
      assert.deepEqual(middles(createGapEngine().read(c.bars, 1, c.first, c.last)), c.drawn);
    });
  }
});

test('the engine draws what a full recomputation draws', async (t) => {
  let drawnFilled = 0;
  let drawnOpen = 0;
  const check = (engine, bars, version) => {
    const n = bars.length;
    const all = findGaps(bars);
    for (const [first, last] of [[0, n - 1], [n - 200, n - 1], [n - 700, n - 400]]) {
      const want = gapsToDraw(all, n, first, last);
      assert.deepEqual(engine.read(bars, version, first, last), want, `bar ${n - 1}, view ${first}..${last}`);
      drawnFilled += want.filter((g) => g.end !== undefined).length;
      drawnOpen += want.filter((g) => g.end === undefined).length;
    }
  };
  await t.test('a random walk in calm and wild stretches, tick by tick', () => {
    const engine = createGapEngine();
    randomSeries({ seed: 7, count: 1000, onTick: (bars) => check(engine, bars, 'v1') });
  });
  await t.test('a live chart with gaps, bursts of new bars and older bars edited', () => {
    const engine = createGapEngine();
    walkLiveChart({ seed: 8, steps: 2000, startIso: '2025-07-14T04:00:00-04:00', visit: (bars, version) => check(engine, bars, version) });
  });
  // The series must draw both kinds, or the comparison proves little.
  assert.ok(drawnFilled > 1000 && drawnOpen > 1000, `${drawnFilled} filled, ${drawnOpen} open`);
});

test('the engine starts over for older bars edited in place under a new version, and for a shorter list', () => {
  const bars = randomSeries({ seed: 3, count: 400 });
  const engine = createGapEngine();
  engine.read(bars, 1, 0, 399);
  bars[100].h += 50;
  bars[100].c += 50;
  assert.deepEqual(engine.read(bars, 2, 0, 399), gapsToDraw(findGaps(bars), 400, 0, 399));
  const shorter = bars.slice(0, 250);
  assert.deepEqual(engine.read(shorter, 2, 0, 249), gapsToDraw(findGaps(shorter), 250, 0, 249));
});
