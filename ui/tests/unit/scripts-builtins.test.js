import { test } from 'node:test';
import assert from 'node:assert/strict';
import { runScript } from '../../src/scripts/engine.js';
import * as ta from '../../src/scripts/ta.js';

// Five bars whose closes are 1, 3, 2, 5, 4; the second bar's range is widest against the first
// close, so its true range comes from the previous close.
const bars = [
  { t: 0, o: 1, h: 2, l: 0, c: 1, v: 10 },
  { t: 60, o: 1, h: 4, l: 2, c: 3, v: 20 },
  { t: 120, o: 3, h: 3, l: 1, c: 2, v: 30 },
  { t: 180, o: 2, h: 6, l: 2, c: 5, v: 40 },
  { t: 240, o: 5, h: 5, l: 3, c: 4, v: 50 },
];
const vwapOf = () => [NaN, 2, 2.5, 3, 3.5];

// The plotted series of an expression, with NaN as null for comparison.
function plotted(expr, on = bars) {
  const run = runScript(`plot(${expr})`, on, vwapOf);
  assert.equal(run.error, undefined, run.error);
  return Array.from(run.result.plots[0].data, (v) => (Number.isNaN(v) ? null : v));
}

function assertClose(actual, expected, message) {
  assert.equal(actual.length, expected.length, message);
  for (let i = 0; i < expected.length; i++) {
    if (expected[i] === null) assert.equal(actual[i], null, `${message} [${i}]`);
    else assert.ok(Math.abs(actual[i] - expected[i]) < 1e-12, `${message} [${i}]: ${actual[i]} != ${expected[i]}`);
  }
}

const _ = null;

// A gap down: the second bar trades wholly below the first close, so its true range is its low
// against that close.
const gapDown = [
  { t: 0, o: 10, h: 11, l: 9, c: 10, v: 10 },
  { t: 60, o: 6, h: 7, l: 5, c: 6, v: 10 },
];

test('each built-in on a known series', async (t) => {
  const cases = [
    { name: 'open, high, low, close, volume are the bars', expr: 'open + high * 10 + low * 100 + close * 1000 + volume * 10000', want: [101021, 203241, 302133, 405262, 504355] },
    { name: 'hl2, hlc3 and ohlc4 average their fields', expr: 'hl2 * 100 + hlc3 + ohlc4 * 1000', want: [1101, 2803, 2452, 4150 + 13 / 3, 4654] },
    { name: 'ta.sma is the mean of the window', expr: 'ta.sma(close, 3)', want: [_, _, 2, 10 / 3, 11 / 3] },
    { name: 'ta.ema seeds on the first value, factor 2 / (length + 1)', expr: 'ta.ema(close, 3)', want: [1, 2, 2, 3.5, 3.75] },
    { name: 'ta.rma smooths with factor 1 / length', expr: 'ta.rma(close, 4)', want: [1, 1.5, 1.625, 2.46875, 2.8515625] },
    { name: 'ta.wma weighs the newest most', expr: 'ta.wma(close, 3)', want: [_, _, 13 / 6, 22 / 6, 4] },
    { name: 'ta.highest over the window', expr: 'ta.highest(close, 2)', want: [_, 3, 3, 5, 5] },
    { name: 'ta.lowest over the window', expr: 'ta.lowest(close, 2)', want: [_, 1, 2, 2, 4] },
    { name: 'ta.stdev divides by the length', expr: 'ta.stdev(close, 2)', want: [_, 1, 0.5, 1.5, 0.5] },
    { name: 'ta.change defaults to one bar back', expr: 'ta.change(close)', want: [_, 2, -1, 3, -1] },
    { name: 'ta.change over two bars', expr: 'ta.change(close, 2)', want: [_, _, 1, 2, 2] },
    { name: 'ta.tr takes the previous close into account', expr: 'ta.tr()', want: [2, 3, 2, 4, 2] },
    { name: 'ta.tr after a gap down reaches the previous close from the low', expr: 'ta.tr()', on: gapDown, want: [2, 5] },
    { name: 'ta.atr is the rma of the true range', expr: 'ta.atr(2)', want: [2, 2.5, 2.25, 3.125, 2.5625] },
    { name: 'ta.rsi is 100 while the smoothed loss is 0', expr: 'ta.rsi(close, 2)', want: [100, 100, 50, 87.5, 100 - 100 / 2.4] },
    { name: 'ta.vwap is the provider series', expr: 'ta.vwap()', want: [_, 2, 2.5, 3, 3.5] },
    { name: 'math.abs bar by bar', expr: 'math.abs(2 - close)', want: [1, 1, 0, 3, 2] },
    { name: 'math.max of a series and a number', expr: 'math.max(close, 3)', want: [3, 3, 3, 5, 4] },
    { name: 'math.min of two series', expr: 'math.min(close, open)', want: [1, 1, 2, 2, 4] },
    { name: 'math.max with b absent is NaN', expr: 'math.max(close)', want: [_, _, _, _, _] },
    { name: 'math.max with a NaN side is NaN', expr: 'math.max(ta.change(close), 0)', want: [_, 2, 0, 3, 0] },
    { name: 'math.round rounds halves up', expr: 'math.round(close / 2 - 2)', want: [-1, 0, -1, 1, 0] },
    { name: 'nz replaces NaN with 0', expr: 'nz(ta.change(close))', want: [0, 2, -1, 3, -1] },
    { name: 'nz with a replacement', expr: 'nz(ta.sma(close, 3), -1)', want: [-1, -1, 2, 10 / 3, 11 / 3] },
    { name: 'nz keeps a value of 0', expr: 'nz(ta.change(close, 2) - 1, 9)', want: [9, 9, 0, 1, 1] },
    { name: 'input.source gives its default series', expr: 'input.source(close, "Source")', want: [1, 3, 2, 5, 4] },
    { name: 'input.source takes defval when no positional default is given', expr: 'input.source(defval=high)', want: [2, 4, 3, 6, 5] },
  ];
  for (const c of cases) await t.test(c.name, () => assertClose(plotted(c.expr, c.on), c.want, c.expr));
});

