import { test } from 'node:test';
import assert from 'node:assert/strict';
import { MAX_DEPTH, MAX_SOURCE_CHARS, MAX_STEPS, runScript, scriptName } from '../../src/scripts/engine.js';
import { defaultScripts, newScriptSource } from '../../src/scripts/default-scripts.js';

const bars = [1, 3, 2, 5, 4].map((c, i) => ({ t: i * 60, o: c, h: c + 1, l: c - 1, c, v: 100 }));
const run = (src, on = bars, vwap) => runScript(src, on, vwap);
const result = (src, on) => {
  const out = run(src, on);
  assert.equal(out.error, undefined, out.error);
  return out.result;
};
const values = (data) => Array.from(data, (v) => (Number.isNaN(v) ? null : v));

test('every failure text', async (t) => {
  const cases = [
    { name: 'an unreadable character names the rest of the line', src: 'x = 1 @ 2  ', error: 'Line 1: can\'t read "@ 2"' },
    { name: 'a three-digit colour cannot be read', src: 'x = #fff', error: 'Line 1: can\'t read "#fff"' },
    { name: 'a leading point is no number', src: 'x = .5', error: 'Line 1: can\'t read ".5"' },
    { name: 'a "//" inside quotes cuts the text, leaving an unclosed quote', src: 'plot(close, "a//b")', error: 'Line 1: can\'t read ""a"' },
    { name: '== inside an expression is left over', src: 'a = 1\na == b', error: 'Line 2: unexpected "=="' },
    { name: 'a quoted text left over is shown as written', src: 'plot(close) "x"', error: 'Line 1: unexpected ""x""' },
    { name: 'an exponent is a number then a name', src: 'x = 1e3', error: 'Line 1: unexpected "e3"' },
    { name: 'a line ending after an operator ends too early', src: '\n\nx = 1 +', error: 'Line 3: line ends too early' },
    { name: 'an assignment without a value ends too early', src: 'x =', error: 'Line 1: line ends too early' },
    { name: 'an unclosed parenthesis', src: 'x = (1 + 2', error: 'Line 1: missing )' },
    { name: 'something else where ) should be', src: 'x = (1 2)', error: 'Line 1: missing )' },
    { name: 'a call ending after its comma', src: 'plot(close,', error: 'Line 1: missing )' },
    { name: 'a call ending after its parenthesis', src: 'plot(', error: 'Line 1: missing )' },
    { name: 'a call ending right after an argument', src: 'plot(close', error: 'Line 1: expected , or )' },
    { name: 'two arguments without a comma', src: 'plot(close 1)', error: 'Line 1: expected , or )' },
    { name: ':= inside an argument', src: 'plot(close := 1)', error: 'Line 1: expected , or )' },
    { name: 'a colour missing from the table', src: 'plot(close, color=color.pink)', error: 'Line 1: unknown color color.pink' },
    { name: 'a function missing from the table', src: 'x = ta.foo(close)', error: 'Line 1: unknown function ta.foo()' },
    { name: 'an undefined name on line 3', src: '//@version=5\n\nplot(foo)', error: 'Line 3: unknown name foo' },
    { name: 'var without an assignment is read from its first token', src: 'var x', error: 'Line 1: unknown name var' },
    { name: 'there is no leading plus', src: 'x = +1', error: 'Line 1: unknown name +' },
    { name: 'a leading plus before a parenthesis reads as a call', src: 'x = +(1)', error: 'Line 1: unknown function +()' },
    { name: 'var itself cannot be assigned', src: 'var = 1', error: 'Line 1: unknown name var' },
    { name: 'an operator in place of a value is an unknown name', src: 'x = 1 * )', error: 'Line 1: unknown name )' },
    { name: 'arguments are computed before the function is looked up', src: 'foo(bar)', error: 'Line 1: unknown name bar' },
    { name: 'ta.macd carries its message alone', src: 'x = 1\nm = ta.macd(close, 12, 26, 9)', error: 'ta.macd needs tuple results, which this engine does not support yet; use ta.ema twice' },
    { name: 'a dotted name cannot be assigned', src: 'ta.ema = 1', error: 'Line 1: unknown name ta.ema' },
    { name: 'a dotted name before = is no named argument', src: 'plot(close, plot.style=1)', error: 'Line 1: unknown name plot.style' },
    { name: 'a colour name followed by ( is a colour, not a call', src: 'x = color.red(1)', error: 'Line 1: unexpected "("' },
  ];
  for (const c of cases) await t.test(c.name, () => assert.deepEqual(run(c.src).error, c.error));
});

