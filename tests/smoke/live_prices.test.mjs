import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { withApp } from './driver.mjs';

const binary = resolve(process.env.PEMOLA_BINARY || 'build/pemola-chart');

function homeWithSettings(settings) {
  const home = mkdtempSync(join(tmpdir(), 'pemola-home-'));
  mkdirSync(join(home, '.config', 'com.pemola.chart'), { recursive: true });
  writeFileSync(join(home, '.config', 'com.pemola.chart', 'settings.json'), JSON.stringify(settings));
  return home;
}

// Collects every `tick` payload the page receives, as the page sees it: key order included.
const listen = (app) => app.eval(`window.__ticks = [];
  await pemola.listen('tick', (e) => window.__ticks.push(JSON.stringify(e.payload))); return null;`);
const ticksOf = (app, symbol) =>
  app.eval(`return window.__ticks.filter((t) => JSON.parse(t).symbol === ${JSON.stringify(symbol)})`)
    .then((texts) => texts.map((t) => JSON.parse(t)));
async function waitForTicks(app, symbol, enough) {
  for (let i = 0; i < 400; i++) {
    const ticks = await ticksOf(app, symbol);
    if (enough(ticks)) return ticks;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`not enough ${symbol} ticks`);
}

test('simulated source: a subscription brings a made-up tick every 250 ms, side 0, to the page', () =>
  withApp({ home: homeWithSettings({ source: 'sim', host: '127.0.0.1', port: 7496, client_id: 21 }) }, async (app) => {
    await app.loaded('main');
    await listen(app);
    assert.equal(await app.eval("return await pemola.invoke('subscribe', { symbol: ' /es ' })"), null);

    const ticks = await waitForTicks(app, 'ES', (v) => v.length >= 10);
    for (const t of ticks) {
      assert.deepEqual(Object.keys(t), ['symbol', 't', 'price', 'size', 'side']);
      assert.equal(t.side, 0);
      assert.ok(Number.isInteger(t.size) && t.size >= 1 && t.size <= 9, `size ${t.size}`);
      // ES moves around 7725 by at most ±6.7 % (the sum of the curve's amplitudes) plus the jitter.
      assert.ok(Math.abs(t.price / 7725 - 1) < 0.0668, `price ${t.price}`);
    }
    const gaps = ticks.slice(1).map((t, i) => t.t - ticks[i].t);
    assert.ok(gaps.every((g) => g >= 0), 'tick times go forward');
    // One ticker per symbol on a 250 ms schedule: a slow machine spreads ticks out, never closer.
    const median = [...gaps].sort((a, b) => a - b)[Math.floor(gaps.length / 2)];
    assert.ok(median >= 150, `median gap ${median} ms`);

    const refused = await app.eval(`try { await pemola.invoke('subscribe', { symbol: 'ES 1' }); return 'ok'; }
      catch (e) { return e.message; }`);
    assert.equal(refused, '"ES 1" is not a symbol');
    const notRunning = await app.eval(`try { await pemola.invoke('restart_feed', { symbol: 'qqqq', why: 'test' });
      return 'ok'; } catch (e) { return e.message; }`);
    assert.equal(notRunning, 'QQQQ isn\'t running');
    assert.equal(await app.eval("return await pemola.invoke('restart_feed', { symbol: 'ES', why: 'no ticks for 90 s' })"), null);
    assert.equal(await app.eval("return await pemola.invoke('unsubscribe', { symbol: 'ES' })"), null);
  }));

// Starts the fake TWS that quotes and trades; resolves with its port.
function startFakeTws() {
  const server = spawn(join(dirname(binary), 'pemola-fake-tws-trades'), [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const port = new Promise((res, rej) => {
    let out = '';
    server.stdout.on('data', (d) => {
      out += d;
      const line = out.split('\n');
      if (line.length > 1) res(Number(line[0]));
    });
    server.on('exit', () => rej(new Error('the fake TWS ended')));
  });
  return { server, port };
}

test('broker source: a chart subscription streams every trade, signed against the quotes', async () => {
  const { server, port } = startFakeTws();
  try {
    const home = homeWithSettings({ source: 'ibkr', host: '127.0.0.1', port: await port, client_id: 21 });
    await withApp({ home }, async (app) => {
      await app.loaded('main');
      await listen(app);
      assert.equal(await app.eval("return await pemola.invoke('subscribe', { symbol: 'aapl', chart: true })"), null);

      // The quote tracker runs beside the trades, so the first trades may come before the quotes;
      // from the first signed trade on, every side follows the bid 100 and the ask 100.5.
      const ticks = await waitForTicks(app, 'AAPL',
        (v) => v.findIndex((t) => t.side !== 0) >= 0 && v.length - v.findIndex((t) => t.side !== 0) >= 12);
      const signed = ticks.slice(ticks.findIndex((t) => t.side !== 0));
      const expected = { 100.5: 1, 100: -1, 100.25: 0 };
      for (const t of signed) {
        assert.equal(t.side, expected[t.price], `price ${t.price} side ${t.side}`);
        assert.equal(t.t % 1000, 0, 'the trade\'s own time, in whole seconds');
        assert.ok(t.size >= 1 && t.size <= 5);
      }
      assert.deepEqual(new Set(signed.map((t) => t.side)), new Set([1, -1, 0]));

      const log = readFileSync(join(home, '.config', 'com.pemola.chart', 'feed.log'), 'utf8');
      assert.match(log, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d AAPL: asking IBKR for live prices\n/m);
      assert.match(log, /AAPL: first price 100(\.5|\.25)?\n/);
    });
  } finally {
    server.stdin.end();
    server.kill();
  }
});
