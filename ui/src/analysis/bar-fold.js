// Bookkeeping of a left fold over a chart's bars that is brought up to date from the newest bar.
// A live tick changes only the newest bar and a new bar is appended, so an engine keeps the fold's
// state from before the newest bar and, on the next update, folds again from the bar that was the
// newest one. Anything else starts the fold over from the first bar: another bar list, another
// version (the chart changes it whenever it edits or replaces bars other than the newest), fewer
// bars, or another first bar.

export function createFoldCursor() {
  let list = null;
  let version;
  let count = 0;
  let firstT = NaN;
  return {
    // Index of the first bar to fold again: 0 to start over, else the previous newest bar's.
    from(bars, ver) {
      const n = bars.length;
      const resume = bars === list && ver === version && count > 0 && n >= count && bars[0].t === firstT;
      const start = resume ? count - 1 : 0;
      list = bars;
      version = ver;
      count = n;
      firstT = n ? bars[0].t : NaN;
      return start;
    },
    reset() {
      list = null;
    },
  };
}
