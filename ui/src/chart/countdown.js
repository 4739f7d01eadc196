// Texts the frame writes that are worked out from numbers alone: the time left in the current bar
// and the short volume figures.

import { DAY_S, barStart, pad2 } from '../core/ny-time.js';

// Seconds bars count down too fast to read; a day bar's end is not a time of day.
const MIN_TF_S = 15;

// 4:07, 0:05, 1:02:09
export function formatLeft(seconds) {
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const s = seconds % 60;
  return h > 0 ? `${h}:${pad2(m)}:${pad2(s)}` : `${m}:${pad2(s)}`;
}

// Time left in the bar of the current period, or '' when there is none to show: the chart must be
// awake with bars, on a timeframe from 15 s up to a day, without comparison lines or replay, and
// its newest bar must be the current period's bar (no bar yet, or an idle market, shows nothing).
//   {awake, newestT (start of the newest bar or null), tfSec, comparing, replaying, nowS}
export function countdownText({ awake, newestT, tfSec, comparing, replaying, nowS }) {
  if (!awake || newestT == null || comparing || replaying) return '';
  if (tfSec < MIN_TF_S || tfSec >= DAY_S) return '';
  const start = barStart(nowS, tfSec);
  if (newestT !== start) return '';
  return formatLeft(Math.max(0, Math.ceil(start + tfSec - nowS)));
}
