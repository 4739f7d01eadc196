// The text of a new script, and the scripts every new user starts with (kept with the stored
// preferences, whose default they are).

export { defaultScriptCopies, defaultScripts } from '../core/default-scripts.js';

const lines = (...l) => l.join('\n');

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
