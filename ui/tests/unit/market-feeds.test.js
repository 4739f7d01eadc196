// What feeds the market reading, against a recording back end and a manual clock: the live
// start's calls in order, answers and failures, the levels check, the feed watchdog, and the
// made-up mode that asks for nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createMarketInputs } from '../../src/analysis/market-inputs.js';
import {
  LEVELS_EVERY_MS, MADE_UP_STEP_MS, WATCHDOG_EVERY_MS, startLiveInputs, startMadeUpInputs,
} from '../../src/shell/market-feeds.js';

// A Wednesday in daylight time.
const DAY = '2025-07-16';
const msAt = (hms) => Date.parse(`${DAY}T${hms}-04:00`);
const secAt = (hms) => msAt(hms) / 1000;
const bar = (hm, h, l, c) => ({ t: secAt(`${hm}:00`), o: c, h, l, c, v: 0 });
const flush = () => new Promise((resolve) => setImmediate(resolve));

// replies: command -> value, an Error (the call fails), or a function of the call's arguments.
function fakeEnv(startMs, replies = {}) {
  let now = startMs;
  const calls = [];
  const timers = [];
  const tickListeners = [];
  const feedListeners = [];
  const resubscribers = [];
  const call = (command) => (...args) => {
    calls.push([command, ...args]);
    let r = replies[command];
    if (typeof r === 'function') r = r(...args);
    return r instanceof Error ? Promise.reject(r) : Promise.resolve(r ?? null);
  };
  return {
    api: { subscribe: call('subscribe'), levels: call('levels'), history: call('history'), restartFeed: call('restartFeed') },
    calls,
    timers,
    replies,
    nowMs: () => now,
    every: (fn, ms) => timers.push({ fn, ms, next: now + ms }),
    addTickListener: (fn) => tickListeners.push(fn),
    addFeedListener: (fn) => feedListeners.push(fn),
    resubscribe: (fn) => resubscribers.push(fn),
    // A settings save, which drops every subscription in the back end.
    settingsSaved: () => resubscribers.forEach((fn) => fn()),
    tick: (ev) => tickListeners.forEach((fn) => fn(ev)),
    feed: (ev) => feedListeners.forEach((fn) => fn(ev)),
    listenerCount: () => tickListeners.length + feedListeners.length,
    // Moves the clock on, running each timer at each of its times on the way.
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        const due = timers.filter((t) => t.next <= end).sort((a, b) => a.next - b.next)[0];
        if (!due) break;
        now = due.next;
        due.next += due.ms;
        due.fn();
        await flush();
      }
      now = end;
    },
  };
}

async function startLive(hms, replies) {
  const env = fakeEnv(msAt(hms), replies);
  const inputs = createMarketInputs(env.nowMs());
  const loaded = [];
  startLiveInputs(inputs, () => loaded.push(inputs.tickExtremes.filter(Boolean).length), env);
  await flush();
  return { env, inputs, loaded };
}

test('live start: the four subscriptions, the SPX levels and the three histories, in order', async () => {
  const { env } = await startLive('10:40:00');
  assert.deepEqual(env.calls, [
    ['subscribe', 'TICK-NYSE', false], ['subscribe', 'AD-NYSE', false], ['subscribe', 'VOLD-NYSE', false],
    ['subscribe', 'SPX', false], ['levels', 'SPX'], ['history', 'SPX', '1', false],
    ['history', 'TICK-NYSE', '1', false], ['history', 'AD-NYSE', '1', false],
  ]);
  assert.deepEqual(env.timers.map((t) => t.ms), [LEVELS_EVERY_MS, WATCHDOG_EVERY_MS]);
});

test('a settings save subscribes the internals and SPX again', async () => {
  const { env } = await startLive('10:40:00');
  env.calls.length = 0;
  env.settingsSaved();
  await flush();
  assert.deepEqual(env.calls, [
    ['subscribe', 'TICK-NYSE', false], ['subscribe', 'AD-NYSE', false], ['subscribe', 'VOLD-NYSE', false],
    ['subscribe', 'SPX', false],
  ]);
});

test('live answers and events reach the reading', async (t) => {
  const { env, inputs, loaded } = await startLive('10:40:00', {
    history: (symbol) => ({
      SPX: [bar('10:38', 7510, 7500, 7505), bar('10:39', 7512, 7504, 7508)],
      'TICK-NYSE': [bar('10:38', 620, -240, 100), bar('10:39', 300, -900, -450)],
      'AD-NYSE': [bar('10:38', 900, 800, 850)],
    })[symbol],
    levels: { open: 7490, em: 41.5, pdh: 7520 },
  });
  await t.test('history fills the minute records; the histogram is told once TICK is in', () => {
    assert.deepEqual(inputs.spxMinutes[69], { h: 7512, l: 7504, c: 7508 });
    assert.equal(inputs.spx, 7508);
    assert.deepEqual(inputs.tickExtremes[69], { h: 300, l: -900 });
    assert.equal(inputs.tick, -450);
    assert.equal(inputs.addAt[68], 850);
    assert.deepEqual(loaded, [2]);
    assert.deepEqual([inputs.open, inputs.em], [7490, 41.5]);
  });
  await t.test('ticks of the four symbols go in with their times in seconds; others are left out', () => {
    env.tick({ symbol: 'TICK-NYSE', t: msAt('10:40:01'), price: -1200, size: 0, side: 0 });
    env.tick({ symbol: 'VOLD-NYSE', t: msAt('10:40:01'), price: 2.5e8, size: 0, side: 0 });
    env.tick({ symbol: 'ES', t: msAt('10:40:01'), price: 7530, size: 3, side: 1 });
    assert.deepEqual(inputs.tickExtremes[70], { h: -1200, l: -1200 });
    assert.equal(inputs.burstSign, -1);
    assert.equal(inputs.vold, 2.5e8);
    assert.equal(inputs.spx, 7508);
  });
});

