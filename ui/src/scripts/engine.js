// The script engine: runs an indicator script over a chart's bars, a whole series at a time, and
// answers its ScriptResult {title, overlay, plots: [{data, title, color}], hlines: [{v, title,
// color}]} or the failure that ended it.
//
// Each line is read and computed in one pass, a recursive descent that computes every operand as
// it is read, so that a line fails on the first fault met from its left. Scripts are user text:
// nothing here evaluates code, names resolve only through the engine's own tables, and every run
// is bounded in length, nesting and work. Whatever happens inside, a run answers a value.

import { BuiltinFailure, builtins, scriptColors } from './builtins.js';
import { isOp, isPlainName, readTokens, sourceLines } from './lexer.js';
import { arith } from './values.js';

export const MAX_SOURCE_CHARS = 50_000;
export const MAX_DEPTH = 64;
// Steps are bar values computed plus characters read. Ten million is two hundred series operations
// over 25,000 bars, ten times a heavy hand-written indicator, and some tens of milliseconds.
export const MAX_STEPS = 10_000_000;

class LineFailure extends Error {}

const fail = (message) => {
  throw new LineFailure(message);
};

const BAR_FIELDS = { open: 'o', high: 'h', low: 'l', close: 'c', volume: 'v' };
const MIXED_SERIES = {
  hl2: (o, h, l) => (h + l) / 2,
  hlc3: (o, h, l, c) => (h + l + c) / 3,
  ohlc4: (o, h, l, c) => (o + h + l + c) / 4,
};

// The run's context: bar count, step counter, the bars' own series, the VWAP and the result.
function makeContext(bars, vwapProvider) {
  const n = bars.length;
  const ctx = {
    n,
    steps: 0,
    vars: new Map(),
    result: { title: 'Script', overlay: true, plots: [], hlines: [] },
  };
  ctx.charge = (k) => {
    if (ctx.steps + k > MAX_STEPS) fail(`too much work (over ${MAX_STEPS} steps)`);
    ctx.steps += k;
  };
  const raw = new Map();
  ctx.raw = (name) => {
    let s = raw.get(name);
    if (!s) {
      ctx.charge(n);
      const key = BAR_FIELDS[name];
      s = new Float64Array(n);
      for (let i = 0; i < n; i++) {
        const v = bars[i]?.[key];
        s[i] = typeof v === 'number' ? v : NaN;
      }
      raw.set(name, s);
    }
    return s;
  };
  let vwap = null;
  ctx.vwap = () => {
    if (!vwap) {
      ctx.charge(n);
      const given = typeof vwapProvider === 'function' ? vwapProvider() : null;
      vwap = new Float64Array(n).fill(NaN);
      if (given && typeof given.length === 'number') {
        for (let i = 0; i < n && i < given.length; i++) if (typeof given[i] === 'number') vwap[i] = given[i];
      }
    }
    return vwap;
  };
  return ctx;
}

// A variable, or a built-in series made on first use; undefined for an unknown name.
function lookup(ctx, name) {
  if (ctx.vars.has(name)) return ctx.vars.get(name);
  let value;
  if (Object.hasOwn(BAR_FIELDS, name)) {
    value = ctx.raw(name);
  } else if (Object.hasOwn(MIXED_SERIES, name)) {
    const f = MIXED_SERIES[name];
    const [o, h, l, c] = ['open', 'high', 'low', 'close'].map(ctx.raw);
    ctx.charge(ctx.n);
    value = new Float64Array(ctx.n);
    for (let i = 0; i < ctx.n; i++) value[i] = f(o[i], h[i], l[i], c[i]);
  } else {
    return undefined;
  }
  ctx.vars.set(name, value);
  return value;
}

const peek = (p, ahead = 0) => p.tokens[p.at + ahead];

function nest(p, read) {
  if (++p.depth > MAX_DEPTH) fail('too deeply nested');
  const v = read();
  p.depth--;
  return v;
}

// One level of left-to-right operators over operands of the next tighter level.
function leftToRight(p, ctx, ops, operand) {
  let left = operand(p, ctx);
  for (let t = peek(p); t?.kind === 'op' && ops.includes(t.text); t = peek(p)) {
    p.at++;
    left = arith(t.text, left, operand(p, ctx), ctx.n, ctx.charge);
  }
  return left;
}

const SUM_OPS = ['+', '-'];
const PRODUCT_OPS = ['*', '/'];
const sum = (p, ctx) => leftToRight(p, ctx, SUM_OPS, product);
const product = (p, ctx) => leftToRight(p, ctx, PRODUCT_OPS, negation);