test('single-value built-ins', async (t) => {
  const value = (expr) => {
    const run = runScript(`hline(${expr})`, bars);
    assert.equal(run.error, undefined, run.error);
    return run.result.hlines[0].v;
  };
  const cases = [
    { name: 'input.int gives its default', expr: 'input.int(9, "Fast")', want: 9 },
    { name: 'input.int takes defval when no positional default is given', expr: 'input.int(defval=5)', want: 5 },
    { name: 'a positional default wins over defval', expr: 'input.float(2.5, defval=7)', want: 2.5 },
    { name: 'input with nothing is NaN', expr: 'input()', want: NaN },
    { name: 'math.round of -2.5 is -2', expr: 'math.round(-2.5)', want: -2 },
    { name: 'math.round of 2.5 is 3', expr: 'math.round(2.5)', want: 3 },
    { name: 'math.abs of a number', expr: 'math.abs(-4)', want: 4 },
    { name: 'nz of NaN with a text replacement reads it as a number', expr: 'nz(0 / 0, "7")', want: 7 },
    { name: 'math.min of two numbers', expr: 'math.min(3, -1)', want: -1 },
  ];
  for (const c of cases) await t.test(c.name, () => assert.equal(value(c.expr), c.want));
});

test('windows and averages at their edges', async (t) => {
  const nineteen = bars.concat(bars, bars, bars).slice(0, 19);
  const nan = (s) => s.every((v) => v === null);
  const cases = [
    { name: 'ta.sma(close, 20) on 19 bars is NaN on every bar', check: () => nan(plotted('ta.sma(close, 20)', nineteen)) },
    { name: 'ta.ema(close, 20) on 19 bars has a value on every bar', check: () => plotted('ta.ema(close, 20)', nineteen).every((v) => v !== null) },
    { name: 'ta.change(close) is NaN on the first bar only', check: () => plotted('ta.change(close)', nineteen).findLastIndex((v) => v === null) === 0 },
    { name: 'a length longer than the bars gives NaN everywhere', check: () => nan(plotted('ta.highest(close, 6)')) },
    { name: 'a fractional length is rounded down', check: () => plotted('ta.sma(close, 2.9)').join() === plotted('ta.sma(close, 2)').join() },
    { name: 'a length below 1 gives NaN everywhere', check: () => nan(plotted('ta.sma(close, 0)')) && nan(plotted('ta.ema(close, -3)')) },
    { name: 'an absent length gives NaN everywhere', check: () => nan(plotted('ta.wma(close)')) && nan(plotted('ta.rsi(close)')) },
    { name: 'a length given as a series takes its newest value', check: () => plotted('ta.sma(close, close - 2)').join() === plotted('ta.sma(close, 2)').join() },
    { name: 'no bars give empty series', check: () => plotted('ta.stdev(close, 3) + ta.wma(close, 2) + ta.rsi(close, 2)', []).length === 0 },
  ];
  for (const c of cases) await t.test(c.name, () => assert.ok(c.check()));
});

