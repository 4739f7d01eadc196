// The chart widget's data: the load sequence, the refresh timers and the history resync. Each
// function works on one widget (chart-view.js calls them from its members).
//
// Every reply handler carries the number of the load that asked. A newer load and `sleep` both move
// `loadSeq` on, so a slow reply for an earlier symbol or timeframe, or one that arrives after the
// chart went to sleep, is dropped: it neither paints nor subscribes nor starts timers.

import { seriesTrend } from '../analysis/ema-trend.js';
import { partitionPoint } from '../analysis/partition-point.js';
import { errorText } from '../core/bridge.js';
import { afterFirstPaint, firstPaint, firstPaintDone, leadDone, leads, rendered } from '../core/start-order.js';
import { syncBig } from './chart-big-sub.js';
import { chartEnv } from './chart-env.js';

const SECOND_MS = 1000;
const MINUTE_MS = 60 * SECOND_MS;

// Timers of a load: period, what it refreshes.
const FEED_CHECK_MS = SECOND_MS;
const FILLS_MS = 30 * SECOND_MS;
const LEVELS_MS = MINUTE_MS;
const TREND_FAST_MS = MINUTE_MS;
const TREND_SLOW_MS = 5 * MINUTE_MS;  // with the hour bars
const RESYNC_MS = 120 * SECOND_MS;

const TREND_FAST = ['1'];
const TREND_SLOW = ['5', '15', '60'];

// How far a merge of fresh history reached into the held bars: nowhere, the newest bar alone (it
// changed, or bars came after it unchanged, as ticks do), or the bars before it.
export const MERGED_NONE = 0;
export const MERGED_NEWEST = 1;
export const MERGED_OLDER = 2;

const sameBar = (a, b) => a.t === b.t && a.o === b.o && a.h === b.h && a.l === b.l && a.c === b.c && a.v === b.v;

// Fresh history merged into the held bars, in place: the held bars older than the fresh ones, all
// of the fresh ones, then the held bars newer than them (live bars the history does not have yet).
// Where both have the fresh list's last bar, the live close wins and the range and volume widen.
// A held bar that the history brings again unchanged stays the same object, and a changed one is
// replaced by the fresh bar, so that a refresh bringing nothing new leaves the list, its bars and
// the chart's caches over them as they were. Answers how far the change reached (MERGED_*).
export function mergeBars(held, fresh) {
  const n = fresh.length;
  if (!n) return MERGED_NONE;
  const heldCount = held.length;
  const first = fresh[0].t;
  const last = fresh[n - 1];
  const from = partitionPoint(held, (bar) => bar.t < first);
  const to = partitionPoint(held, (bar) => bar.t <= last.t);
  const live = to > from && held[to - 1].t === last.t ? held[to - 1] : null;
  const top = live
    ? { t: last.t, o: last.o, h: Math.max(last.h, live.h), l: Math.min(last.l, live.l), c: live.c, v: Math.max(last.v, live.v) }
    : last;
  let newest = false;
  let older = false;
  // Where the held bars have the fresh bars' times, each bar is compared.
  let i = from;
  let k = 0;
  for (; k < n && i < to && held[i].t === fresh[k].t; k++, i++) {
    const bar = k === n - 1 ? top : fresh[k];
    if (sameBar(held[i], bar)) continue;
    held[i] = bar;
    if (i === heldCount - 1) newest = true;
    else older = true;
  }
  // From the first difference in times on, the rest of the span is laid down anew.
  let grew = false;
  if (k < n || i < to) {
    const after = held.slice(to);
    held.length = i;
    for (; k < n - 1; k++) held.push(fresh[k]);
    if (k === n - 1) held.push(top);
    for (const bar of after) held.push(bar);
    if (i < heldCount) older = true;
    else grew = true;
  }
  if (older || (newest && grew)) return MERGED_OLDER;
  return newest || grew ? MERGED_NEWEST : MERGED_NONE;
}

// A load that a newer load of the same chart replaced leaves the start-up to that one; one ended
// by the chart's sleep lets the rest of the start-up go.
function staleEnd(chart) {
  if (!chart.awake) leadDone(chart);
}

const noop = () => {};

export function clearTimers(chart) {
  for (const id of chart.timers) chartEnv.clearInterval(id);
  chart.timers = [];
}