test('the first failure ends the run and gives no result', () => {
  const out = run('plot(close)\nfoo\n@');
  assert.equal(out.error, 'Line 2: unknown name foo');
  assert.equal(out.result, undefined);
});

test('statements', async (t) => {
  const cases = [
    {
      name: 'a variable may be assigned again, with = or :=, and var is skipped',
      src: 'x = 1\nvar x := x + 1\nx = x * 10\nhline(x)',
      check: (r) => assert.equal(r.hlines[0].v, 20),
    },
    {
      name: 'a built-in series can be reassigned for later lines, while ta.tr keeps the bars',
      src: 'a = close\nclose = close * 2\nhigh = 0\nplot(a)\nplot(close)\nplot(ta.tr())',
      check: (r) => {
        assert.deepEqual(values(r.plots[0].data), [1, 3, 2, 5, 4]);
        assert.deepEqual(values(r.plots[1].data), [2, 6, 4, 10, 8]);
        assert.deepEqual(values(r.plots[2].data), [2, 3, 2, 4, 2]);
      },
    },
    {
      name: 'hl2, hlc3 and ohlc4 come from the bars even when their fields were reassigned before their first use',
      src: 'open = 0\nhigh = 0\nlow = 0\nclose = 0\nplot(hl2 + hlc3 + ohlc4)',
      check: (r) => assert.deepEqual(values(r.plots[0].data), [3, 9, 6, 15, 12]),
    },
    {
      name: 'a variable named like a function does not hide it',
      src: 'plot = 5\nplot(close * plot)',
      check: (r) => assert.deepEqual(values(r.plots[0].data), [5, 15, 10, 25, 20]),
    },
    {
      name: 'a call that gives nothing yields 0',
      src: 'x = plot(close)\nhline(x + 1)',
      check: (r) => assert.equal(r.hlines[0].v, 1),
    },
    {
      name: 'any number of leading minus signs, each computed as 0 - a',
      src: 'hline(- - -3)\nhline(- -3)\nhline(2 - -1)\nhline(-(2 * 3))',
      check: (r) => assert.deepEqual(r.hlines.map((h) => h.v), [-3, 3, 3, -6]),
    },
    {
      name: 'products bind tighter than sums, both left to right',
      src: 'hline(1 + 2 * 3 - 4 / 2 / 2)\nhline((1 + 2) * 3)',
      check: (r) => assert.deepEqual(r.hlines.map((h) => h.v), [6, 9]),
    },
    {
      name: 'texts and booleans take part in arithmetic as numbers',
      src: 'hline("2" * 3)\nhline("" + 1)\nhline(true + true)\nhline("abc" + 1)\nhline(" " + 1)\nhline(1 / 0)',
      check: (r) => assert.deepEqual(r.hlines.map((h) => h.v), [6, 1, 2, NaN, NaN, Infinity]),
    },
    {
      name: 'a comment runs from the first // to the end of the line',
      src: 'hline(2) // half // of it',
      check: (r) => assert.equal(r.hlines[0].v, 2),
    },
    {
      name: 'tabs between tokens are blanks',
      src: 'x =\t2\nhline(\tx\t*\t3)',
      check: (r) => assert.equal(r.hlines[0].v, 6),
    },
    {
      name: 'numbers may end in a point',
      src: 'hline(3. + 2.5)',
      check: (r) => assert.equal(r.hlines[0].v, 5.5),
    },
    {
      name: 'positional and named arguments mix, a trailing comma is allowed, other names are ignored',
      src: 'plot(title="T", close, linewidth=2,)',
      check: (r) => assert.deepEqual([r.plots[0].title, values(r.plots[0].data)], ['T', [1, 3, 2, 5, 4]]),
    },
    {
      name: 'a series mixed with a number is computed bar by bar',
      src: 'plot(10 - close)',
      check: (r) => assert.deepEqual(values(r.plots[0].data), [9, 7, 8, 5, 6]),
    },
    {
      name: 'a script of comments only',
      src: '//@version=5\n   // nothing\n\n',
      check: (r) => assert.deepEqual(r, { title: 'Script', overlay: true, plots: [], hlines: [] }),
    },
  ];
  for (const c of cases) await t.test(c.name, () => c.check(result(c.src)));
});

