// The TWS dialog in the real application: with no TWS on the configured Live port it says TWS
// isn't running; once a (fake) TWS answers on the Paper port it offers that port, and taking it
// connects the charts there and closes the dialog.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { startHelper, withApp } from './driver.mjs';

const binary = resolve(process.env.PEMOLA_BINARY || 'build/pemola-chart');
const fakeTwsBinary = resolve(process.env.PEMOLA_FAKE_TWS || join(dirname(binary), 'pemola-fake-tws'));
const LIVE = 7496;
const PAPER = 7497;
const settingsFile = (home) => join(home, '.config', 'com.pemola.chart', 'settings.json');

function homeWithPort(port) {
  const home = mkdtempSync(join(tmpdir(), 'pemola-home-'));
  mkdirSync(dirname(settingsFile(home)), { recursive: true });
  writeFileSync(settingsFile(home), JSON.stringify({ source: 'ibkr', host: '127.0.0.1', port, client_id: 21 }));
  return home;
}

// Whether something on this machine accepts connections on the port.
const answers = (port) => new Promise((res) => {
  const socket = connect({ host: '127.0.0.1', port });
  socket.setTimeout(300);
  socket.on('connect', () => { socket.destroy(); res(true); });
  socket.on('error', () => res(false));
  socket.on('timeout', () => { socket.destroy(); res(false); });
});

const DIALOG = `const $ = (id) => document.getElementById(id);
  return { shown: !$('gw').hidden, title: $('gwTitle').textContent, text: $('gwText').textContent,
    button: $('gwOpen').hidden ? null : $('gwOpen').textContent };`;

test('the TWS dialog names the case, and switching to the port that answers connects the charts', async (t) => {
  const busy = [];
  for (const port of [LIVE, PAPER, 4001, 4002]) if (await answers(port)) busy.push(port);
  if (busy.length) {
    t.skip(`something on this machine already answers on port ${busy.join(', ')}`);
    return;
  }
  await withApp({ home: homeWithPort(LIVE) }, async (app) => {
    await app.loaded('main');
    const down = await app.until(DIALOG, (d) => d.shown, { timeoutMs: 20000 });
    assert.deepEqual(down, {
      shown: true, title: 'TWS isn’t running', button: null,
      text: 'Open TWS from the Start menu and log in to your Live account. The charts connect by themselves as soon as it’s ready.',
    });

    const tws = await startHelper(fakeTwsBinary, [String(PAPER)]);
    try {
      assert.equal(tws.line, String(PAPER));
      const other = await app.until(DIALOG, (d) => d.title !== down.title, { timeoutMs: 20000 });
      assert.deepEqual(other, {
        shown: true, title: 'TWS Paper is answering, not TWS Live', button: 'Use TWS Paper',
        text: `Pemola Chart is set to TWS Live (port ${LIVE}), but TWS Paper is answering on port ${PAPER}.`,
      });
      await app.eval("document.getElementById('gwOpen').click(); return null;");

      const pill = await app.until(`return document.getElementById('statusText').textContent;`,
        (text) => text === `IBKR · TWS ${PAPER}`, { timeoutMs: 20000 });
      assert.equal(pill, `IBKR · TWS ${PAPER}`);
      assert.equal((await app.until(DIALOG, (d) => !d.shown, { timeoutMs: 10000 })).shown, false);
      assert.equal(JSON.parse(readFileSync(settingsFile(app.home), 'utf8')).port, PAPER);
    } finally {
      tws.stop();
    }
  });
});
