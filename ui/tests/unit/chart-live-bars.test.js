import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  applyTick, classifyFeed, feedCheck, onFeed, onTick, sessionOpen, tickInSession,
} from '../../src/chart/live-bars.js';

// Times are written with their New York offset: -04:00 in daylight time, -05:00 otherwise.
const at = (iso) => Date.parse(iso) / 1000;
const ms = (iso) => Date.parse(iso);

// A chart widget with the fields live bars use, recording what it is asked to do.
function chart(over = {}) {
  return {
    awake: true, sym: 'ES', tf: '1', tfSec: 60, intraday: true, cmp: [], cmpBars: new Map(), bars: [],
    replay: null, show: { eth: true }, loaded: true, loadedAt: 0, right: 0, lastTickAt: new Map(),
    feedDown: new Map(), restartAt: new Map(), feedState: 'live', flash: null,
    schedules: 0, msgs: [], resyncs: 0,
    schedule() { this.schedules++; },
    showMsg(text) { this.msgs.push(text); },
    resync() { this.resyncs++; return Promise.resolve(); },
    ...over,
  };
}

// Injected clocks and back end: `now` is the page clock in ms, timers run when told.
function env(now = 0) {
  const e = {
    nowMs: now, perf: 1000, timers: [], restarts: [],
    now: () => e.nowMs,
    perfNow: () => e.perf,
    restartFeed: (symbol, why) => { e.restarts.push([symbol, why]); return Promise.reject(new Error('not running')); },
    setTimeout: (fn, delay) => { e.timers.push({ fn, due: e.perf + delay }); return e.timers.length; },
    // Moves the high-resolution clock on and runs the timers that fall due, in order.
    advance(by) {
      const end = e.perf + by;
      for (;;) {
        e.timers.sort((a, b) => a.due - b.due);
        const next = e.timers[0];
        if (!next || next.due > end) break;
        e.timers.shift();
        e.perf = next.due;
        next.fn();
      }
      e.perf = end;
    },
  };
  return e;
}

const tick = (symbol, iso, price, size = 1) => ({ symbol, t: ms(iso), price, size, side: 0 });
const ohlcv = (b) => [b.o, b.h, b.l, b.c, b.v];