test('plots, horizontal lines and the indicator', async (t) => {
  const cases = [
    { name: 'plot(close) is titled "Plot" in the default colour', src: 'plot(close)', plot: { title: 'Plot', color: '#93b8ff' } },
    { name: 'a colour as third positional argument is ignored', src: 'plot(close, "C", color.red)', plot: { title: 'C', color: '#93b8ff' } },
    { name: 'a colour literal as named colour', src: 'plot(close, color=#ff0000)', plot: { title: 'Plot', color: '#ff0000' } },
    { name: 'a colour literal in capitals', src: 'plot(close, color=#A0B1C2)', plot: { title: 'Plot', color: '#A0B1C2' } },
    { name: 'a title in single quotes', src: "plot(close, 'Fast')", plot: { title: 'Fast', color: '#93b8ff' } },
    { name: 'a colour name as named colour', src: 'plot(close, color=color.teal)', plot: { title: 'Plot', color: '#5eead4' } },
    { name: 'a quoted colour of six hex digits is kept', src: 'plot(close, color="#A0b1C2")', plot: { title: 'Plot', color: '#A0b1C2' } },
    { name: 'any other colour text falls back to the default', src: 'plot(close, color="red; x")', plot: { title: 'Plot', color: '#93b8ff' } },
    { name: 'the named series and title', src: 'plot(series=high, title=1.5)', plot: { title: '1.5', color: '#93b8ff', data: [2, 4, 3, 6, 5] } },
    { name: 'an absent series is NaN on every bar', src: 'plot()', plot: { title: 'Plot', color: '#93b8ff', data: [null, null, null, null, null] } },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const p = result(c.src).plots[0];
      assert.deepEqual({ title: p.title, color: p.color }, { title: c.plot.title, color: c.plot.color });
      if (c.plot.data) assert.deepEqual(values(p.data), c.plot.data);
      assert.equal(p.data.length, bars.length);
    });
  }
  await t.test('every colour name gives its own colour', () => {
    const names = {
      aqua: '#7dd3fc', blue: '#93b8ff', orange: '#fdba74', red: '#f0322e', green: '#4ade80', purple: '#c4a7ff',
      yellow: '#fde68a', white: '#e6e9ee', gray: '#9aa3af', fuchsia: '#f0abfc', teal: '#5eead4', lime: '#bef264',
      maroon: '#b91c1c', navy: '#3b5bdb', olive: '#a3a23a', silver: '#c9cfd8', black: '#11151a',
    };
    const src = Object.keys(names).map((k) => `plot(close, color=color.${k})`).join('\n');
    assert.deepEqual(result(src).plots.map((p) => p.color), Object.values(names));
  });
  await t.test('hline(close) draws at the newest close, hline(70) at 70 without a title', () => {
    assert.deepEqual(result('hline(close)\nhline(70)\nhline(price=5, title="Mid", color=color.red)').hlines, [
      { v: 4, title: '', color: '#9aa3af' },
      { v: 70, title: '', color: '#9aa3af' },
      { v: 5, title: 'Mid', color: '#f0322e' },
    ]);
  });
  const indicators = [
    { src: 'indicator("A")', title: 'A', overlay: true },
    { src: 'indicator("A", title="B", overlay=false)', title: 'B', overlay: false },
    { src: 'indicator(5)', title: '5', overlay: true },
    { src: 'indicator(false, overlay=0)', title: 'false', overlay: false },
    { src: 'indicator(close, overlay=0 / 0)', title: '1,3,2,5,4', overlay: false },
    { src: 'indicator(overlay="")', title: 'Script', overlay: false },
    { src: 'indicator(overlay="false")', title: 'Script', overlay: true },
    { src: 'indicator(overlay=close)', title: 'Script', overlay: true },
  ];
  for (const c of indicators) {
    await t.test(`${c.src} gives title ${c.title} and overlay ${c.overlay}`, () => {
      const r = result(c.src);
      assert.deepEqual([r.title, r.overlay], [c.title, c.overlay]);
    });
  }
});

