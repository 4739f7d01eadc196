// The real application against a fake TWS that goes away and comes back, or hangs: prices return
// on their own, the page hears one "lost" and one "ok" each time, no command waits on a dead
// connection, and the bar cache comes out whole.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { popLabel, withApp, sleep } from './driver.mjs';
import { FakeTws, homeWithBroker } from './fake_tws.mjs';

const symbols = ['AAPL', 'MSFT', 'AMZN', 'NVDA'];
const lostText = 'Lost TWS. Reconnecting…';

// The page's record of what it hears: each symbol's first tick since the last mark at or above
// window.__bid, and every status. The status times are when the page heard them.
const listen = (app) => app.eval(`window.__first = {}; window.__bid = 0; window.__status = []; window.__statusAt = [];
  await pemola.listen('tick', (e) => {
    if (e.payload.price >= window.__bid) window.__first[e.payload.symbol] ??= Date.now();
  });
  await pemola.listen('status', (e) => { window.__status.push(e.payload); window.__statusAt.push(Date.now()); });
  return null;`);

// The one price the fake gives the one-minute bar that starts at t.
const minuteBarPrice = (t) => 100 + (Math.floor(t / 60) % 40) * 0.25;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// What a failure needs to tell its whole story: every status the page heard and when, merged in
// time with what the test did (`steps`: { at, what }), then the broker's feed log.
async function story(app, steps, home) {
  let heard = [];
  let heardAt = [];
  try {
    heard = await app.eval('return window.__status');
    heardAt = await app.eval('return window.__statusAt');
  } catch (error) {
    steps = [...steps, { at: Date.now(), what: `(the page could not be asked: ${error.message})` }];
  }
  const lines = [
    ...heard.map((s, i) => ({ at: heardAt[i], what: `page heard #${i} ${s.state} "${s.text}"` })),
    ...steps,
  ].sort((a, b) => a.at - b.at);
  const t0 = lines[0]?.at ?? 0;
  let log;
  try {
    log = readFileSync(join(home, '.config', 'com.pemola.chart', 'feed.log'), 'utf8');
  } catch (error) {
    log = `(no feed log: ${error.message})`;
  }
  return [...lines.map((l) => `${String(l.at - t0).padStart(7)} ms  ${l.what}`), '--- feed.log', log].join('\n');
}