function negation(p, ctx) {
  let minuses = 0;
  while (isOp(peek(p), '-')) {
    p.at++;
    minuses++;
  }
  let v = primary(p, ctx);
  for (; minuses > 0; minuses--) v = arith('-', 0, v, ctx.n, ctx.charge);
  return v;
}

function primary(p, ctx) {
  const t = peek(p);
  if (!t) fail('line ends too early');
  if (isOp(t, '(')) {
    p.at++;
    const v = nest(p, () => sum(p, ctx));
    if (!isOp(peek(p), ')')) fail('missing )');
    p.at++;
    return v;
  }
  const literal = literalValue(t);
  if (literal !== undefined) {
    p.at++;
    return literal;
  }
  if (t.kind === 'name' && t.text.startsWith('color.')) {
    const name = t.text.slice('color.'.length);
    if (!Object.hasOwn(scriptColors, name)) fail(`unknown color ${t.text}`);
    p.at++;
    return scriptColors[name];
  }
  if (isOp(peek(p, 1), '(')) return nest(p, () => call(p, ctx));
  const v = t.kind === 'name' ? lookup(ctx, t.text) : undefined;
  if (v === undefined) fail(`unknown name ${t.text}`);
  p.at++;
  return v;
}

function literalValue(t) {
  if (t.kind === 'num') return Number(t.text);
  if (t.kind === 'str') return t.value;
  if (t.kind === 'hex') return t.text;
  if (t.kind === 'name' && (t.text === 'true' || t.text === 'false')) return t.text === 'true';
  return undefined;
}

// name ( arguments ): every argument is computed before the function is looked up.
function call(p, ctx) {
  const name = p.tokens[p.at].text;
  p.at += 2;
  const args = { pos: [], named: new Map() };
  for (;;) {
    const t = peek(p);
    if (!t) fail('missing )');
    if (isOp(t, ')')) break;
    if (isPlainName(t) && isOp(peek(p, 1), '=')) {
      p.at += 2;
      args.named.set(t.text, sum(p, ctx));
    } else {
      args.pos.push(sum(p, ctx));
    }
    if (isOp(peek(p), ',')) p.at++;
    else if (!isOp(peek(p), ')')) fail('expected , or )');
  }
  p.at++;
  if (!Object.hasOwn(builtins, name)) fail(`unknown function ${name}()`);
  const v = builtins[name](args, ctx);
  return v === undefined ? 0 : v;
}

function runStatement(tokens, ctx) {
  const p = { tokens, at: 0, depth: 0 };
  const start = tokens[0]?.text === 'var' && tokens[0].kind === 'name' ? 1 : 0;
  const target = tokens[start];
  if (isPlainName(target) && (isOp(tokens[start + 1], '=') || isOp(tokens[start + 1], ':='))) {
    p.at = start + 2;
    ctx.vars.set(target.text, sum(p, ctx));
  } else {
    sum(p, ctx);
  }
  if (p.at < tokens.length) fail(`unexpected "${tokens[p.at].text}"`);
}

// runScript(source, bars, vwapProvider) -> {result, steps} or {error, steps}.
//   bars: the chart's bars {t, o, h, l, c, v}, oldest first (in replay, up to the replay point);
//   vwapProvider: called with no arguments, answers the chart's VWAP series.
export function runScript(src, bars, vwapProvider) {
  const text = typeof src === 'string' ? src : '';
  if (text.length > MAX_SOURCE_CHARS) return { error: `script too long (over ${MAX_SOURCE_CHARS} characters)`, steps: 0 };
  const ctx = makeContext(Array.isArray(bars) ? bars : [], vwapProvider);
  let lineNo = 0;
  try {
    for (const line of sourceLines(text)) {
      lineNo = line.no;
      ctx.charge(line.text.length);
      const read = readTokens(line.text);
      if (read.error) fail(read.error);
      runStatement(read.tokens, ctx);
    }
  } catch (e) {
    if (e instanceof LineFailure) return { error: `Line ${lineNo}: ${e.message}`, steps: ctx.steps };
    if (e instanceof BuiltinFailure) return { error: e.message, steps: ctx.steps };
    const why = e instanceof Error ? e.message : 'a value was thrown';
    return { error: `Line ${lineNo}: internal error: ${why}`, steps: ctx.steps };
  }
  return { result: ctx.result, steps: ctx.steps };
}

const NAME_PLACE = /indicator\(\s*(?:title\s*=\s*)?["']([^"']+)["']/;

// The display name of a script, found by a plain text search that includes comments.
export function scriptName(src) {
  const m = typeof src === 'string' ? NAME_PLACE.exec(src) : null;
  return m ? m[1] : 'Untitled';
}
