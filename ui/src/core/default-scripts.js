// The indicator scripts every new user starts with: the default of the stored script list.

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

// Fresh copies, so that editing the list never changes these.
export function defaultScriptCopies() {
  return defaultScripts.map((s) => ({ ...s }));
}