test('the default scripts and the new script', async (t) => {
  const closes = [10, 11, 12, 11, 13, 12, 14, 15, 14, 16, 15, 17, 18, 17, 19, 18, 20, 21, 20, 22, 23, 22];
  const many = closes.map((c, i) => ({ t: i * 60, o: c, h: c + 1, l: c - 1, c, v: 1 }));
  const ema = (len) => closes.reduce((out, c) => [...out, out.length ? c * (2 / (len + 1)) + out.at(-1) * (1 - 2 / (len + 1)) : c], []);
  await t.test('EMA cross plots the 9 and 21 EMAs over the price', () => {
    const r = result(defaultScripts[0].src, many);
    assert.deepEqual([r.title, r.overlay, r.plots.map((p) => [p.title, p.color])],
      ['EMA cross', true, [['EMA fast', '#7dd3fc'], ['EMA slow', '#fdba74']]]);
    assert.deepEqual(values(r.plots[0].data), ema(9));
    assert.deepEqual(values(r.plots[1].data), ema(21));
  });
  await t.test('RSI plots in its own pane with two lines', () => {
    const r = result(defaultScripts[1].src, many);
    assert.deepEqual([r.title, r.overlay, r.plots.length, r.hlines], ['RSI', false, 1, [
      { v: 70, title: 'Overbought', color: '#f0322e' },
      { v: 30, title: 'Oversold', color: '#4ade80' },
    ]]);
    assert.equal(r.plots[0].data[0], 100);
    assert.deepEqual(values(r.plots[0].data), values(result('plot(ta.rsi(close, 14))', many).plots[0].data));
  });
  await t.test('the new script plots basis and bands, NaN until 20 bars', () => {
    const r = result(newScriptSource, many);
    assert.deepEqual(r.plots.map((p) => [p.title, p.color]), [['Basis', '#fde68a'], ['Upper', '#9aa3af'], ['Lower', '#9aa3af']]);
    assert.deepEqual(r.plots.map((p) => values(p.data).indexOf(null) === 0 && values(p.data).lastIndexOf(null)), [18, 18, 18]);
    const bands = result('b = ta.sma(close, 20)\nd = ta.stdev(close, 20)\nplot(b)\nplot(b + 2 * d)\nplot(b - 2 * d)', many);
    assert.deepEqual(r.plots.map((p) => values(p.data)), bands.plots.map((p) => values(p.data)));
  });
});

test('names outside the engine\'s tables are unknown', async (t) => {
  const cases = [
    { src: 'plot(constructor)', error: 'Line 1: unknown name constructor' },
    { src: 'plot(__proto__)', error: 'Line 1: unknown name __proto__' },
    { src: 'plot(hasOwnProperty)', error: 'Line 1: unknown name hasOwnProperty' },
    { src: 'toString()', error: 'Line 1: unknown function toString()' },
    { src: 'x = constructor(1)', error: 'Line 1: unknown function constructor()' },
    { src: 'x = __proto__.valueOf(1)', error: 'Line 1: unknown function __proto__.valueOf()' },
    { src: 'x = color.constructor', error: 'Line 1: unknown color color.constructor' },
    { src: 'x = color.__proto__', error: 'Line 1: unknown color color.__proto__' },
    { src: 'x = color.', error: 'Line 1: unknown color color.' },
  ];
  for (const c of cases) await t.test(c.src, () => assert.equal(run(c.src).error, c.error));
  await t.test('a variable named __proto__ is just a variable', () => {
    assert.equal(result('__proto__ = 3\nconstructor = __proto__ * 2\nhline(constructor)').hlines[0].v, 6);
  });
});

