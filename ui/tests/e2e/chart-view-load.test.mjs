// The chart widget's load sequence, timers, waking and sleeping in Chromium, seen through the fake
// bridge with the clock pinned; some replies are held back to let newer loads overtake them.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite } from './harness.mjs';
import { addGate, bar, invokes, rendered, settle, widgetProbe } from './page-kit.mjs';

const NOW = '2025-07-16T10:40:00-04:00';
const NOW_S = Date.parse(NOW) / 1000;
// Two-minute bars up to the one now forming.
const BARS = Array.from({ length: 30 }, (_, i) => bar(NOW_S - (29 - i) * 120, 5000 + i));
// A cache a day behind: the Monday's and the Tuesday's morning, up to 10:40.
const OLD_BARS = [2, 1].flatMap((days) => BARS.map((b) => ({ ...b, t: b.t - days * 86400, c: b.c - 1000 * days })));

let suite;
let widgetJs;
before(async () => {
  [suite, widgetJs] = await Promise.all([startSuite(), widgetProbe()]);
});
after(async () => { await suite?.close(); });

async function widgetPage({ replies = {}, hold = [], time = NOW } = {}) {
  const page = await suite.newPage({ bridge: { replies }, time });
  await addGate(page);
  await page.goto(suite.url('probe.html'));
  await page.addScriptTag({ content: widgetJs });
  await page.evaluate((commands) => { for (const c of commands) window.gate.hold.add(c); }, hold);
  return page;
}

// A chart in the page as window.chart, woken; its `changed` calls are counted in window.changed.
async function wakeChart(page, { sym = 'ES', tf = '2', eth = true } = {}) {
  await page.evaluate(({ sym, tf, eth }) => {
    window.changed = 0;
    const cb = { changed: () => { window.changed++; } };
    window.chart = new window.cv.ChartView(sym, tf, [], cb, { eth });
    // The page's style sheet is not loaded here: a box of its own size keeps the canvases, which
    // follow the box, from growing it frame after frame.
    window.chart.box.style.cssText = 'position:relative;width:1000px;height:600px';
    document.body.appendChild(window.chart.box);
    window.chart.wake();
  }, { sym, tf, eth });
  await settle(page);
}

const since = async (page, from) => (await invokes(page)).slice(from);
const count = (calls, command, match = {}) =>
  calls.filter(([c, a]) => c === command && Object.entries(match).every(([k, v]) => a?.[k] === v)).length;
const message = (page) => page.evaluate(() => (window.chart.msgEl.hidden ? null : window.chart.msgEl.textContent));

// One load asks each history timeframe once: the hour bars and the trend row take the answer of
// an earlier identical request.
const loadCalls = (symbol, tf, ext, { hourBars = true } = {}) => {
  const codes = [tf, ...(hourBars ? ['60'] : []), '1', '5', '15', '60'];
  const history = (code) => ['history', { symbol, tf: code, ext }];
  return [
    ['cached', { symbol, tf, ext }],
    history(tf),
    ['subscribe', { symbol, chart: true }],
    ['get_levels', { symbol }],
    ['fills', { symbol }],
    ...codes.filter((code, i) => i > 0 && codes.indexOf(code) === i).map(history),
  ];
};

test('a woken chart loads in order: cached, history, subscribe, levels, fills, hour bars, trend row', async (t) => {
  const cases = [
    { name: 'intraday', sym: 'ES', tf: '2', eth: true, hourBars: true },
    { name: 'hourly: "60" asked once for the bars, the hour bars and the trend row', sym: 'ES', tf: '60', eth: true, hourBars: true },
    { name: 'daily, regular hours', sym: 'SPY', tf: 'D', eth: false, hourBars: false },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await widgetPage({ replies: { history: { value: BARS } }, hold: ['cached'] });
      await wakeChart(page, c);
      assert.equal(await message(page), `Loading ${c.sym}…`);
      await page.evaluate(() => window.gate.release(0, { value: [] }));
      await settle(page);
      assert.deepEqual(await invokes(page), loadCalls(c.sym, c.tf, c.eth, c));
      const state = await page.evaluate(() => {
        const ch = window.chart;
        // Live prices change the chart's own bars in place: the hour bars never share them.
        const shared = ch.hourBars.some((bar) => ch.bars.includes(bar));
        return { bars: ch.bars.length, loaded: ch.loaded, failed: ch.loadFailed, sub: ch.subscribed, timers: ch.timers.length, shared };
      });
      assert.deepEqual(state, { bars: BARS.length, loaded: true, failed: false, sub: c.sym, timers: 6, shared: false });
      assert.equal(await message(page), null);
      // A second wake while awake does nothing.
      const before = (await invokes(page)).length;
      await page.evaluate(() => window.chart.wake());
      assert.equal((await invokes(page)).length, before);
    });
  }
});