test('ticks open bars in their New York bucket', async (t) => {
  const cases = [
    {
      name: 'last and first tick of two minutes fall into two bars',
      tf: '1', tfSec: 60,
      ticks: [['2025-07-16T10:00:59.9-04:00', 100, 2], ['2025-07-16T10:01:00.0-04:00', 101, 3]],
      bars: [['2025-07-16T10:00:00-04:00', [100, 100, 100, 100, 2]], ['2025-07-16T10:01:00-04:00', [101, 101, 101, 101, 3]]],
    },
    {
      name: 'a price-only tick moves close, high and low, not the volume',
      tf: '1', tfSec: 60,
      ticks: [['2025-07-16T10:00:05-04:00', 100, 2], ['2025-07-16T10:00:06-04:00', 103, 0], ['2025-07-16T10:00:07-04:00', 98, 0]],
      bars: [['2025-07-16T10:00:00-04:00', [100, 103, 98, 98, 2]]],
    },
    {
      name: 'no bars for buckets without ticks',
      tf: '5', tfSec: 300,
      ticks: [['2025-07-16T10:03:00-04:00', 100], ['2025-07-16T10:17:00-04:00', 102]],
      bars: [['2025-07-16T10:00:00-04:00', [100, 100, 100, 100, 1]], ['2025-07-16T10:15:00-04:00', [102, 102, 102, 102, 1]]],
    },
    {
      name: 'the regular session\'s close opens the 16:00 bar',
      tf: '5', tfSec: 300,
      ticks: [['2025-07-16T15:59:59.9-04:00', 100], ['2025-07-16T16:00:00-04:00', 99]],
      bars: [['2025-07-16T15:55:00-04:00', [100, 100, 100, 100, 1]], ['2025-07-16T16:00:00-04:00', [99, 99, 99, 99, 1]]],
    },
    {
      name: 'the repeated hour in November makes two hour bars',
      tf: '60', tfSec: 3600,
      ticks: [['2025-11-02T01:30:00-04:00', 100], ['2025-11-02T01:30:00-05:00', 101]],
      bars: [['2025-11-02T01:00:00-04:00', [100, 100, 100, 100, 1]], ['2025-11-02T01:00:00-05:00', [101, 101, 101, 101, 1]]],
    },
    {
      name: 'the lost hour in March: 1:59 and 3:00 are neighbours',
      tf: '1', tfSec: 60,
      ticks: [['2025-03-09T01:59:30-05:00', 100], ['2025-03-09T03:00:10-04:00', 101]],
      bars: [['2025-03-09T01:59:00-05:00', [100, 100, 100, 100, 1]], ['2025-03-09T03:00:00-04:00', [101, 101, 101, 101, 1]]],
    },
    {
      name: 'Sunday evening futures go into the week that began the Monday before',
      tf: 'W', tfSec: 604800,
      ticks: [['2025-07-18T12:00:00-04:00', 100], ['2025-07-20T18:05:00-04:00', 101], ['2025-07-21T00:00:00-04:00', 102]],
      bars: [['2025-07-14T00:00:00-04:00', [100, 101, 100, 101, 2]], ['2025-07-21T00:00:00-04:00', [102, 102, 102, 102, 1]]],
    },
    {
      // The broker's regular-hours hour bars begin with 9:30, then 10:00, 11:00, ...
      name: 'an hour bar from 9:30 takes the prices up to 10:00; one from before 9:30 is late',
      tf: '60', tfSec: 3600,
      held: [['2025-07-16T09:30:00-04:00', [100, 101, 99, 100, 5]]],
      ticks: [['2025-07-16T09:29:59-04:00', 90], ['2025-07-16T09:45:00-04:00', 102, 2], ['2025-07-16T10:00:00-04:00', 103]],
      bars: [['2025-07-16T09:30:00-04:00', [100, 102, 99, 102, 7]], ['2025-07-16T10:00:00-04:00', [103, 103, 103, 103, 1]]],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const held = (c.held ?? []).map(([iso, [o, h, l, cl, v]]) => ({ t: at(iso), o, h, l, c: cl, v }));
      const ch = chart({ tf: c.tf, tfSec: c.tfSec, intraday: c.tfSec < 86400, bars: held });
      for (const [iso, price, size] of c.ticks) onTick(ch, tick('ES', iso, price, size ?? 1), env());
      assert.deepEqual(ch.bars.map((b) => [b.t, ohlcv(b)]), c.bars.map(([iso, v]) => [at(iso), v]));
    });
  }
});

test('session filter: which ticks reach the bars', async (t) => {
  const after = '2025-07-16T16:05:00-04:00';
  const cases = [
    { name: 'index after the close, extended hours on', sym: 'SPX', iso: after, eth: true, taken: false },
    { name: 'stock after the close, extended hours on', sym: 'SPY', iso: after, eth: true, taken: true },
    { name: 'stock after the close, extended hours off', sym: 'SPY', iso: after, eth: false, taken: false },
    { name: 'future after the close, extended hours off', sym: 'ES', iso: after, eth: false, taken: true },
    { name: 'index in the session', sym: 'SPX', iso: '2025-07-16T15:59:00-04:00', eth: false, taken: true },
    { name: 'stock on a daily chart at night', sym: 'SPY', iso: '2025-07-16T22:00:00-04:00', eth: false, taken: true, daily: true },
    { name: 'index on a Saturday in session hours', sym: 'SPX', iso: '2025-07-19T10:00:00-04:00', eth: false, taken: false },
    { name: 'stock on a Sunday in session hours, extended hours off', sym: 'SPY', iso: '2025-07-20T11:00:00-04:00', eth: false, taken: false },
    { name: 'stock on a Saturday, extended hours on', sym: 'SPY', iso: '2025-07-19T10:00:00-04:00', eth: true, taken: true },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const ch = chart({ sym: c.sym, show: { eth: c.eth }, ...(c.daily ? { tf: 'D', tfSec: 86400, intraday: false } : {}) });
      ch.feedDown.set(c.sym, 'Lost TWS');
      const e = env(5000);
      onTick(ch, tick(c.sym, c.iso, 10), e);
      assert.equal(ch.bars.length, c.taken ? 1 : 0);
      // A dropped tick still proves the feed alive.
      assert.equal(ch.lastTickAt.get(c.sym), 5000);
      assert.equal(ch.feedDown.has(c.sym), false);
      assert.equal(tickInSession(c.sym, c.eth, !c.daily, at(c.iso)), c.taken);
    });
  }
});

