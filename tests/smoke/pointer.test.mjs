// Real pointer input: buttons pressed through the X server reach the page as WebKitGTK delivers
// them, which synthetic page events cannot show.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { activeChartReady, homeWithSimSource, sleep, withApp } from './driver.mjs';

const binary = resolve(process.env.PEMOLA_BINARY || 'build/pemola-chart');
const inputBinary = resolve(process.env.PEMOLA_X_INPUT || join(dirname(binary), 'pemola-x-input'));

// The X display the application draws on and its key, read from the application's environment.
function displayOf(app) {
  const environ = readFileSync(`/proc/${app.pid()}/environ`, 'utf8').split('\0');
  const value = (name) => environ.find((v) => v.startsWith(`${name}=`))?.slice(name.length + 1);
  return { DISPLAY: value('DISPLAY'), XAUTHORITY: value('XAUTHORITY') ?? '' };
}

// Runs the X input steps on the application's display; answers what they printed.
function xInput(display, steps) {
  return execFileSync(inputBinary, steps.map(String), { env: { ...process.env, ...display } }).toString();
}

// Where the page's client area lies on the screen: the pointer is moved to a known screen point
// and the page says where it saw it.
async function clientOrigin(app, display) {
  await app.eval(`window.__seen = null; addEventListener('pointermove', (e) => { window.__seen = [e.clientX, e.clientY]; }); return 1`);
  xInput(display, ['move', 700, 500, 'wait', 100, 'move', 701, 501]);
  const [x, y] = await app.until('return window.__seen', (v) => v !== null);
  return { x: 701 - x, y: 501 - y };
}

const cases = [
  { name: 'the top bar gets no menu', target: '.brand', popup: false },
  { name: "a chart's tool strip gets no menu", target: '#charts .chartbox.active [data-a="max"]', popup: false },
  { name: 'the side panel gets no menu', target: '#wnote', popup: false },
  { name: 'the plot gets the alert menu of its own', target: '#charts .chartbox.active > canvas:not(.pointer)', popup: false, alertMenu: true },
  { name: 'a text field keeps its cut, copy and paste menu', target: '#sym', popup: true },
];

test('a right-click shows no menu of the web view but in text fields', { timeout: 120000 }, async () => {
  await withApp({ home: homeWithSimSource() }, async (app) => {
    await app.loaded('main', 60000);
    await app.until(activeChartReady, (ready) => ready, { timeoutMs: 30000 });
    const display = displayOf(app);
    const origin = await clientOrigin(app, display);
    const seen = [];
    for (const c of cases) {
      const at = await app.eval(`const r = document.querySelector(${JSON.stringify(c.target)}).getBoundingClientRect();
        return [Math.round(r.left + Math.min(r.width / 2, 40)), Math.round(r.top + r.height / 2)]`);
      const before = await app.eval('return location.href');
      const popups = xInput(display, ['move', origin.x + at[0], origin.y + at[1], 'wait', 100, 'click', 3, 'wait', 500, 'popups'])
        .split('\n').filter(Boolean);
      const alertMenu = await app.eval(`const m = document.getElementById('ctxmenu'); return !!m && !m.hidden && getComputedStyle(m).display !== 'none'`);
      // Escape closes a menu of the web view; a press elsewhere closes the alert menu.
      xInput(display, ['key', 'Escape', 'wait', 200]);
      if (alertMenu) xInput(display, ['move', origin.x + 5, origin.y + 5, 'click', 1, 'wait', 200]);
      seen.push({ name: c.name, popup: popups.length > 0, alertMenu, stayed: (await app.eval('return location.href')) === before });
      await sleep(200);
    }
    assert.deepEqual(seen, cases.map((c) => ({ name: c.name, popup: c.popup, alertMenu: !!c.alertMenu, stayed: true })));
  });
});