test('runs are bounded in length, nesting and work', async (t) => {
  await t.test('a script longer than the limit is refused', () => {
    assert.equal(run('x'.repeat(MAX_SOURCE_CHARS + 1)).error, `script too long (over ${MAX_SOURCE_CHARS} characters)`);
    assert.equal(run(`plot(close)//${'x'.repeat(MAX_SOURCE_CHARS - 13)}`).error, undefined);
  });
  await t.test('parentheses and calls nest only so deep', () => {
    const deep = (open, close, d) => `x = ${open.repeat(d)}1${close.repeat(d)}`;
    assert.equal(run(deep('(', ')', MAX_DEPTH)).error, undefined);
    assert.equal(run(deep('(', ')', MAX_DEPTH + 1)).error, 'Line 1: too deeply nested');
    assert.equal(run(deep('math.abs(', ')', MAX_DEPTH + 1)).error, 'Line 1: too deeply nested');
  });
  await t.test('a script that would do too much work stops with a text', () => {
    const big = Array.from({ length: 25000 }, (_, i) => ({ t: i, o: i, h: i + 1, l: i - 1, c: i, v: 1 }));
    const src = Array.from({ length: 500 }, (_, i) => `x${i} = ta.stdev(close * ${i}, 50)`).join('\n');
    const out = run(src, big);
    assert.match(out.error, new RegExp(`^Line \\d+: too much work \\(over ${MAX_STEPS} steps\\)$`));
    assert.ok(out.steps <= MAX_STEPS);
  });
  await t.test('writing whole series out as titles counts as the heavy work it is', () => {
    // A series written as text costs far more per bar than arithmetic: forty such titles over
    // 25,000 bars held the page for most of a second and were let through.
    const big = Array.from({ length: 25000 }, (_, i) => ({ t: i, o: i, h: i + 0.3, l: i - 0.7, c: i + 0.1, v: 1 }));
    const titles = ['hline(1, ohlc4)', 'plot(close, hlc3)', 'indicator(hl2 / 3)', 'plot(close, color=ohlc4)'];
    for (const line of titles) {
      const out = run(Array(40).fill(line).join('\n'), big);
      assert.match(out.error ?? 'no failure', /^Line \d+: too much work/, line);
    }
    assert.equal(run('plot(close, close)', big).error, undefined);
  });
  await t.test('a failing VWAP provider fails the script, not the caller', () => {
    const out = run('plot(ta.vwap())', bars, () => {
      throw new Error('no vwap');
    });
    assert.equal(out.error, 'Line 1: internal error: no vwap');
    const odd = run('x = 1\nplot(ta.vwap())', bars, () => {
      throw Symbol('odd');
    });
    assert.equal(odd.error, 'Line 2: internal error: a value was thrown');
  });
  await t.test('odd inputs still give a result', () => {
    assert.equal(result('plot(close)', null).plots[0].data.length, 0);
    assert.deepEqual(values(result('plot(close + ta.vwap())', [{ c: 'x' }, null], () => 'abc').plots[0].data), [null, null]);
    assert.equal(run(undefined).result.title, 'Script');
  });
});

test('no state survives a run', () => {
  const src = 'indicator("A", overlay=false)\nx = close * 2\nplot(x)';
  const first = result(src);
  const second = result(src);
  assert.notEqual(first, second);
  assert.deepEqual(first, second);
  assert.equal(run('plot(x)').error, 'Line 1: unknown name x');
});

test('scriptName finds the name by a plain text search', async (t) => {
  const cases = [
    { name: 'a positional title', src: 'indicator("EMA cross", overlay=true)', want: 'EMA cross' },
    { name: 'a named title in single quotes with blanks', src: "indicator( title = 'Bands' )", want: 'Bands' },
    { name: 'across line breaks', src: 'indicator(\n   "Multi line")', want: 'Multi line' },
    { name: 'inside a comment, the first place wins', src: '// indicator("Old")\nindicator("New")', want: 'Old' },
    { name: 'an empty name is skipped', src: 'indicator("")\nindicator(\'B\')', want: 'B' },
    { name: 'up to the next quote of either kind', src: 'indicator("it\'s")', want: 'it' },
    { name: 'a title after another argument is not found', src: 'indicator(overlay=true, title="T")', want: 'Untitled' },
    { name: 'without indicator', src: 'plot(close)', want: 'Untitled' },
    { name: 'a name without its closing quote', src: 'indicator("Open', want: 'Untitled' },
  ];
  for (const c of cases) await t.test(c.name, () => assert.equal(scriptName(c.src), c.want));
  await t.test('a script without indicator is listed as Untitled and titled Script', () => {
    assert.deepEqual([scriptName('plot(close)'), result('plot(close)').title], ['Untitled', 'Script']);
  });
});