test('ticks before and after the history reply', () => {
  const ch = chart({ loaded: false });
  onTick(ch, tick('ES', '2025-07-16T10:00:00-04:00', 100), env());
  assert.equal(ch.bars.length, 0);
  assert.deepEqual(ch.msgs, []);
  ch.loaded = true;   // an empty history came
  onTick(ch, tick('ES', '2025-07-16T10:00:01-04:00', 100), env());
  assert.equal(ch.bars.length, 1);
  assert.deepEqual(ch.msgs, ['']);
  onTick(ch, tick('ES', '2025-07-16T10:01:01-04:00', 100), env());
  assert.deepEqual(ch.msgs, [''], 'the message is hidden once');
});

test('a new bar keeps a scrolled-back view still and moves the live edge along', async (t) => {
  const cases = [
    { name: 'scrolled back three slots', right: 3, after: 4 },
    { name: 'at the live edge', right: 0, after: 0 },
    { name: 'half a slot back counts as the live edge', right: 0.5, after: 0.5 },
    { name: 'pulled into the future', right: -4, after: -4 },
    { name: 'in replay the view stays', right: 3, after: 3, replay: true },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const ch = chart({ right: c.right });
      ch.bars.push({ t: at('2025-07-16T10:00:00-04:00'), o: 1, h: 1, l: 1, c: 1, v: 1 });
      if (c.replay) ch.replay = { full: ch.bars.slice() };
      onTick(ch, tick('ES', '2025-07-16T10:00:30-04:00', 2), env());
      assert.equal(ch.right, c.right, 'an update of the newest bar never scrolls');
      onTick(ch, tick('ES', '2025-07-16T10:01:30-04:00', 2), env());
      assert.equal(ch.right, c.after);
      if (c.replay) {
        assert.equal(ch.replay.full.length, 2, 'replay ticks go into the full series');
        assert.equal(ch.bars.length, 1);
        assert.equal(ch.flash, null, 'no flash in replay');
      }
    });
  }
});

test('a late tick changes nothing and asks for no frame', () => {
  const ch = chart();
  const e = env();
  onTick(ch, tick('ES', '2025-07-16T10:05:00-04:00', 100), e);
  assert.equal(ch.schedules, 1, 'a tick taken asks for a frame');
  const before = { bars: JSON.stringify(ch.bars), schedules: ch.schedules, flash: ch.flash };
  onTick(ch, tick('ES', '2025-07-16T10:04:59-04:00', 90), e);
  assert.equal(JSON.stringify(ch.bars), before.bars);
  assert.equal(ch.schedules, before.schedules);
  assert.equal(ch.flash, before.flash);
});

test('compare symbols take ticks once their history is there; others are ignored', () => {
  const ch = chart({ cmp: ['NQ', 'YM'] });
  ch.cmpBars.set('NQ', []);
  const e = env(7);
  onTick(ch, tick('NQ', '2025-07-16T10:00:00-04:00', 20000), e);
  onTick(ch, tick('YM', '2025-07-16T10:00:00-04:00', 40000), e);
  onTick(ch, tick('CL', '2025-07-16T10:00:00-04:00', 70), e);
  assert.equal(ch.cmpBars.get('NQ').length, 1);
  assert.equal(ch.cmpBars.has('YM'), false);
  assert.deepEqual([...ch.lastTickAt.keys()], ['NQ']);
  assert.equal(ch.flash, null, 'only the chart\'s own symbol flashes');
  assert.equal(ch.bars.length, 0);
  const asleep = chart({ awake: false });
  onTick(asleep, tick('ES', '2025-07-16T10:00:00-04:00', 1), e);
  assert.equal(asleep.lastTickAt.size, 0);
});