test('live failures', async (t) => {
  const cases = [
    { name: 'a refused internal sets the error text',
      replies: { subscribe: (symbol) => (symbol === 'AD-NYSE' ? new Error('No security definition') : null) },
      error: 'IBKR: No security definition' },
    { name: 'a refused SPX, failed histories and failed levels are waited out quietly',
      replies: { subscribe: (symbol) => (symbol === 'SPX' ? new Error('no') : null), history: new Error('IBKR history: timed out'),
        levels: new Error('not connected') },
      error: '' },
    { name: 'answers that are no list or record are left out', replies: { history: { bars: [] }, levels: 'soon' }, error: '' },
    { name: 'a feed that went down for an internal sets the error text',
      events: [{ symbol: 'VOLD-NYSE', state: 'down', text: 'Lost TWS' }], error: 'IBKR: Lost TWS' },
    { name: 'SPX going down or an internal coming back live sets nothing',
      events: [{ symbol: 'SPX', state: 'down', text: 'Lost TWS' }, { symbol: 'TICK-NYSE', state: 'live', text: 'Prices flowing again' }],
      error: '' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { env, inputs } = await startLive('10:40:00', c.replies);
      for (const ev of c.events ?? []) env.feed(ev);
      assert.equal(inputs.error, c.error);
      assert.deepEqual([inputs.spx, inputs.open, inputs.tick], [null, null, null]);
    });
  }
});

test('the SPX levels are asked again every 120 s only while the open, the move or today\'s SPX is missing', async () => {
  const { env, inputs } = await startLive('10:40:00', { levels: { open: 7490, em: null } });
  const asked = () => env.calls.filter(([c]) => c === 'levels').length;
  assert.equal(asked(), 1);
  await env.advance(LEVELS_EVERY_MS);
  assert.equal(asked(), 2, 'the expected move is still missing');
  env.replies.levels = { open: 7490, em: 41.5 };
  await env.advance(LEVELS_EVERY_MS);
  assert.equal(asked(), 3, 'no SPX price of today yet');
  env.tick({ symbol: 'SPX', t: env.nowMs(), price: 7500 });
  await env.advance(3 * LEVELS_EVERY_MS);
  assert.equal(asked(), 3);
  assert.deepEqual([inputs.open, inputs.em], [7490, 41.5]);
});

test('the watchdog restarts an internal silent for a minute, at most every 120 s, and subscribes one that is not running', async () => {
  const { env } = await startLive('10:40:00', {
    restartFeed: (symbol) => (symbol === 'AD-NYSE' ? new Error('AD-NYSE isn\'t running') : null),
  });
  const since = env.calls.length;
  const later = () => env.calls.slice(since).filter(([c]) => c !== 'levels');
  // TICK keeps arriving; ADD and VOLD fall silent from the start.
  const tickEvery10s = async (ms) => {
    for (let i = 0; i < ms / WATCHDOG_EVERY_MS; i++) {
      env.tick({ symbol: 'TICK-NYSE', t: env.nowMs(), price: 150 });
      await env.advance(WATCHDOG_EVERY_MS);
    }
  };
  await tickEvery10s(50000);
  assert.deepEqual(later(), [], 'nothing before a minute of silence');
  await tickEvery10s(10000);
  const reason = 'market reading got nothing for a minute';
  assert.deepEqual(later(), [
    ['restartFeed', 'AD-NYSE', reason], ['restartFeed', 'VOLD-NYSE', reason], ['subscribe', 'AD-NYSE', false],
  ]);
  await tickEvery10s(110000);
  assert.equal(later().length, 3, 'no second restart within 120 s');
  await tickEvery10s(10000);
  assert.deepEqual(later().slice(3).map(([c, s]) => `${c} ${s}`), ['restartFeed AD-NYSE', 'restartFeed VOLD-NYSE', 'subscribe AD-NYSE']);
});

test('the watchdog leaves silent internals alone while the market is closed', async () => {
  const { env } = await startLive('16:00:00');
  const since = env.calls.length;
  await env.advance(10 * 60000);
  assert.deepEqual(env.calls.slice(since).filter(([c]) => c !== 'levels'), []);
});

test('made-up mode asks the back end for nothing and steps every second', async () => {
  const env = fakeEnv(msAt('11:20:00'));
  const inputs = createMarketInputs(env.nowMs());
  const spxAsked = [];
  startMadeUpInputs(inputs, (t) => { spxAsked.push(t); return 7700; }, env);
  assert.equal(inputs.add, 1240);
  assert.equal(inputs.vold, -318e6);
  assert.equal(inputs.tickExtremes.filter(Boolean).length, 110);
  assert.deepEqual(env.timers.map((t) => t.ms), [MADE_UP_STEP_MS]);
  const before = { tick: inputs.tick, add: inputs.add, vold: inputs.vold };
  const asked = spxAsked.length;
  await env.advance(MADE_UP_STEP_MS);
  assert.notDeepEqual({ tick: inputs.tick, add: inputs.add, vold: inputs.vold }, before);
  assert.deepEqual(spxAsked.slice(asked), [secAt('11:20:01')]);
  assert.deepEqual(env.calls, []);
  assert.equal(env.listenerCount(), 0);
});
