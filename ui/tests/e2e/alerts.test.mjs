// Alerts in Chromium on the preview back end, clock pinned: made and removed from the chart's
// menu and the Alerts card, the bell on the price axis, a crafted tick firing an alert once with
// its note and sound, and a detached window showing the same note from the broadcast.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite } from './harness.mjs';
import { audioProbe, routeShell, seed, settle, shellProbe } from './page-kit.mjs';

const NOW = '2025-07-16T10:40:00-04:00';
const NOW_MS = Date.parse(NOW);

let suite;
let shellJs;
before(async () => {
  [suite, shellJs] = await Promise.all([startSuite(), shellProbe()]);
});
after(async () => { await suite?.close(); });

const ONE_ES_CHART = { 'qv.stacked1': true, 'qv.market': false, 'qv.layout': '1', 'qv.charts': [{ sym: 'ES', tf: '5' }] };

async function openPage(context, path) {
  const page = await suite.newPage({ context, time: NOW });
  await page.setViewportSize({ width: 1400, height: 800 });
  await page.addInitScript(audioProbe);
  await routeShell(page, shellJs);
  await page.goto(suite.url(path));
  await settle(page);
  return page;
}

// The main window with `storage`, and when asked a detached window beside it on the same storage.
async function windows(storage, { detached = false } = {}) {
  const context = await suite.newContext();
  const first = await suite.newPage({ context });
  await seed(first, suite.url('probe.html'), { ...ONE_ES_CHART, ...storage });
  await first.close();
  const main = await openPage(context, 'index.html?down=YM');
  const pop = detached ? await openPage(context, 'index.html?pop=1') : null;
  return { main, pop };
}

// A tick of YM, whose preview feed is down (the `down` switch), so every YM tick is the test's.
const tick = (page, price, dtMs = 0) =>
  page.evaluate(([p, t]) => window.shell.deliverTick({ symbol: 'YM', t, price: p, size: 1, side: 0 }), [price, NOW_MS + dtMs]);
const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), key);
const notes = (page) => page.$$eval('#toasts .toast', (ts) => ts.map((t) => t.querySelector('.body').innerText.replace(/\s+/g, ' ').trim()));
const cardRows = (page) => page.$$eval('#alertList .arow', (rs) => rs.map((r) => [...r.children].map((c) => c.textContent)));

// The pinned clock runs the page's animation frames too.
async function frames(page) {
  await page.clock.runFor(50);
  await settle(page);
}

// Polls the page with real time, which the pinned clock leaves alone.
async function until(page, fn) {
  for (let i = 0; i < 100; i++) {
    if (await page.evaluate(fn)) return true;
    await new Promise((r) => setTimeout(r, 50));
  }
  return false;
}

// The client point of a price at the middle of the ES chart, and the colour of the pointer canvas
// where its alert bell would be.
const pointOf = (page, price) => page.evaluate((p) => {
  const c = window.shell.charts[0];
  const r = c.canvas.getBoundingClientRect();
  return { x: r.left + c.G.cw / 2, y: r.top + c.y(p) };
}, price);
const bellPixel = (page, price) => page.evaluate((p) => {
  const c = window.shell.charts[0];
  const r = devicePixelRatio;
  const x = Math.round((c.G.W - 9) * r);
  const y = Math.round((c.y(p) - 2) * r);
  return [...c.pointerCanvas.getContext('2d').getImageData(x, y, 1, 1).data];
}, price);
const WARN = [253, 230, 138, 255];

test('the chart menu adds an alert at the pointer\u2019s price and removes it again; the card and the bell follow', async () => {
  const { main } = await windows({});
  await frames(main);
  const price = await main.evaluate(() => {
    const c = window.shell.charts[0];
    return Math.round(((c.G.lo + c.G.hi) / 2) * 100) / 100;
  });
  const pt = await pointOf(main, price);
  await main.mouse.click(pt.x, pt.y, { button: 'right' });
  const items = await main.$$eval('#ctxmenu:not([hidden]) button', (bs) => bs.map((b) => [b.className, b.textContent]));
  assert.equal(items.length, 1);
  const label = items[0][1].replace('Alert when ES crosses ', '');
  assert.match(label, /^\d+\.\d\d$/);
  await main.click('#ctxmenu button');
  assert.equal(await main.isHidden('#ctxmenu'), true);
  const [alert] = await stored(main, 'qv.alerts');
  assert.deepEqual([alert.sym, alert.label, alert.price, alert.made], ['ES', label, Number(label), await main.evaluate(() => Date.now())]);
  assert.deepEqual(await cardRows(main), [['ES', label, '\u00d7']]);
  assert.equal(await main.textContent('#alertCount'), '1');
  await frames(main);
  assert.deepEqual(await bellPixel(main, alert.price), WARN);

  // The same price again offers the removal; Escape closes the menu without choosing.
  await main.mouse.click(pt.x, pt.y, { button: 'right' });
  assert.deepEqual(await main.$$eval('#ctxmenu button', (bs) => bs.map((b) => [b.className, b.textContent])),
    [['rm', `Remove alert ${label}`]]);
  await main.keyboard.press('Escape');
  assert.equal(await main.isHidden('#ctxmenu'), true);
  assert.equal((await stored(main, 'qv.alerts')).length, 1);

  // The card's button removes it; the bell goes with it.
  await main.click('#alertList .ax');
  assert.deepEqual(await stored(main, 'qv.alerts'), []);
  assert.deepEqual(await cardRows(main), []);
  assert.equal(await main.textContent('#alertCount'), '');
  await frames(main);
  assert.notDeepEqual(await bellPixel(main, alert.price), WARN);
  assert.deepEqual(main.pageErrors, []);
});