test('the price flash: one timer, one closing frame 230 ms after the last change', () => {
  const ch = chart();
  const e = env();
  onTick(ch, tick('ES', '2025-07-16T10:00:00-04:00', 100), e);
  assert.equal(ch.flash, null, 'the first bar has nothing to differ from');
  for (let k = 1; k <= 20; k++) {
    onTick(ch, tick('ES', '2025-07-16T10:00:01-04:00', 100 + (k % 2 ? 1 : -1)), e);
    e.advance(10);
  }
  assert.equal(e.timers.length, 1, 'one pending timer, not one per tick');
  assert.equal(ch.flash.up, false);
  const schedulesBefore = ch.schedules;
  e.advance(229 - 10);
  assert.equal(ch.schedules, schedulesBefore);
  e.advance(2);
  assert.equal(ch.schedules, schedulesBefore + 1);
  assert.equal(e.timers.length, 0);
  // An unchanged price does not flash again.
  const at0 = ch.flash.at;
  onTick(ch, tick('ES', '2025-07-16T10:00:02-04:00', ch.bars[0].c), e);
  assert.equal(ch.flash.at, at0);
});

test('market hours by instrument', async (t) => {
  const cases = [
    ['Saturday noon, future', 'ES', true, '2025-07-19T12:00:00-04:00', false],
    ['Saturday noon, stock', 'SPY', true, '2025-07-19T12:00:00-04:00', false],
    ['Sunday 17:59, future', 'ES', true, '2025-07-20T17:59:00-04:00', false],
    ['Sunday 18:00, future', 'ES', true, '2025-07-20T18:00:00-04:00', true],
    ['Friday 16:59, future', 'MNQ', false, '2025-07-18T16:59:00-04:00', true],
    ['Friday 17:00, future', 'ES', true, '2025-07-18T17:00:00-04:00', false],
    ['weekday daily break', 'CL', true, '2025-07-16T17:30:00-04:00', false],
    ['weekday 18:00, future', 'GC', true, '2025-07-16T18:00:00-04:00', true],
    ['weekday 3:00, future', 'ES', false, '2025-07-16T03:00:00-04:00', true],
    ['stock pre-market with extended hours', 'SPY', true, '2025-07-16T04:00:00-04:00', true],
    ['stock 3:59 with extended hours', 'SPY', true, '2025-07-16T03:59:00-04:00', false],
    ['stock 19:59 with extended hours', 'SPY', true, '2025-07-16T19:59:00-04:00', true],
    ['stock 20:00 with extended hours', 'SPY', true, '2025-07-16T20:00:00-04:00', false],
    ['stock pre-market without', 'SPY', false, '2025-07-16T09:29:00-04:00', false],
    ['stock at the open without', 'SPY', false, '2025-07-16T09:30:00-04:00', true],
    ['index pre-market whatever the flag', 'SPX', true, '2025-07-16T08:00:00-04:00', false],
    ['index 15:59', 'NDX', true, '2025-07-16T15:59:00-04:00', true],
    ['Dow name after the close', 'INDU', true, '2025-07-16T16:00:00-04:00', false],
    ['Sunday noon, stock', 'QQQ', true, '2025-07-20T12:00:00-04:00', false],
  ];
  for (const [name, sym, ext, iso, open] of cases) {
    await t.test(name, () => assert.equal(sessionOpen(sym, ext, at(iso)), open));
  }
});

test('feed classification, rule by rule', async (t) => {
  const now = 10_000_000;
  const base = { down: false, open: true, lastTickMs: now - 1000, barEndMs: 0, loadedAtMs: 0, nowMs: now, regularNow: true };
  const cases = [
    { name: 'fresh tick', over: {}, state: 'live' },
    { name: 'down wins over everything', over: { down: true, open: false }, state: 'down' },
    { name: 'market closed', over: { open: false }, state: 'closed' },
    { name: 'nothing for over 15 minutes: a holiday', over: { lastTickMs: now - 900_001, barEndMs: now - 900_001 }, state: 'closed' },
    { name: 'exactly 15 minutes is not yet closed', over: { lastTickMs: now - 900_000 }, state: 'quiet', quietMs: 900_000 },
    { name: 'a bar ending recently keeps it open', over: { lastTickMs: 0, barEndMs: now - 60_000, loadedAtMs: now - 60_000 }, state: 'quiet', quietMs: 60_000 },
    { name: '29.9 s in the session', over: { lastTickMs: now - 29_999 }, state: 'live' },
    { name: '30 s in the session', over: { lastTickMs: now - 30_000 }, state: 'quiet', quietMs: 30_000 },
    { name: '60 s outside the session', over: { lastTickMs: now - 60_000, regularNow: false }, state: 'live' },
    { name: '90 s outside the session', over: { lastTickMs: now - 90_000, regularNow: false }, state: 'quiet', quietMs: 90_000 },
    { name: 'a fresh load has the grace', over: { lastTickMs: now - 100_000, loadedAtMs: now - 5000, barEndMs: now }, state: 'live' },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const r = classifyFeed({ ...base, ...c.over });
      assert.equal(r.state, c.state);
      if (c.quietMs !== undefined) assert.equal(r.quietMs, c.quietMs);
    });
  }
});

