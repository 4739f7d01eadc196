// Bar replay on one chart widget: the chart shows the first bars of its full list, steps or plays
// through a past day, and keeps its live data underneath (live-bars.js puts ticks into the replay's
// `full` list). The state steps are analysis/replay-state.js; this file holds the play timer, the
// replay bar's elements and what a step changes on the widget.

import { replayLevels } from '../analysis/replay-days.js';
import {
  REPLAY_SPEEDS, playBeat, playIntervalMs, playedAfter, replayBarModel, replayKey as keyAction, replayRefusal,
  replayTo as showCount, replayTrade as trade, setPlaying, setSpeed, shownBars, startReplay as started, stepReplay,
} from '../analysis/replay-state.js';
import { chartEnv } from './chart-env.js';

// The play timer of each chart in replay, and where its play began: {at, startMs} (perfNow).
const timers = new WeakMap();
const playStarts = new WeakMap();

const icon = (path) =>
  `<svg viewBox="0 0 12 12" width="12" height="12" fill="currentColor" aria-hidden="true"><path d="${path}"/></svg>`;
const PLAY_ICON = icon('M3 1.5v9l7.5-4.5z');
const PAUSE_ICON = icon('M2.5 2h2.5v8H2.5zM7 2h2.5v8H7z');
const TONES = { up: 'var(--up)', down: 'var(--down)', muted: 'var(--muted)' };

function stopTimer(chart) {
  const id = timers.get(chart);
  if (id !== undefined) chartEnv.clearInterval(id);
  timers.delete(chart);
}

// Shows the state's `at` bars: a step forward appends to the list shown (engines keep their work),
// anything else shows a new list.
function show(chart) {
  const state = chart.replay;
  const current = chart.bars === state.full ? null : chart.bars;
  const shown = shownBars(state, current);
  if (shown === current) chart.newestVersion++;
  else chart.bars = shown;
  chart.levels = replayLevels(state.full, state.at, state.day, chart.tfSec);
  renderReplay(chart);
  chart.cb.changed?.(chart);
  chart.schedule();
}

export function replayTo(chart, n) {
  if (!chart.replay) return;
  chart.replay = showCount(chart.replay, n);
  show(chart);
}

// Starts replay, or restarts it on `day` (else on the same day) with the practice trades cleared.
export function startReplay(chart, day = null) {
  const refusal = replayRefusal({ tf: chart.tf, cmp: chart.cmp, bars: chart.replay?.full ?? chart.bars });
  if (refusal) {
    chart.cb.hint?.(chart, refusal);
    return;
  }
  stopTimer(chart);
  chart.replay = started(chart.replay, { bars: chart.bars, levels: chart.levels, day });
  chart.right = 0;
  chart.yManual = null;
  show(chart);
}

// Back to live: the full list with every tick that came meanwhile, and the latest levels reply.
export function stopReplay(chart, notify = true) {
  const state = chart.replay;
  if (!state) return;
  stopTimer(chart);
  chart.replay = null;
  chart.bars = state.full;
  chart.levels = state.live;
  chart.right = 0;
  chart.yManual = null;
  renderReplay(chart);
  if (!notify) return;
  chart.cb.changed?.(chart);
  chart.schedule();
}

// One bar a beat, and the bars of any beats the timer missed: a window out of sight runs its
// timers at most once a second, and play must keep its candles per second there too.
function beat(chart) {
  if (!chart.replay) return;
  const next = playBeat(chart.replay);
  if (next.playing) {
    const start = playStarts.get(chart);
    const due = playedAfter(start.at, next.full.length, next.speed, chartEnv.perfNow() - start.startMs).at;
    chart.replay = due > next.at ? showCount(next, due) : next;
    show(chart);
  } else {
    replayPlay(chart, false);
  }
}

export function replayPlay(chart, playing) {
  if (!chart.replay) return;
  stopTimer(chart);
  chart.replay = setPlaying(chart.replay, playing);
  if (playing) {
    playStarts.set(chart, { at: chart.replay.at, startMs: chartEnv.perfNow() });
    timers.set(chart, chartEnv.setInterval(() => beat(chart), playIntervalMs(chart.replay.speed)));
  }
  renderReplay(chart);
}

function step(chart) {
  stopTimer(chart);
  chart.replay = stepReplay(chart.replay);
  show(chart);
}

export function replayTrade(chart, action) {
  if (!chart.replay) return;
  const { full, at } = chart.replay;
  chart.replay = trade(chart.replay, action, full[at - 1].c);
  renderReplay(chart);
  chart.schedule();
}

// Space toggles play, the right arrow steps; answers whether the key was used.
export function replayKey(chart, key) {
  const action = keyAction(chart.replay, key);
  if (action === 'toggle') replayPlay(chart, !chart.replay.playing);
  else if (action === 'step') step(chart);
  return action !== null;
}

function setReplaySpeed(chart, speed) {
  const { state, restartTimer } = setSpeed(chart.replay, speed);
  chart.replay = state;
  if (restartTimer) replayPlay(chart, true);
  else renderReplay(chart);
}

