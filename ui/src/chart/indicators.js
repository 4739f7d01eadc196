// The chart's indicator engines, one of each per chart as a per-chart record (overlay.js): the
// session VWAP with its marks, the EMA trend series and the key-level state (today's start and
// range, the level status). Each is brought up to date from the newest bar, and worked out again
// from the first bar when the bars' version says older bars changed; asked again for the same bars
// it answers what it has.
//
// A source is the frame input, or a chart's own source outside a frame: {bars, versions: {bars,
// newest}, intraday, levels, record(kind)}.

import { createTrendEngine } from '../analysis/ema-trend.js';
import { emUsed } from '../analysis/level-lines.js';
import { createLevelEngine } from '../analysis/level-status.js';
import { createVwapEngine } from '../analysis/vwap.js';
import { recordKind } from './overlay.js';

// An engine and the inputs of its last answer.
function memoOf(engine) {
  return { engine, list: null, barsVersion: NaN, newestVersion: NaN, intraday: null, levels: null, out: null };
}

// The engine's answer for the source, worked out unless the bars and inputs are those of the last.
function answer(kind, src, withLevels) {
  const m = src.record(kind);
  const { bars, versions, intraday } = src;
  const levels = withLevels ? src.levels : null;
  if (m.out !== null && m.list === bars && m.barsVersion === versions.bars && m.newestVersion === versions.newest
    && m.intraday === intraday && m.levels === levels) return m.out;
  m.out = m.engine.update(bars, { version: versions.bars, intraday, levels });
  m.list = bars;
  m.barsVersion = versions.bars;
  m.newestVersion = versions.newest;
  m.intraday = intraday;
  m.levels = levels;
  return m.out;
}

const vwapKind = recordKind('vwap', () => memoOf(createVwapEngine()));
const trendKind = recordKind('trend', () => memoOf(createTrendEngine()));
const levelKind = recordKind('levels', () => memoOf(createLevelEngine()));

// {v: one value per bar (NaN for none), marks: [{k, t, up}]}.
export const vwapSeries = (src) => answer(vwapKind, src, false);

// {fast, slow}: the EMA 9 and EMA 21 of the closes, one value each per bar.
export const trendSeries = (src) => answer(trendKind, src, false);

// {dayStart, range: today's {hod, lod} or {}, status: {broken: Set of codes, marks}}.
export const levelState = (src) => answer(levelKind, src, true);

// A source for readers outside the frame.
function chartSource(chart) {
  return {
    bars: chart.bars,
    versions: { bars: chart.barsVersion, newest: chart.newestVersion },
    intraday: chart.intraday,
    levels: chart.levels ?? {},
    record: (kind) => chart.overlays.record(kind),
  };
}

// Readers outside the frame (legend, side panel, scripts) ask the chart's own engines, so a frame
// and a legend of the same bars cost one update.

// The chart's VWAP series: one value per bar, NaN where there is none.
export const chartVwap = (chart) => vwapSeries(chartSource(chart)).v;

// Today's regular-session range of the chart's bars, {hod, lod} or {}.
export const chartTodayRange = (chart) => levelState(chartSource(chart)).range;

// How much of the expected move the day has used, {pct, up}, or null.
export function chartEmUsed(chart) {
  const src = chartSource(chart);
  return emUsed({ levels: src.levels, range: levelState(src).range, intraday: src.intraday });
}