test('the cached bars and then the history paint at once, without waiting for an animation frame', async () => {
  const page = await widgetPage({ hold: ['cached', 'history'] });
  await page.evaluate(() => { window.requestAnimationFrame = () => 1; });
  await wakeChart(page);
  const painted = () => page.evaluate(() => window.chart.G && window.chart.bars.length);
  assert.equal(await painted(), null);
  await page.evaluate((bars) => window.gate.release(0, { value: bars }), BARS.slice(0, 10));
  await settle(page);
  assert.equal(await painted(), 10);
  await rendered(page);
  await page.evaluate((bars) => window.gate.release(1, { value: bars }), BARS);
  await settle(page);
  assert.equal(await painted(), BARS.length);
});

// The page's rendering updates as the start-up sees them, run by hand: observations of the document
// wait for window.render(); every other size observation is the browser's own.
function manualRendering() {
  const Real = window.ResizeObserver;
  const waiting = new Set();
  window.ResizeObserver = class {
    constructor(callback) { this.callback = callback; this.real = new Real(callback); }
    observe(target, options) {
      if (target === document.documentElement) waiting.add(this);
      else this.real.observe(target, options);
    }
    unobserve(target) { this.real.unobserve(target); }
    disconnect() { waiting.delete(this); this.real.disconnect(); }
  };
  window.render = () => { for (const o of [...waiting]) o.callback([], o); };
}

test('the first chart asks its history once its cached picture has been rendered; a newer load meanwhile wins', async (t) => {
  const start = async () => {
    const page = await suite.newPage({ bridge: { replies: {} }, time: NOW });
    await addGate(page);
    await page.addInitScript(manualRendering);
    await page.goto(suite.url('probe.html'));
    await page.addScriptTag({ content: widgetJs });
    await page.evaluate(() => { window.gate.hold.add('cached'); window.gate.hold.add('history'); });
    await wakeChart(page);
    await page.evaluate((bars) => window.gate.release(0, { value: bars }), BARS.slice(0, 10));
    await settle(page);
    return page;
  };
  const asked = async (page) => (await invokes(page)).filter(([c]) => c === 'cached' || c === 'history')
    .map(([c, a]) => `${c} ${a.symbol} ${a.tf}`);

  await t.test('the history waits for the rendering update', async () => {
    const page = await start();
    assert.equal(await page.evaluate(() => window.chart.bars.length), 10);
    assert.deepEqual(await asked(page), ['cached ES 2']);
    await page.evaluate(() => window.render());
    await settle(page);
    assert.deepEqual((await asked(page)).slice(0, 2), ['cached ES 2', 'history ES 2']);
    await page.evaluate((bars) => window.gate.release(1, { value: bars }), BARS);
    await settle(page);
    assert.deepEqual(await page.evaluate(() => [window.chart.bars.length, window.chart.loaded]), [BARS.length, true]);
  });

  await t.test('a symbol change before it: the earlier history is never asked and its bars go', async () => {
    const page = await start();
    await page.evaluate(() => { window.chart.setSymbol('NQ'); });
    await settle(page);
    await page.evaluate(() => window.render());
    await settle(page);
    assert.deepEqual(await asked(page), ['cached ES 2', 'cached NQ 2']);
    assert.deepEqual(await page.evaluate(() => [window.chart.bars.length, window.chart.loaded]), [0, false]);
    await page.evaluate(() => window.gate.release(1, { value: [] }));
    await settle(page);
    assert.deepEqual((await asked(page)).slice(0, 3), ['cached ES 2', 'cached NQ 2', 'history NQ 2']);
  });
});

test('the refresh timers fire at their periods', async () => {
  const page = await widgetPage({ replies: { history: { value: BARS } } });
  await wakeChart(page);
  const from = (await invokes(page)).length;
  await page.clock.runFor(300_500);
  const calls = await since(page, from);
  assert.deepEqual({
    fills: count(calls, 'fills'),
    levels: count(calls, 'get_levels'),
    trend1: count(calls, 'history', { tf: '1' }),
    trend5: count(calls, 'history', { tf: '5' }),
    trend15: count(calls, 'history', { tf: '15' }),
    hourBarsAndTrend60: count(calls, 'history', { tf: '60' }),
    resync: count(calls, 'history', { tf: '2' }),
    cached: count(calls, 'cached'),
    subscribe: count(calls, 'subscribe'),
  }, { fills: 10, levels: 5, trend1: 5, trend5: 1, trend15: 1, hourBarsAndTrend60: 1, resync: 2, cached: 0, subscribe: 0 });
  // Every level reply is taken and announced.
  assert.equal(await page.evaluate(() => window.changed), 6);
});