// ---- the replay bar ----

function control(doc, tag, attrs) {
  const el = doc.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (k === 'html') el.innerHTML = v;
    else if (k === 'text') el.textContent = v;
    else el.setAttribute(k, v);
  }
  if (tag === 'button') el.type = 'button';
  return el;
}

// The bar's controls in their order; built once per replay, then kept up to date in place so that a
// press on a button is never lost to a rebuild while playing.
function buildBar(bar) {
  const doc = bar.ownerDocument;
  const speed = control(doc, 'select', { 'data-r': 'speed', title: 'Candles per second', 'aria-label': 'Speed' });
  for (const s of REPLAY_SPEEDS) speed.append(control(doc, 'option', { value: String(s), text: `${s}\u00d7` }));
  bar.replaceChildren(
    control(doc, 'select', { 'data-r': 'day', title: 'Day to replay', 'aria-label': 'Day to replay' }),
    control(doc, 'button', { 'data-r': 'start', title: 'Back to 9:30', 'aria-label': 'Back to 9:30', html: icon('M2 2h1.6v8H2zM10 2v8L4 6z') }),
    control(doc, 'button', { 'data-r': 'play' }),
    control(doc, 'button', { 'data-r': 'step', title: 'Next candle (\u2192)', 'aria-label': 'Next candle', html: icon('M2 2v8l6-4zM8.4 2H10v8H8.4z') }),
    speed,
    control(doc, 'span', { class: 'rt' }),
    control(doc, 'span', { class: 'sep' }),
    control(doc, 'button', { 'data-r': 'buy', class: 'buy', title: "Practice buy at this candle's close", text: 'Buy' }),
    control(doc, 'button', { 'data-r': 'sell', class: 'sell', title: "Practice sell at this candle's close", text: 'Sell' }),
    control(doc, 'button', { 'data-r': 'flat', title: 'Close the practice trade', text: 'Flat' }),
    control(doc, 'span', { class: 'pnl', title: 'Practice P&L in points: closed trades plus the open one' }),
    control(doc, 'span', { class: 'sep' }),
    control(doc, 'button', { 'data-r': 'exit', title: 'Leave replay, back to live', 'aria-label': 'Leave replay', text: '\u2715' }),
  );
}

function fillDays(select, days) {
  const key = days.map((d) => d.value).join();
  if (select.dataset.days !== key) {
    select.dataset.days = key;
    select.replaceChildren(...days.map((d) => control(select.ownerDocument, 'option', { value: String(d.value), text: d.text })));
  }
  const chosen = days.find((d) => d.selected);
  select.value = chosen ? String(chosen.value) : '';
}

// The replay bar and the replay button, from the chart's replay state.
export function renderReplay(chart) {
  const bar = chart.replayEl;
  const state = chart.replay;
  chart.toolsEl.querySelector('[data-a="replay"]')?.classList.toggle('on', !!state);
  if (!state) {
    bar.hidden = true;
    bar.replaceChildren();
    return;
  }
  if (!bar.firstChild) buildBar(bar);
  bar.hidden = false;
  const m = replayBarModel(state, chart.tfSec);
  const part = (sel) => bar.querySelector(sel);
  fillDays(part('[data-r="day"]'), m.days);
  const play = part('[data-r="play"]');
  const word = m.playing ? 'Pause' : 'Play';
  if (play.title !== m.playTitle) {
    play.title = m.playTitle;
    play.setAttribute('aria-label', word);
    play.innerHTML = m.playing ? PAUSE_ICON : PLAY_ICON;
  }
  part('[data-r="speed"]').value = String(m.speed);
  part('.rt').textContent = m.time;
  const pnl = part('.pnl');
  pnl.textContent = m.profit.text;
  pnl.style.color = TONES[m.profit.tone];
}

function onBarClick(chart, e) {
  e.stopPropagation();
  const b = e.target.closest?.('button[data-r]');
  if (!b || !chart.replay) return;
  switch (b.dataset.r) {
    case 'exit': stopReplay(chart); break;
    case 'play': replayPlay(chart, !chart.replay.playing); break;
    case 'step': step(chart); break;
    case 'start': startReplay(chart, chart.replay.day); break;
    default: replayTrade(chart, b.dataset.r); break;
  }
}

function onBarChange(chart, e) {
  const el = e.target;
  if (!chart.replay) return;
  if (el.dataset.r === 'day') startReplay(chart, Number(el.value));
  else if (el.dataset.r === 'speed') setReplaySpeed(chart, Number(el.value));
  else return;
  // Space and the right arrow go to the chart again.
  el.blur();
}

// A press on the bar belongs to the bar: no panning, drawing or closing of menus behind it.
export function wireReplayBar(chart) {
  const bar = chart.replayEl;
  for (const type of ['pointerdown', 'mousedown', 'dblclick', 'contextmenu']) {
    bar.addEventListener(type, (e) => e.stopPropagation());
  }
  bar.addEventListener('click', (e) => onBarClick(chart, e));
  bar.addEventListener('change', (e) => onBarChange(chart, e));
}
