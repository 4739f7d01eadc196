// The values of a comparison chart's series, one per bar of the chart's own list: the chart's
// closes, and for each compare symbol the close of its bar with exactly the same time. Without
// one, the last close taken is carried for up to CARRY_BARS bars in a row; after that, and before
// the first match, the value is missing (NaN). A close that is not a finite number counts as
// missing too, so nothing downstream divides by or draws it.
//
// The alignment is a left fold over the chart's bars with a pointer into the compare bars, kept
// from one frame to the next: a tick changes only the newest bar of either list and a new bar is
// appended, so the fold resumes at the chart's previous newest bar, or at the chart bar of the
// compare symbol's previous newest bar when that is earlier. Any other change (another list, a
// version bump for an edit of an older bar, fewer bars, another first bar) folds from the start.

export const CARRY_BARS = 10;

const valueOf = (c) => (typeof c === 'number' && Number.isFinite(c) ? c : NaN);

function grown(arr, n, Type) {
  if (arr.length >= n) return arr;
  const next = new Type(Math.max(n, arr.length * 2, 64));
  next.set(arr);
  return next;
}

// Index of the first bar with t >= t0.
function lowerBound(bars, t0) {
  let lo = 0;
  let hi = bars.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (bars[mid].t < t0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Whether `bars` is the list seen last time, only grown or changed in its newest bar.
const extends_ = (seen, bars, version) =>
  seen.list === bars && seen.version === version && seen.count > 0 && bars.length >= seen.count && bars[0].t === seen.firstT;

function remember(seen, bars, version) {
  seen.list = bars;
  seen.version = version;
  seen.count = bars.length;
  seen.firstT = bars.length ? bars[0].t : NaN;
}

const freshSeen = () => ({ list: null, version: undefined, count: 0, firstT: NaN });

function align(s, bars, from, cmpBars) {
  const n = bars.length;
  const m = cmpBars.length;
  s.values = grown(s.values, n, Float64Array);
  s.matchAt = grown(s.matchAt, n, Int32Array);
  const { values, matchAt } = s;
  let last = from > 0 ? matchAt[from - 1] : -1;
  let j = from < n ? lowerBound(cmpBars, bars[from].t) : m;
  for (let i = from; i < n; i++) {
    const t = bars[i].t;
    while (j < m && cmpBars[j].t < t) j++;
    if (j < m && cmpBars[j].t === t) {
      values[i] = valueOf(cmpBars[j].c);
      last = i;
    } else {
      values[i] = last >= 0 && i - last <= CARRY_BARS ? values[last] : NaN;
    }
    matchAt[i] = last;
  }
}

// update({bars, version, cmp: [{sym, bars, version}]}) → {own, series: [{sym, values}]}, each
// values a Float64Array with one entry per chart bar. The arrays are the cache's own and change on
// the next update. `version` changes whenever bars other than the newest are edited or replaced.
export function createCompareSeries() {
  const chart = freshSeen();
  let own = new Float64Array(0);
  let states = new Map();
  return {
    update({ bars, version, cmp }) {
      const n = bars.length;
      const chartFrom = extends_(chart, bars, version) ? chart.count - 1 : 0;
      remember(chart, bars, version);
      own = grown(own, n, Float64Array);
      for (let i = chartFrom; i < n; i++) own[i] = valueOf(bars[i].c);

      const next = new Map();
      const series = cmp.map(({ sym, bars: cmpBars, version: cmpVersion }) => {
        let s = states.get(sym);
        if (!s) s = { seen: freshSeen(), values: new Float64Array(0), matchAt: new Int32Array(0) };
        let from = chartFrom;
        if (!extends_(s.seen, cmpBars, cmpVersion)) from = 0;
        else from = Math.min(from, lowerBound(bars, cmpBars[s.seen.count - 1].t));
        align(s, bars, from, cmpBars);
        remember(s.seen, cmpBars, cmpVersion);
        next.set(sym, s);
        return { sym, values: s.values.subarray(0, n) };
      });
      states = next;
      return { own: own.subarray(0, n), series };
    },
  };
}
