// Random, generated and mutated scripts over odd bar sets: the engine always answers a value, with
// a failure text of a known form, a well-formed result, and a step count within its bound.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { MAX_STEPS, runScript } from '../../src/scripts/engine.js';
import { builtins } from '../../src/scripts/builtins.js';
import { defaultScripts, newScriptSource } from '../../src/scripts/default-scripts.js';

function prng(seed) {
  let s = seed >>> 0;
  const next = () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n) => Math.floor(next() * n);
  return { next, int, pick: (list) => list[int(list.length)] };
}

const FUNCTIONS = Object.keys(builtins);
const COMPUTING = FUNCTIONS.filter((f) => f !== 'ta.macd');
const SERIES = ['open', 'high', 'low', 'close', 'volume', 'hl2', 'hlc3', 'ohlc4'];
const VARIABLES = ['x', 'y', 'len', 'close'];
const NUMBERS = ['0', '1', '2', '2.5', '3.', '14', '20', '1000000', '0.0001', '99999999999999999999'];
const ARG_NAMES = ['title', 'overlay', 'color', 'series', 'price', 'defval', 'linewidth', 'constructor'];
const ATOMS = [
  ...FUNCTIONS, ...SERIES, ...VARIABLES, ...NUMBERS, ...ARG_NAMES, 'var', 'true', 'false', '"t"', "'a'",
  '"#00ff00"', '#ff00aa', '#fff', 'color.red', 'color.pink', 'color.', '__proto__', 'toString',
  '(', ')', ',', '=', '==', ':=', '+', '-', '*', '/', '@', '.', '//', '"', "'", '\t', '\n', 'é',
];

function expression(r, depth) {
  const kind = r.int(depth > 4 ? 4 : 8);
  if (kind === 0) return r.pick(NUMBERS);
  if (kind === 1) return r.pick([...SERIES, ...VARIABLES]);
  if (kind === 2) return r.pick(['"5"', '""', '"abc"', 'color.aqua', '#A0B0C0', 'true', 'false']);
  if (kind === 3) return `${r.pick(SERIES)} ${r.pick(['+', '-', '*', '/'])} ${r.pick(NUMBERS)}`;
  if (kind === 4) return `${expression(r, depth + 1)} ${r.pick(['+', '-', '*', '/'])} ${expression(r, depth + 1)}`;
  if (kind === 5) return `-${expression(r, depth + 1)}`;
  if (kind === 6) return `(${expression(r, depth + 1)})`;
  const args = [];
  for (let i = r.int(4); i > 0; i--) {
    const value = expression(r, depth + 1);
    args.push(r.int(4) === 0 ? `${r.pick(ARG_NAMES)}=${value}` : value);
  }
  return `${r.pick(COMPUTING)}(${args.join(', ')})`;
}

function statement(r) {
  const kind = r.int(6);
  if (kind === 0) return `${r.pick(['', 'var '])}${r.pick(VARIABLES)} ${r.pick(['=', ':='])} ${expression(r, 0)}`;
  if (kind === 1) return `plot(${expression(r, 0)}, "P", color=${r.pick(['color.red', '#123456', '"red"', '1'])})`;
  if (kind === 2) return `hline(${expression(r, 0)}, ${expression(r, 2)})`;
  if (kind === 3) return `indicator(${expression(r, 2)}, overlay=${expression(r, 2)})`;
  if (kind === 4) return `x = ta.${r.pick(['sma', 'ema', 'wma', 'stdev', 'highest', 'rsi'])}(${expression(r, 1)}, ${r.pick(['0', '-1', '2.5', '1e9', '14', 'close', '1000000000'])})`;
  return expression(r, 0);
}

const grammarScript = (r) => ['x = close', 'y = 2', 'len = 14', ...Array.from({ length: 1 + r.int(12) }, () => statement(r))].join('\n');
const tokenSoup = (r) => Array.from({ length: 1 + r.int(6) }, () =>
  Array.from({ length: r.int(14) }, () => r.pick(ATOMS)).join(r.pick([' ', '', '  ']))).join('\n');

function mutate(r, src) {
  let s = src;
  for (let k = 1 + r.int(4); k > 0; k--) {
    const at = r.int(s.length + 1);
    const op = r.int(5);
    if (op === 0) s = s.slice(0, at) + s.slice(at + 1 + r.int(8));
    else if (op === 1) s = s.slice(0, at) + r.pick(ATOMS) + s.slice(at);
    else if (op === 2) s = s.slice(0, at) + String.fromCharCode(r.int(128)) + s.slice(at);
    else if (op === 3) s = s.slice(0, at);
    else s = s.replace(/\d+/, r.pick(NUMBERS));
  }
  return s;
}