test('while the market is closed the refresh timers go on but the history is not resynced', async () => {
  // A Saturday noon: every session is closed, so the feed check marks the chart closed.
  const page = await widgetPage({ replies: { history: { value: BARS } }, time: '2025-07-19T12:00:00-04:00' });
  await wakeChart(page);
  const from = (await invokes(page)).length;
  await page.clock.runFor(240_500);
  const calls = await since(page, from);
  assert.equal(await page.evaluate(() => window.chart.feedState), 'closed');
  assert.deepEqual({ levels: count(calls, 'get_levels'), resync: count(calls, 'history', { tf: '2' }) }, { levels: 4, resync: 0 });
  assert.deepEqual(page.pageErrors, []);
});

test('the countdown under the last-price tag goes when its bar ends, also when no price comes', async () => {
  // Woken at 10:40:15, so that the refresh timers, whose replies ask for frames, fire a quarter
  // minute after the 10:40 bar ends at 10:42; no tick opens the next bar.
  const page = await widgetPage({ replies: { history: { value: BARS } } });
  await page.clock.runFor(15_000);
  await wakeChart(page);
  // The last-price tag and the countdown box under it, as drawn and as a fresh frame draws them.
  const tag = () => page.evaluate(() => {
    const c = window.chart;
    const r = devicePixelRatio;
    const y = c.y(c.bars.at(-1).c);
    const box = [Math.round((8 + c.G.cw) * r), Math.floor((y - 9) * r), Math.round(70 * r), Math.ceil(32 * r)];
    const shown = c.ctx.getImageData(...box).data.join();
    // A frame that paints everything, not one that may find nothing changed.
    c.frame.forget();
    c.draw();
    return { text: c.countdown(), current: shown === c.ctx.getImageData(...box).data.join() };
  });
  await page.clock.runFor(103_500);
  assert.deepEqual(await tag(), { text: '0:02', current: true });
  await page.clock.runFor(3000);
  assert.deepEqual(await tag(), { text: '', current: true });
  assert.deepEqual(page.pageErrors, []);
});

test('the trend row reads the chart\'s own timeframe from the bars it holds and asks for the others', async () => {
  const page = await widgetPage({ replies: { history: { value: BARS } } });
  await wakeChart(page, { tf: '1' });
  assert.equal(await page.evaluate(() => window.chart.mtf['1']), 'up');
  // The held bars turn down, as live prices would turn them; the history still says up.
  await page.evaluate(() => { window.chart.bars.forEach((b, i) => { b.o = b.h = b.l = b.c = 6000 - 10 * i; }); });
  const from = (await invokes(page)).length;
  // The first trend refresh comes before the first resync brings the history back into them.
  await page.clock.runFor(60_500);
  assert.equal(await page.evaluate(() => window.chart.mtf['1']), 'dn');
  await page.clock.runFor(240_000);
  const calls = await since(page, from);
  // In five minutes, of the one-minute histories only the two resyncs' are asked.
  assert.deepEqual({ own: count(calls, 'history', { tf: '1' }), trend5: count(calls, 'history', { tf: '5' }) },
    { own: 2, trend5: 1 });
});

test('after a failed history the trend row does not read the chart\'s own timeframe from the cached bars', async () => {
  const page = await widgetPage({ replies: { cached: { value: BARS }, history: { error: 'IBKR history for ES: pacing violation' } } });
  await wakeChart(page, { tf: '1' });
  await rendered(page);
  assert.deepEqual(await page.evaluate(() => [window.chart.loadFailed, window.chart.bars.length]), [true, BARS.length]);
  assert.equal(await page.evaluate(() => window.chart.mtf['1'] ?? null), null);
});