function every(chart, ms, fn) {
  chart.timers.push(chartEnv.setInterval(fn, ms));
}

// Each refresher ignores its own failures: the next timer tick tries again.

function refreshLevels(chart, seq, sym) {
  chartEnv.api.levels(sym).then((lv) => {
    if (seq !== chart.loadSeq) return;
    const levels = lv && typeof lv === 'object' ? lv : {};
    // During replay the live levels wait for its end.
    if (chart.replay) chart.replay.live = levels;
    else chart.levels = levels;
    chart.cb.changed?.(chart);
    chart.schedule();
  }, noop);
}

function refreshFills(chart, seq, sym) {
  chartEnv.api.fills(sym).then((list) => {
    if (seq !== chart.loadSeq) return;
    chart.fills = Array.isArray(list) ? list : [];
    chart.schedule();
  }, noop);
}

// A history request of the chart's symbol; each call asks afresh.
const askHistory = (sym, ext) => (tf) => chartEnv.api.history(sym, tf, ext);

// The same, but each timeframe is asked once: the steps of one load overlap (the chart's own
// timeframe, the hour bars and the trend row; an hour chart would ask "60" three times).
function askHistoryOnce(sym, ext) {
  const asked = new Map();
  return (tf) => {
    if (!asked.has(tf)) asked.set(tf, chartEnv.api.history(sym, tf, ext));
    return asked.get(tf);
  };
}

function refreshHourBars(chart, seq, history) {
  if (!chart.intraday) return;
  history('60').then((list) => {
    if (seq !== chart.loadSeq) return;
    // Live prices change the chart's own bars in place; an hour chart's came from the same answer.
    const own = chart.tf === '60' && Array.isArray(list) ? list.map((bar) => ({ ...bar })) : list;
    chart.hourBars = Array.isArray(own) ? own : [];
    chart.schedule();
  }, noop);
}

// The chart's own timeframe is read from the bars it holds, which ticks and the resync keep up to
// date: asking the back end for its whole history again would only bring a copy of them. A load
// without bars of its own asks all the same.
function refreshTrend(chart, seq, history, codes) {
  for (const code of codes) {
    const held = chart.replay ? chart.replay.full : chart.bars;
    if (code === chart.tf && chart.loaded && !chart.loadFailed && held.length) {
      chart.mtf[code] = seriesTrend(held);
      chart.schedule();
      continue;
    }
    history(code).then((list) => {
      if (seq !== chart.loadSeq) return;
      if (Array.isArray(list)) chart.mtf[code] = seriesTrend(list);
      chart.schedule();
    }, noop);
  }
}