test('TWS killed and restarted 20 times: prices on four symbols within 10 s each time, one lost and one ok each, answers within 1 s of the drop, a whole bar cache', { timeout: 15 * 60_000 }, async () => {
  let tws = await FakeTws.start();
  const port = tws.port;
  const home = homeWithBroker(port);
  try {
    await withApp({ home }, async (app) => {
      await app.loaded('main');
      await listen(app);
      for (const symbol of symbols)
        assert.equal(await app.eval(`return await pemola.invoke('subscribe', { symbol: '${symbol}', chart: true })`), null);
      await app.until('return window.__first', (f) => symbols.every((s) => f[s]), { timeoutMs: 30000 });

      const steps = [];
      const step = (what) => steps.push({ at: Date.now(), what });
      try {
        const recoveries = [];
        const answers = [];
        for (let restart = 0; restart < 20; restart++) {
          await sleep(500 + Math.random() * 4000);
          // A request TWS never answers (executions) is in flight when TWS dies.
          await app.eval(`window.__fills = null; pemola.invoke('fills', { symbol: 'AAPL' })
            .catch(() => null).then(() => { window.__fills = Date.now(); }); return null;`);
          await sleep(Math.random() * 300);
          await tws.kill();
          const killedAt = Date.now();
          step(`restart ${restart}: TWS killed`);
          // Each TWS trades at a bid of its own, above the last one's ask: ticks of the killed TWS that
          // reach the page late are not taken for prices that came back.
          const bid = 200 + restart;
          await app.eval(`window.__first = {}; window.__bid = ${bid}; return null;`);
          const pendingAnsweredAt = await app.until('return window.__fills', (v) => v !== null, { timeoutMs: 5000 });
          answers.push(pendingAnsweredAt - killedAt);
          // A command sent while TWS is away answers at once too.
          answers.push(await app.eval(`const t0 = Date.now();
            await pemola.invoke('history', { symbol: 'AAPL', tf: '1', ext: true }).catch(() => null);
            return Date.now() - t0;`));

          await sleep(Math.random() * 3000);
          tws = await FakeTws.start(port, { PEMOLA_FAKE_TWS_TRADE_BID: String(bid) });
          const backAt = Date.now();
          step(`restart ${restart}: TWS started again`);
          const first = await app.until('return window.__first', (f) => symbols.every((s) => f[s]), { timeoutMs: 20000 });
          recoveries.push(Math.max(...symbols.map((s) => first[s])) - backAt);
          steps.push({ at: Math.max(...symbols.map((s) => first[s])), what: `restart ${restart}: prices on all four` });
          // Bars fetched between restarts go into the cache.
          await app.eval(`await pemola.invoke('history', { symbol: 'AAPL', tf: '1', ext: true }).catch(() => null);
            return null;`);
        }
        // The connection's state reaches the page on the back end's next check, which can come after
        // the prices of a TWS that was back within a second: wait for the last restart's pair too.
        await app.until('return window.__status',
          (v) => v.filter((s) => s.text === lostText).length >= 20 && v.at(-1).state === 'ok', { timeoutMs: 10000 });

        console.log(`time to the first tick on all four after each restart: median ${median(recoveries)} ms, ` +
          `max ${Math.max(...recoveries)} ms; longest answer after a drop ${Math.max(...answers)} ms`);
        assert.ok(recoveries.every((ms) => ms <= 10000), `recoveries ${recoveries}`);
        assert.ok(answers.every((ms) => ms <= 1000), `answers after the drop ${answers}`);

        // The page's own charts connected at its start; whatever it heard before the first restart
        // was that first connection (its "Connecting…" too, when the listener came before it was
        // done), ending in its "ok", or nothing when the listener came after it.
        const heard = await app.eval('return window.__status');
        const firstLost = heard.findIndex((s) => s.text === lostText);
        const expected = [];
        for (let restart = 0; restart < 20; restart++)
          expected.push({ state: 'connecting', text: lostText }, { state: 'ok', text: `IBKR · TWS ${port}` });
        const before = heard.slice(0, firstLost);
        assert.ok(before.every((s) => s.state === 'ok' || (s.state === 'connecting' && s.text.startsWith('Connecting')))
          && (before.length === 0 || before.at(-1).state === 'ok'), JSON.stringify(heard));
        assert.deepEqual(heard.slice(firstLost), expected);

        const cache = JSON.parse(readFileSync(
          join(home, '.local', 'share', 'com.pemola.chart', 'bars', 'v2_AAPL_1_ext.json'), 'utf8'));
        assert.ok(cache.length > 0, 'no bars were cached');
        for (let i = 0; i < cache.length; i++) {
          assert.equal(cache[i].c, minuteBarPrice(cache[i].t), `bar at ${cache[i].t}`);
          if (i === 0) continue;
          const gap = cache[i].t - cache[i - 1].t;
          assert.ok(gap > 0, `bar at ${cache[i].t} twice or out of order`);
          // The fake serves every minute: a gap under an hour is a missing bar.
          assert.ok(gap === 60 || gap >= 3600, `a gap of ${gap} s before ${cache[i].t}`);
        }
      } catch (error) {
        console.log(await story(app, steps, home));
        throw error;
      }
    });
  } finally {
    tws.proc.stdin.end();
    await tws.kill();
  }
});