test('a symbol change drops the replies of the earlier loads', async () => {
  const page = await widgetPage({ replies: { history: { value: BARS } } });
  await wakeChart(page);
  assert.equal(Object.keys(await page.evaluate(() => window.chart.mtf)).length, 4, 'ES has its trend row');
  await page.evaluate(() => window.gate.hold.add('cached'));
  const from = (await invokes(page)).length;

  await page.evaluate(() => { window.chart.setSymbol('NQ'); });
  await settle(page);
  await page.evaluate(() => { window.chart.setSymbol('SPX'); });
  await settle(page);
  // The chart's own calls: ES at two minutes is the SPX chart's borrowed volume, asked after a
  // frame that found it missing.
  const own = async (n) => (await since(page, n)).filter(([c, a]) => !(c === 'history' && a.symbol === 'ES'));
  // The old subscription goes at once, before any new history is asked.
  assert.deepEqual(await own(from), [
    ['unsubscribe', { symbol: 'ES', chart: true }],
    ['cached', { symbol: 'NQ', tf: '2', ext: true }],
    ['cached', { symbol: 'SPX', tf: '2', ext: true }],
  ]);
  assert.deepEqual(await page.evaluate(() => window.chart.mtf), {}, 'the trend row of ES is gone with it');

  // The NQ cache answers late, with bars: they never show.
  await page.evaluate(() => window.gate.release(0, { value: [{ t: 1, o: 1, h: 1, l: 1, c: 1, v: 1 }] }));
  await settle(page);
  assert.equal(await page.evaluate(() => window.chart.bars.length), 0);
  assert.equal(await message(page), 'Loading SPX…');

  await page.evaluate(() => window.gate.release(1, { value: [] }));
  await settle(page);
  const calls = (await own(from)).slice(3);
  assert.deepEqual(calls, loadCalls('SPX', '2', true).slice(1));
  assert.equal(count(await invokes(page), 'subscribe', { symbol: 'NQ' }), 0);
  assert.equal(count(await invokes(page), 'history', { symbol: 'NQ' }), 0);
  assert.deepEqual(await page.evaluate(() => [window.chart.sym, window.chart.subscribed, window.chart.bars.length]),
    ['SPX', 'SPX', BARS.length]);
  assert.equal(await page.evaluate(() => window.changed), 2 + 2);   // two symbol changes, two level replies
});

test('levels and fills that answer for the symbol before a change are dropped', async () => {
  const page = await widgetPage({ replies: { history: { value: BARS } }, hold: ['get_levels', 'fills'] });
  await wakeChart(page);
  await page.evaluate(() => { window.chart.setSymbol('NQ'); });
  await settle(page);
  // ES's replies come after the change; NQ's are still held.
  const held = await page.evaluate(() => window.gate.pending.map((p) => [p.command, p.args.symbol]));
  assert.deepEqual(held.slice(0, 2), [['get_levels', 'ES'], ['fills', 'ES']]);
  await page.evaluate((t) => {
    window.gate.release(0, { value: { pdh: 5100, pdl: 5000 } });
    window.gate.release(1, { value: [{ t, price: 5050, side: 'BOT', qty: 1 }] });
  }, NOW_S - 60);
  await settle(page);
  assert.deepEqual(await page.evaluate(() => [window.chart.sym, window.chart.levels, window.chart.fills]), ['NQ', {}, []]);
});

test('a timeframe change keeps the chart subscription', async () => {
  const page = await widgetPage({ replies: { history: { value: BARS } } });
  await wakeChart(page);
  const from = (await invokes(page)).length;
  await page.evaluate(() => window.chart.setTf('5'));
  const calls = await since(page, from);
  assert.deepEqual(calls[0], ['cached', { symbol: 'ES', tf: '5', ext: true }]);
  assert.equal(count(calls, 'subscribe') + count(calls, 'unsubscribe'), 0);
  assert.equal(await page.evaluate(() => window.chart.subscribed), 'ES');
});

test('cached bars stay under a history failure; recovery loads again until a load is sound, then resyncs', async () => {
  const cached = BARS.slice(0, 3);
  const page = await widgetPage({
    replies: { cached: { value: cached }, history: { error: 'IBKR history for ES: pacing violation' } },
  });
  await wakeChart(page);
  await rendered(page);
  assert.equal(await message(page), 'IBKR history for ES: pacing violation');
  assert.deepEqual(await page.evaluate(() => [window.chart.bars.length, window.chart.loadFailed, window.chart.subscribed]),
    [3, true, 'ES']);
  // The failed load still runs its timers.
  let from = (await invokes(page)).length;
  await page.clock.runFor(30_000);
  assert.equal(count(await since(page, from), 'fills'), 1);

  from = (await invokes(page)).length;
  await page.evaluate(() => window.chart.recover());
  assert.equal(count(await since(page, from), 'cached'), 1);

  await page.evaluate((bars) => { window.fakeBridge.replies.history = { value: bars }; }, BARS);
  from = (await invokes(page)).length;
  await page.evaluate(() => window.chart.recover());
  await settle(page);
  assert.equal(count(await since(page, from), 'cached'), 1);
  assert.equal(await message(page), null);

  from = (await invokes(page)).length;
  await page.evaluate(() => window.chart.recover());
  assert.deepEqual(await since(page, from), [['history', { symbol: 'ES', tf: '2', ext: true }]]);
});

