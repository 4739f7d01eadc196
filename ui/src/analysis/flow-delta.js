// The delta of each bar of a chart and its cumulative delta (CVD), read from the trade flow and
// kept up to date: a new trade redoes only the bars from the one that holds it, and a new or
// changed newest bar only that bar, so a frame never walks back over the day.
//
// The CVD runs by segments: a bar starts one when it is the first bar, when its New York date
// differs from the bar before, or at the first regular-session bar after bars outside it (9:30).
// It starts at 0 with the segment's first bar that has a delta, is absent before it, and bars
// without trades carry it flat.

import { volume } from '../core/format.js';
import { createFoldCursor } from './bar-fold.js';
import { inRegularSession, nyDayNumber } from './ny-day.js';

// Index of the last bar starting at or before t; 0 when t is before the first bar.
export function barAt(bars, t) {
  let lo = 0;
  let hi = bars.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (bars[mid].t <= t) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

function startsSegment(bars, i) {
  if (i === 0) return true;
  const b = bars[i];
  const prev = bars[i - 1];
  return nyDayNumber(b.t) !== nyDayNumber(prev.t) || (inRegularSession(b.t) && !inRegularSession(prev.t));
}

// update(bars, {version, flowSym, tfS}) answers {delta, cvd}: one number per bar, NaN where a bar
// has no trades (delta) or its segment none yet (cvd). Both lists are the engine's own, brought up
// to date in place. `version` changes whenever bars other than the newest were edited; flowSym is
// the chart's flow symbol and tfS its timeframe in seconds (intraday only).
export function createDeltaEngine(flow) {
  const cursor = createFoldCursor();
  const out = { delta: [], cvd: [] };
  let key = '';
  let flowVer = 0;
  return {
    update(bars, { version, flowSym, tfS }) {
      const k = `${flowSym}|${tfS}`;
      if (k !== key) cursor.reset();
      key = k;
      let start = cursor.from(bars, version);
      const ver = flow.version(flowSym);
      if (start > 0 && ver !== flowVer) start = Math.min(start, barAt(bars, flow.changedSince(flowSym, flowVer)));
      flowVer = ver;
      const n = bars.length;
      let cvd = start > 0 ? out.cvd[start - 1] : NaN;
      for (let i = start; i < n; i++) {
        if (startsSegment(bars, i)) cvd = NaN;
        // A bar ends where the next one starts when that is sooner: the broker's regular-hours
        // hour bars start at 9:30, then 10:00, so the first one holds half an hour.
        const span = i + 1 < n ? Math.min(tfS, bars[i + 1].t - bars[i].t) : tfS;
        const d = flow.spanDelta(flowSym, bars[i].t, span);
        if (d === null) {
          out.delta[i] = NaN;
        } else {
          out.delta[i] = d;
          cvd = (Number.isNaN(cvd) ? 0 : cvd) + d;
        }
        out.cvd[i] = cvd;
      }
      out.delta.length = n;
      out.cvd.length = n;
      return out;
    },
  };
}

// +9999, +10.0K, −2.5M: thousands only from 10,000.
export function deltaText(value) {
  return (value >= 0 ? '+' : '') + volume(value, 1e4);
}