const SEEDS = [...defaultScripts.map((d) => d.src), newScriptSource];

function barsOf(r) {
  const kind = r.int(10);
  const n = [0, 1, 2, 30, 300][r.int(5)] * (kind === 9 ? 10 : 1);
  let p = 100;
  return Array.from({ length: n }, (_, i) => {
    p += r.next() - 0.5;
    const bar = { t: i * 60, o: p, h: p + 1, l: p - 1, c: p + r.next() - 0.5, v: r.int(1000) };
    if (kind === 8 && r.int(10) === 0) bar[r.pick(['o', 'h', 'l', 'c', 'v'])] = r.pick([NaN, null, 'x', Infinity, undefined]);
    return bar;
  });
}

const vwapOf = (r, bars) => r.pick([
  () => bars.map((b) => b.c),
  () => null,
  () => [1, 2],
  () => 'not a series',
]);

const FAILURE = new RegExp('^(Line \\d+: (can\'t read ".*"|unexpected ".*"|line ends too early|missing \\)|expected , or \\)'
  + '|unknown color \\S*|unknown function \\S+\\(\\)|unknown name \\S+|too deeply nested|too much work \\(over \\d+ steps\\))'
  + '|ta\\.macd needs tuple results, which this engine does not support yet; use ta\\.ema twice)$', 's');
const COLOUR = /^#[0-9a-fA-F]{6}$/;

function checkOutcome(out, n, src) {
  const where = `script:\n${src}`;
  assert.ok(out.steps <= MAX_STEPS, where);
  if (out.error !== undefined) {
    assert.match(out.error, FAILURE, where);
    assert.equal(out.result, undefined, where);
    return;
  }
  const r = out.result;
  assert.equal(typeof r.title, 'string', where);
  assert.equal(typeof r.overlay, 'boolean', where);
  for (const p of r.plots) {
    assert.ok(p.data instanceof Float64Array && p.data.length === n, where);
    assert.equal(typeof p.title, 'string', where);
    assert.match(p.color, COLOUR, where);
  }
  for (const h of r.hlines) {
    assert.equal(typeof h.v, 'number', where);
    assert.equal(typeof h.title, 'string', where);
    assert.match(h.color, COLOUR, where);
  }
}

test('thousands of random, generated and mutated scripts never escape the engine', () => {
  const r = prng(20240528);
  const runs = { grammar: 0, soup: 0, mutated: 0 };
  const fails = { grammar: 0, soup: 0, mutated: 0 };
  for (let i = 0; i < 15000; i++) {
    const kind = r.pick(['grammar', 'soup', 'mutated']);
    runs[kind]++;
    const src = kind === 'grammar' ? grammarScript(r)
      : kind === 'soup' ? tokenSoup(r)
        : mutate(r, r.int(2) ? r.pick(SEEDS) : grammarScript(r));
    const bars = barsOf(r);
    const vwap = vwapOf(r, bars);
    let out;
    assert.doesNotThrow(() => {
      out = runScript(src, bars, vwap);
    }, `script:\n${src}`);
    checkOutcome(out, bars.length, src);
    if (out.error) fails[kind]++;
    if (i % 50 === 0) assert.deepEqual(runScript(src, bars, vwap), out, `run twice:\n${src}`);
  }
  // Both paths are exercised: most generated scripts run through, most others fail.
  assert.ok(fails.grammar < runs.grammar / 2 && fails.soup > runs.soup / 2, JSON.stringify({ runs, fails }));
  assert.deepEqual(Object.keys(Object.prototype), []);
});

test('heavy generated scripts over many bars stop within the step bound', () => {
  const r = prng(7);
  const bars = Array.from({ length: 25000 }, (_, i) => ({ t: i, o: i, h: i + 2, l: i - 2, c: i + 1, v: 5 }));
  let stopped = 0;
  for (let i = 0; i < 8; i++) {
    const lines = Array.from({ length: 200 }, () => `x = ${expression(r, 2)} * ta.stdev(close, ${1 + r.int(5000)})`);
    const src = ['x = close', 'y = 1', 'len = 14', ...lines].join('\n');
    const out = runScript(src, bars);
    checkOutcome(out, bars.length, src);
    if (/too much work/.test(out.error)) stopped++;
  }
  assert.ok(stopped >= 4, `${stopped}`);
});
