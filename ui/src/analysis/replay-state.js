// Bar replay as a state record and the steps that change it, without timers or DOM. The chart
// holds the record in its `replay` field (null while replay is off) and keeps the play timer and
// the replay bar's elements itself; every step answers a new record.
//
// ReplayState {full, day, at, playing, speed, pos, real, live}:
//   full     the chart's whole bar list when replay began; live ticks keep extending it
//   day      the replayed New York date number
//   at       how many bars of full are shown, 1 .. full.length
//   playing  whether the play timer runs; speed candles per second (REPLAY_SPEEDS)
//   pos      the open practice position {side: +1 | -1, entry} or null; real the closed trades' points
//   live     the levels record the chart had when replay began (later level replies replace it)

import { timeHM, timeHMS } from '../core/ny-time.js';
import { dayFirst, dayLabel, replayDays } from './replay-days.js';

export const REPLAY_SPEEDS = Object.freeze([1, 2, 5, 10]);
export const REPLAY_REFUSED = 'Replay works on intraday candles (1s to 1h) without Compare';

// The refusal hint when the chart cannot replay, else null.
export function replayRefusal({ tf, cmp, bars }) {
  if (tf === 'D' || tf === 'W' || cmp.length > 0 || bars.length < 2) return REPLAY_REFUSED;
  return null;
}

const clampAt = (n, full) => Math.max(1, Math.min(full.length, Math.floor(n)));

// Starts replay (state null) or restarts it (on `day` when given, else on the same day): play
// stops, the practice trades are cleared, and the view shows the day up to its first regular bar.
// The chart also resets `right` to 0 and `yManual` to none. A fresh replay takes the latest day
// before the newest one, or the only day there is.
export function startReplay(state, { bars, levels, day = null }) {
  const base = state ?? { full: bars, day: null, at: 0, speed: 1, live: levels };
  let chosen = day ?? base.day;
  if (chosen === null) {
    const days = replayDays(base.full);
    chosen = days.length > 1 ? days[1] : days[0];
  }
  return { ...base, day: chosen, playing: false, pos: null, real: 0, at: clampAt(dayFirst(base.full, chosen), base.full) };
}

// Shows n bars (clamped to 1 .. full.length).
export function replayTo(state, n) {
  return { ...state, at: clampAt(n, state.full) };
}

// The bars shown at a step, never the live list itself. Given the list shown before (`current`),
// a step forward appends to it, as a live bar would, so engines that resume from the newest bar
// keep their work; any other change (a restart, another day) answers a new list.
export function shownBars(state, current = null) {
  const { full, at } = state;
  const n = current ? current.length : 0;
  if (n === 0 || n > at || current[0] !== full[0] || current[n - 1] !== full[n - 1]) return full.slice(0, at);
  for (let i = n; i < at; i++) current.push(full[i]);
  return current;
}

// The "Next candle" button and the right arrow: play stops and one more bar shows.
export function stepReplay(state) {
  return { ...replayTo(state, state.at + 1), playing: false };
}

export function setPlaying(state, playing) {
  return { ...state, playing };
}

export function playIntervalMs(speed) {
  return 1000 / speed;
}

// One beat of the play timer: one more bar, or, with every bar shown, play stops (replay stays on).
export function playBeat(state) {
  if (state.at >= state.full.length) return { ...state, playing: false };
  return replayTo(state, state.at + 1);
}

// The step schedule of playing from `at` bars for elapsedMs at `speed`: the bars shown then and
// whether play still runs. A beat falls every 1000 / speed ms; the beat after the last bar stops.
export function playedAfter(at, total, speed, elapsedMs) {
  const beats = Math.floor((elapsedMs * speed) / 1000 + 1e-9);
  const shown = Math.min(total, at + beats);
  return { at: shown, playing: at + beats <= total };
}

// A choice from the speed list; a speed that is not offered changes nothing. The timer restarts
// at the new speed only while playing.
export function setSpeed(state, speed) {
  if (!REPLAY_SPEEDS.includes(speed)) return { state, restartTimer: false };
  return { state: { ...state, speed }, restartTimer: state.playing };
}

// A practice trade at the close of the newest shown bar: "flat" closes the position; "buy" or
// "sell" opens one when flat, closes one of the other side (without opening a new one), and
// leaves one of the same side as it is.
export function replayTrade(state, action, close) {
  const closed = (s) => ({ ...s, real: s.real + (close - s.pos.entry) * s.pos.side, pos: null });
  if (action === 'flat') return state.pos ? closed(state) : state;
  const side = action === 'buy' ? 1 : action === 'sell' ? -1 : 0;
  if (side === 0) return state;
  if (!state.pos) return { ...state, pos: { side, entry: close } };
  return state.pos.side === side ? state : closed(state);
}

// Closed trades plus the open one at `close`, in points.
export function replayProfit(state, close) {
  return state.real + (state.pos ? (close - state.pos.entry) * state.pos.side : 0);
}

// The profit read-out: "+3.00 pts" / "−1.00 pts" and its tone. Cents are rounded first, so the
// float remainder of a trade that broke even reads "+0.00 pts" in the muted tone, not "−0.00".
export function profitText(points) {
  const cents = Math.round(points * 100);
  const tone = cents > 0 ? 'up' : cents < 0 ? 'down' : 'muted';
  return { text: `${cents < 0 ? '\u2212' : '+'}${(Math.abs(cents) / 100).toFixed(2)} pts`, tone };
}

// What a key does while replay runs: "toggle" (Space) or "step" (right arrow); null when replay is
// off or the key is another one (the page then handles the key itself).
export function replayKey(state, key) {
  if (!state) return null;
  if (key === ' ') return 'toggle';
  if (key === 'ArrowRight') return 'step';
  return null;
}

// The time of the newest shown bar on the replay bar.
export function replayTimeText(state, tfSec) {
  const t = state.full[state.at - 1].t;
  return tfSec < 60 ? timeHMS(t) : timeHM(t);
}

// What the replay bar shows, for the chart to build its controls from.
export function replayBarModel(state, tfSec) {
  const close = state.full[state.at - 1].c;
  return {
    days: replayDays(state.full).map((d) => ({ value: d, text: dayLabel(d), selected: d === state.day })),
    playing: state.playing,
    playTitle: `${state.playing ? 'Pause' : 'Play'} (Space)`,
    speed: state.speed,
    time: replayTimeText(state, tfSec),
    profit: profitText(replayProfit(state, close)),
  };
}

// Whether two stored chart configuration lists are the same. Replay calls `changed` on every step, up to
// ten times a second, while the configuration stays the same; the shell stores the list only when
// this answers false against what it stored last. Plain JSON values; key order does not matter.
export function sameConfigs(a, b) {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a);
  if (ka.length !== Object.keys(b).length) return false;
  return ka.every((k) => Object.hasOwn(b, k) && sameConfigs(a[k], b[k]));
}
