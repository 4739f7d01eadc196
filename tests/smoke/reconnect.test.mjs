// The real application against a fake TWS that goes away and comes back, or hangs: prices return
// on their own, the page hears one "lost" and one "ok" each time, no command waits on a dead
// connection, and the bar cache comes out whole.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { withApp, sleep } from './driver.mjs';

const binary = resolve(process.env.PEMOLA_BINARY || 'build/pemola-chart');
const tradesBinary = join(dirname(binary), 'pemola-fake-tws-trades');
const symbols = ['AAPL', 'MSFT', 'AMZN', 'NVDA'];
const lostText = 'Lost TWS. Reconnecting…';

function homeWithBroker(port) {
  const home = mkdtempSync(join(tmpdir(), 'pemola-home-'));
  mkdirSync(join(home, '.config', 'com.pemola.chart'), { recursive: true });
  writeFileSync(join(home, '.config', 'com.pemola.chart', 'settings.json'),
    JSON.stringify({ source: 'ibkr', host: '127.0.0.1', port, client_id: 21 }));
  return home;
}

// The fake TWS that trades, as a process: started on a port (a free one for 0), commanded through
// its standard input, killed as TWS is on its nightly restart.
class FakeTws {
  static async start(port = 0) {
    const tws = new FakeTws();
    tws.proc = spawn(tradesBinary, port ? [String(port)] : [], { stdio: ['pipe', 'pipe', 'inherit'] });
    tws.lines = [];
    tws.exited = new Promise((res) => tws.proc.on('exit', res));
    let out = '';
    tws.proc.stdout.on('data', (d) => {
      out += d;
      for (let i; (i = out.indexOf('\n')) >= 0; out = out.slice(i + 1)) tws.lines.push(out.slice(0, i));
    });
    tws.port = Number(await tws.line(() => true));
    return tws;
  }

  async line(match) {
    for (;;) {
      const found = this.lines.findIndex(match);
      if (found >= 0) return this.lines.splice(found, 1)[0];
      if (this.proc.exitCode !== null || this.proc.signalCode !== null) throw new Error('the fake TWS ended');
      await sleep(10);
    }
  }

  async command(name) {
    this.proc.stdin.write(`${name}\n`);
    await this.line((l) => l === `ok ${name}`);
  }

  async kill() {
    this.proc.kill('SIGKILL');
    await this.exited;
  }
}

// The page's record of what it hears: each symbol's first tick since the last mark, and every status.
const listen = (app) => app.eval(`window.__first = {}; window.__status = [];
  await pemola.listen('tick', (e) => { window.__first[e.payload.symbol] ??= Date.now(); });
  await pemola.listen('status', (e) => window.__status.push(e.payload)); return null;`);

// The one price the fake gives the one-minute bar that starts at t.
const minuteBarPrice = (t) => 100 + (Math.floor(t / 60) % 40) * 0.25;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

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
        await app.eval('window.__first = {}; return null;');
        const pendingAnsweredAt = await app.until('return window.__fills', (v) => v !== null, { timeoutMs: 5000 });
        answers.push(pendingAnsweredAt - killedAt);
        // A command sent while TWS is away answers at once too.
        answers.push(await app.eval(`const t0 = Date.now();
          await pemola.invoke('history', { symbol: 'AAPL', tf: '1', ext: true }).catch(() => null);
          return Date.now() - t0;`));

        await sleep(Math.random() * 3000);
        tws = await FakeTws.start(port);
        const backAt = Date.now();
        const first = await app.until('return window.__first', (f) => symbols.every((s) => f[s]), { timeoutMs: 20000 });
        recoveries.push(Math.max(...symbols.map((s) => first[s])) - backAt);
        // Bars fetched between restarts go into the cache.
        await app.eval(`await pemola.invoke('history', { symbol: 'AAPL', tf: '1', ext: true }).catch(() => null);
          return null;`);
      }
      await app.until('return window.__status', (v) => v.at(-1).state === 'ok', { timeoutMs: 10000 });

      console.log(`time to the first tick on all four after each restart: median ${median(recoveries)} ms, ` +
        `max ${Math.max(...recoveries)} ms; longest answer after a drop ${Math.max(...answers)} ms`);
      assert.ok(recoveries.every((ms) => ms <= 10000), `recoveries ${recoveries}`);
      assert.ok(answers.every((ms) => ms <= 1000), `answers after the drop ${answers}`);

      // The page's own charts connected at its start; whatever it heard before the first restart
      // was that connection's "ok".
      const heard = await app.eval('return window.__status');
      const firstLost = heard.findIndex((s) => s.text === lostText);
      assert.ok(heard.slice(0, firstLost).every((s) => s.state === 'ok'), JSON.stringify(heard));
      const status = heard.slice(firstLost);
      const expected = [];
      for (let restart = 0; restart < 20; restart++)
        expected.push({ state: 'connecting', text: lostText }, { state: 'ok', text: `IBKR · TWS ${port}` });
      assert.deepEqual(status, expected);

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

      await tws.command('freeze');
      const frozenAt = Date.now();
      // A question every 10 s, 15 s for its answer, a look at the connection every 2 s.
      await app.until('return window.__status', (v) => v.slice(statusBefore).some((s) => s.text === lostText),
        { timeoutMs: 30000 });
      const lostAfter = Date.now() - frozenAt;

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
