// The indicator scripts every new user starts with, and the text of a new script.

const lines = (...l) => l.join('\n');

export const defaultScripts = [
  {
    id: 's1',
    on: false,
    src: lines(
      '//@version=5',
      'indicator("EMA cross", overlay=true)',
      'fastLen = input.int(9, "Fast")',
      'slowLen = input.int(21, "Slow")',
      'fast = ta.ema(close, fastLen)',
      'slow = ta.ema(close, slowLen)',
      'plot(fast, "EMA fast", color=color.aqua)',
      'plot(slow, "EMA slow", color=color.orange)',
    ),
  },
  {
    id: 's2',
    on: false,
    src: lines(
      '//@version=5',
      'indicator("RSI", overlay=false)',
      'len = input.int(14, "Length")',
      'r = ta.rsi(close, len)',
      'plot(r, "RSI", color=color.purple)',
      'hline(70, "Overbought", color=color.red)',
      'hline(30, "Oversold", color=color.green)',
    ),
  },
];

export const newScriptSource = lines(
  '//@version=5',
  'indicator("My indicator", overlay=true)',
  'len = input.int(20, "Length")',
  'basis = ta.sma(close, len)',
  'dev = 2 * ta.stdev(close, len)',
  'plot(basis, "Basis", color=color.yellow)',
  'plot(basis + dev, "Upper", color=color.gray)',
  'plot(basis - dev, "Lower", color=color.gray)',
);

// Fresh copies, so that editing the list never changes these.
export function defaultScriptCopies() {
  return defaultScripts.map((s) => ({ ...s }));
}