test('a TWS that hangs with its socket open is reported lost, and prices return once it answers again', { timeout: 3 * 60_000 }, async () => {
  const tws = await FakeTws.start();
  try {
    await withApp({ home: homeWithBroker(tws.port) }, async (app) => {
      await app.loaded('main');
      await listen(app);
      assert.equal(await app.eval("return await pemola.invoke('subscribe', { symbol: 'AAPL', chart: true })"), null);
      await app.until('return window.__first', (f) => f.AAPL, { timeoutMs: 30000 });
      // Prices flow, so the connection's "ok" has been sent; what the page heard so far was that.
      const statusBefore = (await app.eval('return window.__status')).length;

      // Taken before the command, so the time measured is never shorter than the real one.
      const frozenAt = Date.now();
      await tws.command('freeze');
      // Nothing heard for 12 s counts as lost, and the watchdog looks every 2 s.
      const isLost = (s, i) => i >= statusBefore && s.text === lostText;
      const heard = await app.until('return window.__status', (v) => v.some(isLost), { timeoutMs: 30000 });
      const lostAfter = (await app.eval('return window.__statusAt'))[heard.findIndex(isLost)] - frozenAt;
      assert.ok(lostAfter <= 15000, `"${lostText}" came ${lostAfter} ms after the freeze`);

      await app.eval('window.__first = {}; return null;');
      await tws.command('thaw');
      const thawedAt = Date.now();
      await app.until('return window.__first', (f) => f.AAPL, { timeoutMs: 30000 });
      const pricesAfter = Date.now() - thawedAt;
      console.log(`frozen TWS: "${lostText}" ${lostAfter} ms after the freeze; prices ${pricesAfter} ms after it answered again`);
      // The watchdog looks every 2 s, so its "ok" may follow the first prices.
      const status = await app.until('return window.__status', (v) => v.at(-1).state === 'ok', { timeoutMs: 10000 });
      assert.deepEqual(status.slice(statusBefore),
        [{ state: 'connecting', text: lostText }, { state: 'ok', text: `IBKR · TWS ${tws.port}` }]);
    });
  } finally {
    tws.proc.stdin.end();
    await tws.kill();
  }
});

// A page that starts while TWS is away, after the "Lost" status went out: its chart's history fails,
// and once TWS is back the chart loads again by itself. `open` starts the page and names its window.
async function chartLoadsAgainOnceBack(open) {
  const tws = await FakeTws.start();
  try {
    await withApp({ home: homeWithBroker(tws.port) }, async (app) => {
      await app.loaded('main');
      await listen(app);
      // One-minute bars, the only ones the fake serves.
      await app.eval(`document.querySelector('#tfMenu [data-tf="1"]').click(); return null;`);
      const message = `const msg = document.querySelector('#charts .chartbox.active .msg');
        return msg.hidden ? '' : msg.textContent;`;
      await app.until(message, (m) => m === '', { timeoutMs: 60000 });

      await tws.command('away');
      await app.until('return window.__status', (v) => v.some((s) => s.text === lostText), { timeoutMs: 15000 });
      const label = await open(app);
      // Its history has nobody to ask: the failure shows over the chart.
      await app.until(message, (m) => m === 'not connected to TWS', { label, timeoutMs: 30000 });

      await tws.command('back');
      await app.until('return window.__status', (v) => v.at(-1)?.state === 'ok', { timeoutMs: 30000 });
      await app.until(message, (m) => m === '', { label, timeoutMs: 30000 });
    });
  } finally {
    tws.proc.stdin.end();
    await tws.kill();
  }
}

test('a chart window opened while TWS is away loads its chart again once TWS is back', { timeout: 3 * 60_000 }, () =>
  chartLoadsAgainOnceBack(async (app) => {
    await app.eval(`document.querySelector('#charts .chartbox.active [data-a="pop"]').click(); return null;`);
    const pop = await popLabel(app);
    await app.loaded(pop, 60000);
    return pop;
  }));

test('the main page reloaded while TWS is away loads its charts again once TWS is back', { timeout: 3 * 60_000 }, () =>
  chartLoadsAgainOnceBack(async (app) => {
    const seen = app.notes.length;
    await app.eval('setTimeout(() => location.reload(), 50); return null;');
    await app.note((n) => n.note === 'loaded' && n.label === 'main' && app.notes.indexOf(n) >= seen, 60000);
    await listen(app);
    return 'main';
  }));
