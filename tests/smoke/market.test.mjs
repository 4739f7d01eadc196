// The market strip in the real application: on the simulated source it fills at once with a
// made-up day; on the broker source it reads the NYSE internals the back end sends to the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { withApp } from './driver.mjs';

function homeWithSettings(settings) {
  const home = mkdtempSync(join(tmpdir(), 'pemola-home-'));
  const folder = join(home, '.config', 'com.pemola.chart');
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'settings.json'), JSON.stringify(settings));
  return home;
}

const STRIP = `const one = (sel) => document.querySelector('#market ' + sel);
  if (!one('.mood')) return null;
  return { shown: !document.getElementById('market').hidden, pill: one('.mood').textContent,
    tick: one('.tk b').textContent, tip: one('.mhd:not(.spx) .mood').title };`;

test('simulated source: the strip is shown and fills at once with made-up internals', () =>
  withApp({ home: homeWithSettings({ source: 'sim', host: '127.0.0.1', port: 7496, client_id: 21 }) }, async (app) => {
    await app.loaded('main');
    const strip = await app.until(`${STRIP}`, (s) => s !== null && s.tick !== '\u2014', { timeoutMs: 15000 });
    assert.equal(strip.shown, true);
    assert.match(strip.pill, /^\u25cf \S/);
    assert.match(strip.tick, /^[+\u2212][\d,]+$/);
    assert.match(strip.tip, /^ADD [+\u2212][\d,]+ today.* · TICK [+\u2212][\d,]+ now.* · VOLD [+\u2212]\d+M/);
  }));

test('broker source: the internals the back end streams fill the strip', () =>
  // Nothing listens on the port: the page still starts the strip in live mode and waits for prices.
  withApp({ home: homeWithSettings({ source: 'ibkr', host: '127.0.0.1', port: 9, client_id: 21 }) }, async (app) => {
    await app.loaded('main');
    const waiting = await app.until(`${STRIP}`, (s) => s !== null, { timeoutMs: 15000 });
    assert.equal(waiting.tick, '\u2014');
    const t = Date.now();
    for (const [symbol, price] of [['TICK-NYSE', -350], ['AD-NYSE', 800], ['VOLD-NYSE', 0]]) {
      await app.emit('tick', { symbol, t, price, size: 0, side: 0 });
    }
    const strip = await app.until(`${STRIP}`, (s) => s.tick !== '\u2014', { timeoutMs: 5000 });
    assert.equal(strip.tick, '\u2212350');
    assert.match(strip.tip, /^ADD \+800 today · TICK \u2212350 now · VOLD \+0/);
  }));