test('a NaN value reseeds the exponential average and spoils the windows that hold it', () => {
  const gap = bars.map((b, i) => (i === 2 ? { ...b, c: NaN } : b));
  assertClose(plotted('ta.ema(close, 3)', gap), [1, 2, _, 5, 4.5], 'ema');
  assertClose(plotted('ta.sma(close, 2)', gap), [_, 2, _, _, 4.5], 'sma');
  assertClose(plotted('ta.highest(close, 2)', gap), [_, 3, _, _, 5], 'highest');
});

// The windowed functions against their definitions, over a long series with gaps, at every length
// up to past the series' end and across block boundaries.
function naiveWindow(x, len, f) {
  return Array.from(x, (_, i) => (i < len - 1 ? NaN : f(Array.from(x.slice(i - len + 1, i + 1)))));
}
const definitions = {
  sma: (w) => w.reduce((a, b) => a + b, 0) / w.length,
  highest: (w) => Math.max(...w),
  lowest: (w) => Math.min(...w),
  wma: (w) => w.reduce((a, v, j) => a + v * (j + 1), 0) / ((w.length * (w.length + 1)) / 2),
  stdev: (w) => {
    const m = w.reduce((a, b) => a + b, 0) / w.length;
    return Math.sqrt(w.reduce((a, v) => a + (v - m) * (v - m), 0) / w.length);
  },
};

test('moving windows equal their definitions on a long series with gaps', () => {
  let seed = 7;
  const rand = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const x = new Float64Array(230);
  let price = 4500;
  for (let i = 0; i < x.length; i++) {
    price += (rand() - 0.5) * 6;
    x[i] = i % 61 === 17 ? NaN : Math.round(price * 4) / 4;
  }
  for (const [name, f] of Object.entries(definitions)) {
    for (const len of [1, 2, 3, 7, 16, 20, 59, 60, 61, 229, 230, 231]) {
      const got = ta[name](x, len);
      const want = naiveWindow(x, len, f);
      for (let i = 0; i < x.length; i++) {
        if (Number.isNaN(want[i])) {
          assert.ok(Number.isNaN(got[i]), `${name}(${len}) [${i}] should be NaN, got ${got[i]}`);
        } else {
          assert.ok(Math.abs(got[i] - want[i]) <= 1e-9 * Math.max(1, Math.abs(want[i])), `${name}(${len}) [${i}]: ${got[i]} != ${want[i]}`);
        }
      }
    }
  }
});

test('the standard deviation of a flat stretch is zero, also far from zero', async (t) => {
  // Rounding can leave the mean of the squares a hair below the square of the mean.
  const cases = [
    { name: 'after other prices', x: [4500.25, 4501.5, 4499.75, 4500.1, 4500.1, 4500.1, 4500.1], len: 4 },
    { name: 'a tenth above the first price', x: [4500, ...Array(7).fill(4500.1)], len: 7 },
    { name: 'far below the first price', x: [4500, ...Array(7).fill(0.1)], len: 7 },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const s = ta.stdev(Float64Array.from(c.x), c.len);
      const last = s[c.x.length - 1];
      assert.ok(last >= 0 && last < 1e-6, `${last}`);
    });
  }
});
