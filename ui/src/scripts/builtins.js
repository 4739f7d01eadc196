// The built-in functions and colour names of the script language.
//
// A built-in gets its arguments, {pos: [values], named: Map}, and the run's context
// {n, charge(steps), raw(field), vwap(), result}; it answers a value, or undefined when it gives
// nothing. Tables have no prototype, so only the names listed here exist.

import {
  absent, mapValue, toNumber, toSeries, toSingle, toText, truth, zipValues,
} from './values.js';
import * as ta from './ta.js';

const table = (entries) => Object.freeze(Object.assign(Object.create(null), entries));

export const scriptColors = table({
  aqua: '#7dd3fc', blue: '#93b8ff', orange: '#fdba74',
  red: '#f0322e', green: '#4ade80', purple: '#c4a7ff',
  yellow: '#fde68a', white: '#e6e9ee', gray: '#9aa3af',
  fuchsia: '#f0abfc', teal: '#5eead4', lime: '#bef264',
  maroon: '#b91c1c', navy: '#3b5bdb', olive: '#a3a23a',
  silver: '#c9cfd8', black: '#11151a',
});

const PLOT_COLOR = '#93b8ff';
const HLINE_COLOR = '#9aa3af';
const HEX_COLOUR = /^#[0-9a-fA-F]{6}$/;

// A failure raised inside a built-in: its message stands alone, without a line number.
export class BuiltinFailure extends Error {}

// The positional argument at index, else the named one, else absent.
function pick(args, index, name) {
  if (index < args.pos.length) return args.pos[index];
  if (name !== undefined && args.named.has(name)) return args.named.get(name);
  return absent;
}

const orNaN = (v) => (v === absent ? NaN : v);

// Colours reach the chart only as "#" and six hexadecimal digits; any other text draws in the
// call's default colour.
function colourArg(args, fallback, charge) {
  if (!args.named.has('color')) return fallback;
  const text = toText(args.named.get('color'), charge);
  return HEX_COLOUR.test(text) ? text : fallback;
}

function textArg(v, fallback, charge) {
  return v === absent ? fallback : toText(v, charge);
}

// source, length -> series, charged by the function's passes over the bars.
function windowed(name) {
  const f = ta[name];
  return (args, ctx) => {
    const source = toSeries(pick(args, 0), ctx.n, ctx.charge);
    ctx.charge(ta.PASSES[name] * ctx.n);
    return f(source, toSingle(pick(args, 1)));
  };
}

function input(args) {
  return orNaN(pick(args, 0, 'defval'));
}

function trueRange(ctx) {
  ctx.charge(ta.PASSES.tr * ctx.n);
  return ta.trueRange(ctx.raw('high'), ctx.raw('low'), ctx.raw('close'));
}

const round = (v) => Math.round(v);

export const builtins = table({
  'ta.sma': windowed('sma'),
  'ta.ema': windowed('ema'),
  'ta.rma': windowed('rma'),
  'ta.wma': windowed('wma'),
  'ta.highest': windowed('highest'),
  'ta.lowest': windowed('lowest'),
  'ta.stdev': windowed('stdev'),
  'ta.rsi': windowed('rsi'),
  'ta.change': (args, ctx) => {
    const length = pick(args, 1);
    const source = toSeries(pick(args, 0), ctx.n, ctx.charge);
    ctx.charge(ctx.n);
    return ta.change(source, length === absent ? 1 : toSingle(length));
  },
  'ta.tr': (args, ctx) => trueRange(ctx),
  'ta.atr': (args, ctx) => {
    const tr = trueRange(ctx);
    ctx.charge(ta.PASSES.rma * ctx.n);
    return ta.rma(tr, toSingle(pick(args, 0)));
  },
  'ta.vwap': (args, ctx) => ctx.vwap(),
  'ta.macd': () => {
    throw new BuiltinFailure('ta.macd needs tuple results, which this engine does not support yet; use ta.ema twice');
  },
  'math.abs': (args, ctx) => mapValue(pick(args, 0), Math.abs, ctx.n, ctx.charge),
  'math.max': (args, ctx) => zipValues(pick(args, 0), pick(args, 1), Math.max, ctx.n, ctx.charge),
  'math.min': (args, ctx) => zipValues(pick(args, 0), pick(args, 1), Math.min, ctx.n, ctx.charge),
  'math.round': (args, ctx) => mapValue(pick(args, 0), round, ctx.n, ctx.charge),
  nz: (args, ctx) => {
    const replacement = pick(args, 1);
    const r = replacement === absent ? 0 : toNumber(replacement);
    return mapValue(pick(args, 0), (v) => (Number.isNaN(v) ? r : v), ctx.n, ctx.charge);
  },
  input,
  'input.int': input,
  'input.float': input,
  'input.source': input,
  indicator: (args, ctx) => {
    const positional = pick(args, 0);
    if (positional !== absent) ctx.result.title = toText(positional, ctx.charge);
    if (args.named.has('title')) ctx.result.title = toText(args.named.get('title'), ctx.charge);
    if (args.named.has('overlay')) ctx.result.overlay = truth(args.named.get('overlay'));
  },
  plot: (args, ctx) => {
    const data = pick(args, 0, 'series');
    ctx.result.plots.push({
      data: toSeries(orNaN(data), ctx.n, ctx.charge),
      title: textArg(pick(args, 1, 'title'), 'Plot', ctx.charge),
      color: colourArg(args, PLOT_COLOR, ctx.charge),
    });
  },
  hline: (args, ctx) => {
    ctx.result.hlines.push({
      v: toSingle(pick(args, 0, 'price')),
      title: textArg(pick(args, 1, 'title'), '', ctx.charge),
      color: colourArg(args, HLINE_COLOR, ctx.charge),
    });
  },
});
