import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';
import { withApp } from './driver.mjs';

const binary = resolve(process.env.PEMOLA_BINARY || 'build/pemola-chart');
const fakeTwsBinary = resolve(process.env.PEMOLA_FAKE_TWS || join(dirname(binary), 'pemola-fake-tws'));

// Starts the fake TWS and resolves with its port and a way to stop it.
function startFakeTws() {
  const proc = spawn(fakeTwsBinary, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((res, rej) => {
    let out = '';
    proc.on('error', rej);
    proc.stdout.on('data', (d) => {
      out += d;
      const line = out.indexOf('\n');
      if (line >= 0) res({ port: Number(out.slice(0, line)), stop: () => { proc.stdin.end(); proc.kill(); } });
    });
  });
}

test('saving broker settings connects to TWS and the page hears each step', async () => {
  const tws = await startFakeTws();
  try {
    await withApp({}, async (app) => {
      await app.loaded('main');
      await app.eval(`window.__status = []; await pemola.listen('status', (e) => window.__status.push(e.payload));`);
      const settings = { source: 'ibkr', host: '127.0.0.1', port: tws.port, client_id: 21 };
      assert.equal(await app.eval(`return await pemola.invoke('save_settings', { settings: ${JSON.stringify(settings)} })`), null);
      // The page's own subscriptions may have tried the default port first; from the saved port on,
      // the page hears exactly these steps.
      const status = await app.until('return window.__status', (v) => v.some((s) => s.state === 'ok'));
      const saved = status.findLastIndex((s) => s.text === `Connecting to TWS on port ${tws.port}…`);
      assert.deepEqual(status.slice(saved), [
        { state: 'connecting', text: `Connecting to TWS on port ${tws.port}…` },
        { state: 'ok', text: `IBKR · TWS ${tws.port}` },
      ]);
    });
  } finally {
    tws.stop();
  }
});