test('the chart menu opened at the plot\u2019s bottom right corner stays inside the window', async () => {
  // Without the side panel and the volume pane the price plot reaches over to the price axis at
  // the window's right edge and down to the time axis at its bottom.
  const { main } = await windows({ 'qv.nopanel': true, 'qv.show': { vol: false } });
  await frames(main);
  const corner = await main.evaluate(() => {
    const c = window.shell.charts[0];
    const r = c.canvas.getBoundingClientRect();
    return { x: r.left + 8 + c.G.cw - 2, y: r.top + 30 + c.G.ch - 2 };
  });
  await main.mouse.click(corner.x, corner.y, { button: 'right' });
  const box = await main.evaluate(() => {
    const r = document.getElementById('ctxmenu').getBoundingClientRect();
    return { right: r.right, bottom: r.bottom, width: innerWidth, height: innerHeight, rows: document.querySelectorAll('#ctxmenu:not([hidden]) button').length };
  });
  assert.equal(box.rows, 1);
  assert.ok(box.bottom <= box.height - 8 && box.right <= box.width - 8, JSON.stringify({ corner, box }));
  assert.deepEqual(main.pageErrors, []);
});

test('a crafted tick fires the alert once: note, sound, broadcast; the detached window shows the note silently', async () => {
  const ym = { sym: 'YM', label: 'PDH 44300.00', price: 44300, id: 11.5, made: 1 };
  const other = { sym: 'NQ', label: '23000.00', price: 23000, id: 12.5, made: 2 };
  const { main, pop } = await windows({ 'qv.alerts': [ym, other] }, { detached: true });
  // Both windows list both alerts; only the main window subscribes their symbols.
  assert.equal((await cardRows(pop)).length, 2);
  // A click anywhere lets the page make sound.
  await main.click('#alertList');

  await tick(main, 44299.5);
  assert.deepEqual(await notes(main), []);
  await tick(main, 44300.25, 250);
  const note = 'YM crossed PDH 44300.00 \u2191 44300.25 at 10:40:00 \u00b7 click to open YM';
  assert.deepEqual(await notes(main), [note]);
  assert.deepEqual(await stored(main, 'qv.alerts'), [other]);
  assert.deepEqual(await stored(main, 'qv.alertFired'),
    { sym: 'YM', label: 'PDH 44300.00', up: true, price: 44300.25, at: '10:40:00', id: 11.5 });
  assert.deepEqual(await main.evaluate(() => window.audioLog.tones), [880, 1175, 880, 1175]);
  assert.equal(await main.evaluate(() => window.audioLog.contexts.length), 1);
  assert.equal(await until(main, () => window.audioLog.contexts[0].state === 'running'), true);

  // Crossing back and forth again fires nothing: the alert is gone.
  await tick(main, 44299, 500);
  await tick(main, 44301, 750);
  assert.deepEqual(await notes(main), [note]);
  assert.equal(await main.evaluate(() => window.audioLog.tones.length), 4);

  await settle(pop);
  assert.deepEqual(await notes(pop), [note]);
  assert.deepEqual(await cardRows(pop), [['NQ', '23000.00', '\u00d7']]);
  assert.deepEqual(await pop.evaluate(() => window.audioLog.contexts.length), 0);
  // The detached window evaluates nothing itself.
  await pop.evaluate((t) => {
    window.shell.deliverTick({ symbol: 'NQ', t, price: 22990, size: 1, side: 0 });
    window.shell.deliverTick({ symbol: 'NQ', t: t + 250, price: 23010, size: 1, side: 0 });
  }, NOW_MS);
  assert.deepEqual(await notes(pop), [note]);

  // A click on the note opens its symbol in the active chart and removes the note; the close
  // button only removes it.
  await main.click('#toasts .toast .x');
  assert.deepEqual(await notes(main), []);
  assert.equal(await main.evaluate(() => window.shell.activeChart().sym), 'ES');
  await pop.click('#toasts .toast .body');
  await settle(pop);
  assert.deepEqual(await notes(pop), []);
  assert.equal(await pop.evaluate(() => window.shell.activeChart().sym), 'YM');
  assert.deepEqual([main.pageErrors, pop.pageErrors], [[], []]);
});
