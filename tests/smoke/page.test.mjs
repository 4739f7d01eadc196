// The chart page in the real application: it starts in the main window from the embedded assets,
// runs on the simulated source, and a picture of the window shows its structure in its style.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { artifacts, homeWithSimSource, sleep, withApp } from './driver.mjs';

test('the page starts in the main window on the simulated source and shows its structure', () =>
  withApp({ home: homeWithSimSource() }, async (app) => {
    await app.loaded('main');
    const pill = await app.until(`const p = document.getElementById('status');
      return [p.className, document.getElementById('statusText').textContent];`,
    ([, text]) => text === 'Sim prices (made up)');
    assert.deepEqual(pill, ['status ok', 'Sim prices (made up)']);

    const page = await app.eval(`
      const boxes = [...document.querySelectorAll('#charts .chartbox')];
      return {
        title: document.title,
        pop: document.body.classList.contains('pop'),
        grid: document.getElementById('charts').className,
        boxes: boxes.length,
        shown: boxes.map((b) => getComputedStyle(b).display !== 'none'),
        active: boxes.findIndex((b) => b.classList.contains('active')),
        sym: document.getElementById('sym').value,
        tf: document.getElementById('tfLab').textContent,
        cards: [...document.querySelectorAll('.side .card')].map((c) => c.dataset.card),
        background: getComputedStyle(document.body).backgroundColor,
        font: getComputedStyle(document.body).fontFamily,
      };`);
    assert.deepEqual(page, {
      title: 'Pemola Chart by Pemola Technologies',
      pop: false,
      grid: 'charts l1',
      boxes: 4,
      shown: [true, false, false, false],
      active: 0,
      sym: 'SPX',
      tf: '5m',
      cards: ['watch', 'market', 'levels', 'ind', 'trades', 'alerts', 'draw'],
      background: 'rgb(15, 18, 22)',
      font: '"IBM Plex Sans", "Segoe UI", system-ui, sans-serif',
    });

    // The shown chart has finished its load, with bars or with the back end's text over it.
    const loading = await app.until(`const m = document.querySelector('#charts .chartbox .msg');
      return m.hidden ? '' : m.textContent;`, (text) => !text.startsWith('Loading'), { timeoutMs: 15000 });
    assert.doesNotMatch(loading, /^Loading/);
    await app.eval(`await document.fonts.ready; return null;`);
    await new Promise((r) => setTimeout(r, 300));

    mkdirSync(artifacts, { recursive: true });
    await app.snapshot(join(artifacts, 'page-main.png'));

    await app.close('main');
    assert.equal((await app.waitExit()).code, 0, app.stderr);
  }));

// A failed smoke test shows the page's console; this is what keeps that report from being empty.
test('what the page writes to its console, warnings and uncaught errors alike, reaches the driver', () =>
  withApp({}, async (app) => {
    await app.loaded('main');
    await app.eval(`console.warn('storage: probe not saved'); setTimeout(() => { throw new Error('probe thrown'); });
      return null;`);
    // The error comes after the warning, from the same process.
    const lines = () => app.pageConsole().join('\n');
    for (let i = 0; i < 100 && !lines().includes('probe thrown'); i++) await sleep(50);
    assert.match(lines(), /CONSOLE WARN storage: probe not saved/);
    assert.match(lines(), /CONSOLE JS ERROR Error: probe thrown/);
  }));
