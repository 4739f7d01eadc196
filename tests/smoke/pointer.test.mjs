// Real pointer input: buttons pressed through the X server reach the page as WebKitGTK delivers
// them, which synthetic page events cannot show.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { activeChartReady, displayOf, homeWithSimSource, popLabel, sleep, withApp, xInput } from './driver.mjs';

// Where the page's client area lies on the screen: the pointer is moved to a known screen point
// and the page says where it saw it.
// `at`: a screen point over that window's page.
async function clientOrigin(app, display, label = 'main', at = { x: 700, y: 500 }) {
  await app.eval(`window.__seen = null; addEventListener('pointermove', (e) => { window.__seen = [e.clientX, e.clientY]; }); return 1`, label);
  xInput(display, ['move', at.x, at.y, 'wait', 100, 'move', at.x + 1, at.y + 1]);
  const [x, y] = await app.until('return window.__seen', (v) => v !== null, { label });
  return { x: at.x + 1 - x, y: at.y + 1 - y };
}

// Runs `body` with the application on made-up prices, once the active chart has its bars, with the
// X display and where the main window's page lies on the screen.
const withChart = (body) => withApp({ home: homeWithSimSource() }, async (app) => {
  await app.loaded('main', 60000);
  await app.until(activeChartReady, (ready) => ready, { timeoutMs: 30000 });
  const display = displayOf(app);
  await body(app, display, await clientOrigin(app, display));
});

const cases = [
  { name: 'the top bar gets no menu', target: '.brand', popup: false },
  { name: "a chart's tool strip gets no menu", target: '#charts .chartbox.active [data-a="max"]', popup: false },
  { name: 'the side panel gets no menu', target: '#wnote', popup: false },
  { name: 'the plot gets the alert menu of its own', target: '#charts .chartbox.active > canvas:not(.pointer)', popup: false, alertMenu: true },
  { name: 'a text field keeps its cut, copy and paste menu', target: '#sym', popup: true },
];

test('a right-click shows no menu of the web view but in text fields', { timeout: 120000 }, () =>
  withChart(async (app, display, origin) => {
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
  }));

// Whether the active chart's legend shows the values of a hovered bar, which it does exactly while
// the crosshair is drawn.
const hoverShown = `return [...document.querySelectorAll('#charts .chartbox.active .legend > span > .k')].some((k) => k.textContent === 'O')`;

test('the crosshair goes when the pointer moves onto a window that covers part of the chart', { timeout: 120000 }, () =>
  withChart(async (app, display, origin) => {
    // A detached window opens over the middle of the main window and leaves the left end of the
    // main chart uncovered.
    await app.eval(`document.querySelector('#charts .chartbox.active [data-a="pop"]').click(); return null`);
    const pop = await popLabel(app);
    await app.loaded(pop, 60000);
    await app.until(activeChartReady, (ready) => ready, { label: pop, timeoutMs: 30000 });
    const [popX, popY] = await app.eval('return [screenX, screenY]', pop);
    const popOrigin = await clientOrigin(app, display, pop, { x: popX + 300, y: popY + 300 });
    const chart = await app.eval(`const r = document.querySelector('#charts .chartbox.active > canvas:not(.pointer)').getBoundingClientRect();
      return [r.left, r.top + r.height / 2]`);
    const over = { x: Math.round(origin.x + chart[0] + 30), y: Math.round(origin.y + chart[1]) };
    assert.ok(over.x < popOrigin.x - 10, 'the left end of the main chart is uncovered');

    for (const { name, steps } of [
      { name: 'a move', steps: ['move', popOrigin.x + 100, over.y] },
      { name: 'a pan released there', steps: ['down', 1, 'move', over.x + 20, over.y, 'wait', 50, 'move', popOrigin.x + 100, over.y, 'wait', 100, 'up', 1] },
    ]) {
      xInput(display, ['move', over.x, over.y, 'wait', 100, 'move', over.x + 1, over.y]);
      await app.until(hoverShown, (shown) => shown, { timeoutMs: 5000 });
      xInput(display, steps);
      const gone = await app.until(hoverShown, (shown) => !shown, { timeoutMs: 3000 }).then(() => true, () => false);
      assert.ok(gone, `the crosshair stays after ${name} onto the detached window`);
    }
  }));

test('the crosshair stays where a click or a drag on the chart ends', { timeout: 120000 }, () =>
  withChart(async (app, display, origin) => {
    const at = await app.eval(`const r = document.querySelector('#charts .chartbox.active > canvas:not(.pointer)').getBoundingClientRect();
      window.__clicks = 0; addEventListener('click', () => { window.__clicks++; });
      return [Math.round(r.left + r.width * 0.4), Math.round(r.top + r.height * 0.4)]`);
    const x = origin.x + at[0];
    const y = origin.y + at[1];
    for (const { name, steps } of [
      { name: 'a click', steps: ['click', 1] },
      { name: 'a pan', steps: ['down', 1, 'move', x + 40, y, 'wait', 50, 'move', x + 80, y, 'wait', 50, 'up', 1] },
    ]) {
      xInput(display, ['move', x, y, 'wait', 100, 'move', x + 1, y]);
      await app.until(hoverShown, (shown) => shown, { timeoutMs: 5000 });
      const clicks = await app.eval('return window.__clicks');
      xInput(display, steps);
      // The click comes after everything the release brings; two frames later the chart shows it.
      await app.until('return window.__clicks', (n) => n > clicks);
      await app.eval('return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(1))))');
      assert.ok(await app.eval(hoverShown), `the crosshair went after ${name} though the pointer rests on the chart`);
    }
  }));