test('a quiet feed in the session: one restart per 120 s, also across reloads', () => {
  const open = ms('2025-07-16T11:00:00-04:00');
  const e = env(open);
  const ch = chart({ loadedAt: open - 60_000 });
  ch.bars.push({ t: at('2025-07-16T10:59:00-04:00'), o: 1, h: 1, l: 1, c: 1, v: 1 });
  ch.lastTickAt.set('ES', open - 29_000);
  feedCheck(ch, e);
  assert.equal(ch.feedState, 'live');
  e.nowMs = open + 1000;
  feedCheck(ch, e);
  assert.equal(ch.feedState, 'quiet');
  assert.equal(ch.schedules, 1, 'a change of state asks for a frame');
  assert.deepEqual(e.restarts, [['ES', 'no price for 30s with the market open']]);
  e.nowMs = open + 2000;
  feedCheck(ch, e);
  assert.equal(ch.schedules, 1, 'no frame without a change');

  // A reload empties the tick times but not the restart times.
  ch.lastTickAt.clear();
  ch.loadedAt = open + 50_000;
  ch.feedState = 'live';
  e.nowMs = open + 85_000;
  feedCheck(ch, e);
  assert.equal(ch.feedState, 'quiet');
  assert.equal(e.restarts.length, 1);
  e.nowMs = open + 121_000;
  feedCheck(ch, e);
  assert.equal(e.restarts.length, 1, 'exactly 120 s after the last restart is not yet more than 120 s');
  e.nowMs = open + 121_001;
  feedCheck(ch, e);
  assert.deepEqual(e.restarts[1], ['ES', 'no price for 71s with the market open']);
});

test('a weekday holiday reads closed and sends no restart', () => {
  const now = ms('2025-07-04T11:00:00-04:00');
  const e = env(now);
  const ch = chart({ sym: 'SPY', tf: '5', tfSec: 300, loadedAt: now - 5000 });
  ch.bars.push({ t: at('2025-07-03T12:55:00-04:00'), o: 1, h: 1, l: 1, c: 1, v: 1 });
  feedCheck(ch, e);
  assert.equal(ch.feedState, 'closed');
  assert.deepEqual(e.restarts, []);
  // Daily charts have no bar end: closed until a tick comes.
  const daily = chart({ sym: 'SPY', tf: 'D', tfSec: 86400, intraday: false, loadedAt: now - 5000 });
  daily.bars.push({ t: at('2025-07-16T00:00:00-04:00'), o: 1, h: 1, l: 1, c: 1, v: 1 });
  e.nowMs = ms('2025-07-16T11:00:00-04:00');
  feedCheck(daily, e);
  assert.equal(daily.feedState, 'closed');
  daily.lastTickAt.set('SPY', e.nowMs - 1000);
  feedCheck(daily, e);
  assert.equal(daily.feedState, 'live');
});

// Without a tick since the load, the 15-minute rule counts from the end of the newest bar: an
// hour bar that began 40 minutes ago is still running, and its silent feed is restarted.
test('the 15-minute rule counts from the end of the newest bar', async (t) => {
  const cases = [
    { name: 'a 5-minute bar that ended 20 minutes ago', tf: '5', tfSec: 300, bar: '2025-07-16T10:15:00-04:00', state: 'closed', restarts: 0 },
    { name: 'a 5-minute bar that ended 5 minutes ago', tf: '5', tfSec: 300, bar: '2025-07-16T10:30:00-04:00', state: 'quiet', restarts: 1 },
    { name: 'an hour bar that began 40 minutes ago', tf: '60', tfSec: 3600, bar: '2025-07-16T10:00:00-04:00', state: 'quiet', restarts: 1 },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const now = ms('2025-07-16T10:40:00-04:00');
      const e = env(now);
      const ch = chart({ sym: 'SPY', tf: c.tf, tfSec: c.tfSec, loadedAt: now - 60_000 });
      ch.bars.push({ t: at(c.bar), o: 1, h: 1, l: 1, c: 1, v: 1 });
      feedCheck(ch, e);
      assert.equal(ch.feedState, c.state);
      assert.equal(e.restarts.length, c.restarts);
    });
  }
});