test('a failed cached skips the history: its text over the chart, which still subscribes and starts its timers', async () => {
  const page = await widgetPage({ replies: { cached: { error: 'bad symbol: ES!' }, history: { value: BARS } } });
  await wakeChart(page);
  assert.equal(await message(page), 'bad symbol: ES!');
  const calls = await invokes(page);
  assert.equal(count(calls, 'history', { tf: '2' }), 0, 'no history of the chart\'s own timeframe');
  assert.equal(count(calls, 'subscribe', { symbol: 'ES', chart: true }), 1);
  assert.deepEqual(await page.evaluate(() => [window.chart.bars.length, window.chart.loaded, window.chart.loadFailed, window.chart.timers.length]),
    [0, true, true, 6]);
});

test('an empty history says why', async (t) => {
  const cases = [
    { tf: '1s', text: 'No ES trades in the last 30 minutes. The chart fills in from live prices.' },
    { tf: '5', text: 'IBKR sent no candles for ES. Check the symbol and your market data subscriptions.' },
  ];
  for (const c of cases) {
    await t.test(c.tf, async () => {
      const page = await widgetPage({ replies: { history: { value: [] } } });
      await wakeChart(page, { tf: c.tf });
      assert.equal(await message(page), c.text);
      assert.deepEqual(await page.evaluate(() => [window.chart.loaded, window.chart.loadFailed]), [true, false]);
    });
  }
});

test('sleep while the history is under way leaves no subscription and no timer behind', async () => {
  const page = await widgetPage({ hold: ['history'] });
  await wakeChart(page);
  const from = (await invokes(page)).length;
  await page.evaluate(() => window.chart.sleep());
  await page.evaluate((bars) => window.gate.release(0, { value: bars }), BARS);
  await settle(page);
  await page.clock.runFor(300_500);
  assert.deepEqual(await since(page, from), []);
  assert.deepEqual(await page.evaluate(() => [window.chart.awake, window.chart.subscribed, window.chart.timers.length,
    window.chart.bars.length]), [false, null, 0, 0]);
});

test('a replay started on the cached bars ends when the history replaces them', async () => {
  const page = await widgetPage({ hold: ['history'], replies: { cached: { value: OLD_BARS } } });
  await wakeChart(page);
  await page.evaluate(() => window.chart.startReplay());
  assert.equal(await page.evaluate(() => !!window.chart.replay), true);
  await page.evaluate((bars) => window.gate.release(0, { value: bars }), BARS);
  await settle(page);
  assert.deepEqual(await page.evaluate(() => {
    const c = window.chart;
    return { replaying: !!c.replay, barHidden: c.replayEl.hidden, count: c.bars.length, newest: c.bars.at(-1).t };
  }), { replaying: false, barHidden: true, count: BARS.length, newest: BARS.at(-1).t });
  // Nothing brings the cached list back.
  await page.evaluate(() => window.chart.stopReplay());
  assert.equal(await page.evaluate(() => window.chart.bars.length), BARS.length);
});

test('a failed subscribe shows its text and is still matched by the unsubscribe of sleep', async () => {
  const page = await widgetPage({ replies: { history: { value: BARS }, subscribe: { error: 'Lost TWS' } } });
  await wakeChart(page);
  assert.equal(await message(page), 'Lost TWS');
  const from = (await invokes(page)).length;
  await page.evaluate(() => window.chart.sleep());
  await page.clock.runFor(300_500);
  assert.deepEqual(await since(page, from), [['unsubscribe', { symbol: 'ES', chart: true }]]);
  // Asleep, a recovery does nothing.
  await page.evaluate(() => window.chart.recover());
  assert.equal((await invokes(page)).length, from + 1);
});

test('a resync merges fresh history under the live bar', async () => {
  const page = await widgetPage({ replies: { history: { value: BARS } } });
  await wakeChart(page);
  const last = BARS.at(-1);
  await page.evaluate((t) => { window.chart.bars.at(-1).c = 9999; window.chart.bars.at(-1).h = 10000; }, last.t);
  const fresh = [bar(last.t - 120, 4000), { t: last.t, o: 5, h: 5050, l: 10, c: 5050, v: 1 }];
  await page.evaluate((f) => { window.fakeBridge.replies.history = { value: f }; }, fresh);
  await page.evaluate(() => window.chart.resync());
  const merged = await page.evaluate(() => window.chart.bars.slice(-3));
  assert.deepEqual(merged, [
    BARS.at(-3),
    bar(last.t - 120, 4000),
    { t: last.t, o: 5, h: 10000, l: 10, c: 9999, v: last.v },
  ]);
});