// The load sequence: cached bars, history, the chart subscription, then the refreshers and timers.
export async function loadChart(chart) {
  const seq = ++chart.loadSeq;
  const stale = () => seq !== chart.loadSeq;
  const { sym, tf } = chart;
  const ext = !!chart.show.eth;
  const api = chartEnv.api;

  clearTimers(chart);
  if (chart.subscribed && chart.subscribed !== sym) {
    api.unsubscribe(chart.subscribed, true).catch(noop);
    chart.subscribed = null;
  }

  chart.bars = [];
  chart.levels = {};
  chart.fills = [];
  chart.hourBars = [];
  // The trend row's words belong to the symbol, timeframe and hours they were asked for: the row
  // stays hidden until this load's first answer.
  chart.mtf = {};
  chart.cmpBars.clear();
  chart.loaded = false;
  chart.barsAsked = false;
  chart.loadFailed = false;
  chart.lastTickAt.clear();
  chart.feedDown.clear();
  chart.loadedAt = chartEnv.now();
  chart.feedState = 'live';
  chart.showMsg(`Loading ${sym}…`);
  // The load paints at once at its three steps, so the cached picture shows without waiting for a
  // frame.
  chart.draw();

  // Before the page's first chart has painted, only that chart asks; the rest wait for it.
  if (!leads(chart) && !firstPaintDone()) {
    await firstPaint();
    if (stale()) return;
  }
  const history = askHistoryOnce(sym, ext);
  let failure = null;
  try {
    const cached = await api.cached(sym, tf, ext);
    if (stale()) return staleEnd(chart);
    if (Array.isArray(cached) && cached.length) {
      chart.bars = cached;
      chart.showMsg('');
      chart.draw();
      // At start-up the first chart's history is asked once its cached picture is on its way to
      // the screen: an answer parsed and drawn before the page's rendering update holds that
      // picture back. It is asked before the rest of the start-up, which waits for the same update.
      if (leads(chart)) {
        const shown = rendered();
        leadDone(chart);
        await shown;
        if (stale()) return staleEnd(chart);
      }
    }
    try {
      chart.barsAsked = true;
      const fresh = await history(tf);
      if (stale()) return staleEnd(chart);
      // A replay started on the cached bars would go on over a list the chart no longer holds, and
      // leaving it would bring those bars back in place of the history.
      chart.stopReplay(false);
      chart.bars = Array.isArray(fresh) ? fresh : [];
      if (chart.bars.length) chart.showMsg('');
      else if (tf === '1s') chart.showMsg(`No ${sym} trades in the last 30 minutes. The chart fills in from live prices.`);
      else chart.showMsg(`IBKR sent no candles for ${sym}. Check the symbol and your market data subscriptions.`);
    } catch (e) {
      failure = e;
    }
  } catch (e) {
    failure = e;
  }
  if (stale()) return staleEnd(chart);
  if (failure) {
    chart.loadFailed = true;
    chart.showMsg(errorText(failure));
  }

  chart.loaded = true;
  chart.draw();
  leadDone(chart);
  if (!chart.subscribed) {
    chart.subscribed = sym;
    api.subscribe(sym, true).catch((e) => {
      if (!stale()) chart.showMsg(errorText(e));
    });
  }

  syncBig(chart);
  chart.loadCmp(seq);
  refreshLevels(chart, seq, sym);
  refreshFills(chart, seq, sym);
  // The heaviest histories of a load; the first chart's wait until it is on screen.
  afterFirstPaint(() => {
    if (stale()) return;
    refreshHourBars(chart, seq, history);
    refreshTrend(chart, seq, history, [...TREND_FAST, ...TREND_SLOW]);
  });
  const ask = askHistory(sym, ext);

  // The countdown ticks each second; the second after its bar ends takes it away, since the next
  // bar waits for a price that may be slow to come.
  let counting = false;
  every(chart, FEED_CHECK_MS, () => {
    chart.feedCheck();
    const counted = counting;
    counting = !!chart.countdown();
    if (counting || counted) chart.schedule();
  });
  every(chart, FILLS_MS, () => refreshFills(chart, seq, sym));
  every(chart, LEVELS_MS, () => refreshLevels(chart, seq, sym));
  every(chart, TREND_FAST_MS, () => refreshTrend(chart, seq, ask, TREND_FAST));
  // The hour bars and the slower trend timeframes share one timer, so that the hour history both
  // read is asked once.
  every(chart, TREND_SLOW_MS, () => {
    const once = askHistoryOnce(sym, ext);
    refreshHourBars(chart, seq, once);
    refreshTrend(chart, seq, once, TREND_SLOW);
  });
  every(chart, RESYNC_MS, () => {
    if (chart.feedState !== 'closed') resyncChart(chart).catch(noop);
  });
}

// Fresh history of the chart's symbol and its compare symbols, merged into the bars held.
export async function resyncChart(chart) {
  if (!chart.awake || !chart.loaded || chart.replay) return;
  const seq = chart.loadSeq;
  const { sym, tf } = chart;
  const ext = !!chart.show.eth;
  const one = async (s) => {
    let fresh;
    try {
      fresh = await chartEnv.api.history(s, tf, ext);
    } catch {
      return;
    }
    if (seq !== chart.loadSeq || !Array.isArray(fresh)) return;
    if (s === sym) {
      if (chart.replay) return;
      const reach = mergeBars(chart.bars, fresh);
      if (reach === MERGED_NONE) return;
      if (reach === MERGED_OLDER) chart.barsVersion++;
      chart.newestVersion++;
    } else {
      const held = chart.cmpBars.get(s);
      if (!held) return;
      const reach = mergeBars(held, fresh);
      if (reach === MERGED_NONE) return;
      // The compare series take a list they saw before as grown or changed in its newest bar only.
      if (reach === MERGED_OLDER) chart.cmpBars.set(s, held.slice());
    }
    chart.schedule();
  };
  await Promise.all([sym, ...chart.cmp].map(one));
}