test('feed events: down shows, live clears and resyncs; compare symbols keep their own', () => {
  const now = ms('2025-07-16T11:00:00-04:00');
  const e = env(now);
  const ch = chart({ cmp: ['NQ'], loadedAt: now - 1000 });
  ch.cmpBars.set('NQ', []);
  ch.lastTickAt.set('ES', now);
  onFeed(ch, { symbol: 'ES', state: 'down', text: 'Lost TWS' }, e);
  assert.equal(ch.feedState, 'down');
  assert.equal(ch.feedDown.get('ES'), 'Lost TWS');
  onFeed(ch, { symbol: 'ES', state: 'live', text: 'Prices flowing again' }, e);
  assert.equal(ch.feedState, 'live');
  assert.equal(ch.resyncs, 1);

  // The compare symbol's down record leaves the chart's dot and stops its restarts.
  onFeed(ch, { symbol: 'NQ', state: 'down', text: 'x' }, e);
  assert.equal(ch.feedState, 'live');
  e.nowMs = now + 60_000;
  ch.lastTickAt.set('ES', e.nowMs);
  feedCheck(ch, e);
  assert.deepEqual(e.restarts, []);
  // A tick clears it; a later silence gets restarts of its own.
  onTick(ch, tick('NQ', '2025-07-16T11:01:00-04:00', 20000), e);
  e.nowMs = now + 100_000;
  ch.lastTickAt.set('ES', e.nowMs);
  feedCheck(ch, e);
  assert.deepEqual(e.restarts, [['NQ', 'no price for 40s with the market open']]);
  assert.equal(ch.feedState, 'live');

  // Events of other symbols, and while replay runs or asleep, change nothing.
  onFeed(ch, { symbol: 'CL', state: 'down', text: 'x' }, e);
  assert.equal(ch.feedDown.has('CL'), false);
  ch.replay = { full: [] };
  onFeed(ch, { symbol: 'ES', state: 'down', text: 'x' }, e);
  assert.equal(ch.feedState, 'live', 'frozen during replay');
});

// The back end sends "live" with the first price after a stop, just before that price: the feed
// that just came back is not taken for a quiet one and restarted, however long the stop was.
test('a feed back after a long stop reads live at once and is not restarted', async (t) => {
  for (const symbol of ['ES', 'NQ']) {
    await t.test(symbol === 'ES' ? 'the chart\'s symbol' : 'a compare symbol', () => {
      const now = ms('2025-07-16T11:00:00-04:00');
      const e = env(now);
      const ch = chart({ cmp: ['NQ'], loadedAt: now - 1000 });
      ch.cmpBars.set('NQ', []);
      ch.lastTickAt.set('ES', now).set('NQ', now);
      onFeed(ch, { symbol, state: 'down', text: 'Lost TWS' }, e);
      e.nowMs = now + 180_000;
      ch.lastTickAt.set(symbol === 'ES' ? 'NQ' : 'ES', e.nowMs);
      feedCheck(ch, e);
      onFeed(ch, { symbol, state: 'live', text: 'Prices flowing again' }, e);
      assert.equal(ch.feedState, 'live');
      assert.deepEqual(e.restarts, []);
      e.nowMs += 25_000;
      feedCheck(ch, e);
      assert.deepEqual(e.restarts, [], 'the quiet rule counts from the return');
    });
  }
});

test('applyTick answers what happened', () => {
  const list = [];
  assert.equal(applyTick(list, 60, 5, 1), 'open');
  assert.equal(applyTick(list, 60, 6, 1), 'update');
  assert.equal(applyTick(list, 0, 6, 1), 'late');
  assert.deepEqual(list, [{ t: 60, o: 5, h: 6, l: 5, c: 6, v: 2 }]);
});
