// Detached windows in the real page: the main window and a detached one as two pages of one
// browser context (one shared storage, with its storage events), each with a recording fake of
// the shell's bridge: what opening stores and asks of the shell, the link button, following the
// main window's symbol, drawings kept apart or shared, the close request and the clean-up.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite } from './harness.mjs';
import { addGate, routeShell, seed, settle, shellProbe, until } from './page-kit.mjs';

const NOW = '2025-07-16T10:40:00-04:00';
const LINE = { id: 1, type: 'hline', color: '#93b8ff', pts: [{ t: 1752674400, p: 6250 }] };

let suite;
let shellJs;
before(async () => {
  [suite, shellJs] = await Promise.all([startSuite(), shellProbe()]);
});
after(async () => { await suite?.close(); });

async function openPage(context, path, label) {
  const page = await suite.newPage({ context, time: NOW, bridge: { label } });
  await page.setViewportSize({ width: 1200, height: 760 });
  await routeShell(page, shellJs);
  await page.goto(suite.url(path));
  await settle(page);
  await page.clock.runFor(200);
  await settle(page);
  return page;
}

const shellCalls = (page, op) => page.evaluate((o) => window.fakeBridge.calls.filter((c) => c.op === o), op);
const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), key);
const storedKeys = (page, prefix) => page.evaluate((p) => Object.keys(localStorage).filter((k) => k.startsWith(p)).sort(), prefix);
const linkText = (page) => page.textContent('#linkText');
const popSymbol = (page) => page.evaluate(() => window.shell.activeChart().sym);

// The main window with SPX 5 and its drawing, then a click on the detach button.
async function detachFromMain() {
  const context = await suite.newContext();
  const main = await suite.newPage({ context, time: NOW, bridge: { label: 'main' } });
  await main.setViewportSize({ width: 1400, height: 860 });
  await routeShell(main, shellJs);
  await seed(main, suite.url('probe.html'), {
    'qv.stacked1': true, 'qv.layout': '1', 'qv.charts': [{ sym: 'SPX', tf: '5', cmp: ['QQQ'] }],
    'qv.drawings.SPX': [LINE],
  });
  await main.goto(suite.url('index.html'));
  await settle(main);
  await main.click('.chartbox [data-a="pop"]');
  const [made] = await shellCalls(main, 'window.create');
  return { context, main, made };
}

test('detaching opens a centred window with a copy of the chart, its drawings and an independent link', async () => {
  const { context, main, made } = await detachFromMain();
  const id = made.label.slice('pop-'.length);
  assert.match(id, /^[0-9a-z]+$/);
  assert.deepEqual(made.options, {
    url: `index.html?pop=${id}`, title: 'SPX · Pemola Chart', width: 1100, height: 680,
    minWidth: 520, minHeight: 320, center: true,
  });
  assert.equal(await stored(main, `qv.pop.${id}.layout`), '1');
  assert.equal(await stored(main, `qv.pop.${id}.linked`), false);
  assert.deepEqual((await stored(main, `qv.pop.${id}.charts`)).map((c) => [c.sym, c.tf, c.cmp]), [['SPX', '5', ['QQQ']]]);
  assert.deepEqual(await stored(main, `qv.drawings.pop${id}.SPX`), [LINE]);

  const pop = await openPage(context, made.options.url, made.label);
  assert.equal(await popSymbol(pop), 'SPX');
  assert.equal(await linkText(pop), 'Independent');
  assert.equal(await pop.isVisible('#linkBtn'), true);
  assert.equal(await main.isVisible('#linkBtn'), false);
  assert.equal(await pop.title(), 'SPX · Pemola Chart');
  const titles = (await shellCalls(pop, 'window.setTitle')).map((c) => c.title);
  assert.ok(titles.length > 0 && titles.every((t) => t === 'SPX · Pemola Chart'), titles.join());
  assert.equal(await pop.evaluate(() => document.querySelector('.app').classList.contains('nopanel')), true);
  assert.equal(await pop.$('.chartbox [data-a="pop"]'), null);
  const place = await pop.evaluate(() => ({ x: screenX, y: screenY }));
  assert.deepEqual(await stored(pop, `qv.pop.${id}.geom`), { ...place, w: 1200, h: 760 });
  await context.close();
});

test('a window the shell cannot make leaves none of its keys behind for a saved layout to hold', async () => {
  const context = await suite.newContext();
  const main = await suite.newPage({ context, time: NOW, bridge: { label: 'main' } });
  await main.setViewportSize({ width: 1400, height: 860 });
  await routeShell(main, shellJs);
  await seed(main, suite.url('probe.html'), { 'qv.layout': '1', 'qv.charts': [{ sym: 'SPX', tf: '5' }] });
  await main.goto(suite.url('index.html'));
  await settle(main);
  await main.evaluate(() => {
    window.pemola.window.create = () => Promise.reject(new Error('no more windows'));
  });
  await main.click('.chartbox [data-a="pop"]');
  await settle(main);
  assert.deepEqual(await storedKeys(main, 'qv.pop.'), []);
  assert.deepEqual(main.pageErrors, []);
  await context.close();
});

test('independent keeps its own drawings; linked follows the main window and shares its drawings', async () => {
  const { context, main, made } = await detachFromMain();
  const id = made.label.slice('pop-'.length);
  const pop = await openPage(context, made.options.url, made.label);

  // A drawing added in the main window stays out of the independent window's own list.
  await main.evaluate((line) => localStorage.setItem('qv.drawings.SPX', JSON.stringify([line, { ...line, id: 2, pts: [{ t: 1752674400, p: 6300 }] }])), LINE);
  assert.equal((await stored(pop, `qv.drawings.pop${id}.SPX`)).length, 1);

  // The main window's symbol moves on: the independent window stays.
  await main.fill('#sym', 'NQ');
  await main.press('#sym', 'Enter');
  await settle(pop);
  assert.equal(await popSymbol(pop), 'SPX');

  await pop.click('#linkBtn');
  assert.equal(await linkText(pop), 'Linked to main');
  assert.equal(await pop.evaluate(() => document.getElementById('linkBtn').classList.contains('on')), true);
  assert.equal(await until(() => popSymbol(pop), (s) => s === 'NQ'), 'NQ');
  assert.equal(await stored(pop, `qv.pop.${id}.linked`), true);

  await main.fill('#sym', 'ES');
  await main.press('#sym', 'Enter');
  assert.equal(await until(() => popSymbol(pop), (s) => s === 'ES'), 'ES');
  // A symbol entered in the linked window does not move the main window.
  await pop.fill('#sym', 'SPY');
  await pop.press('#sym', 'Enter');
  await settle(main);
  assert.equal(await stored(main, 'qv.linkSym'), 'ES');
  assert.equal(await main.evaluate(() => window.shell.activeChart().sym), 'ES');

  // Back to independent: the shared drawings of the shown symbol become the window's own.
  await main.evaluate((line) => localStorage.setItem('qv.drawings.SPY', JSON.stringify([line])), LINE);
  await pop.click('#linkBtn');
  assert.equal(await linkText(pop), 'Independent');
  assert.deepEqual(await stored(pop, `qv.drawings.pop${id}.SPY`), [LINE]);
  await context.close();
});

test('the close request of a saved layout closes the window; unloading removes its keys and subscriptions', async () => {
  const { context, main, made } = await detachFromMain();
  const id = made.label.slice('pop-'.length);
  const pop = await openPage(context, made.options.url, made.label);
  await main.evaluate(() => localStorage.setItem('qv.closePops', JSON.stringify(Date.now())));
  await until(() => shellCalls(pop, 'window.close'), (calls) => calls.length === 1);

  await pop.goto('about:blank');
  assert.deepEqual(await storedKeys(main, `qv.pop.${id}.`), []);
  // Its own drawings stay until the main window starts again.
  assert.deepEqual(await storedKeys(main, 'qv.drawings.pop'), [`qv.drawings.pop${id}.SPX`]);
  // The main window's next start: a window of its own (a reload of its page is none, since its
  // detached windows are still open).
  const next = await openPage(context, 'index.html', 'main');
  assert.deepEqual(await storedKeys(next, 'qv.drawings.pop'), []);
  await context.close();
});

test('a window that has unloaded writes none of its keys back while the shell is still destroying it', async () => {
  const { context, main, made } = await detachFromMain();
  const id = made.label.slice('pop-'.length);
  const pop = await openPage(context, made.options.url, made.label);
  // The shell's close: the clean-up first, then the window goes a moment later; its timers may
  // still run in between.
  await pop.evaluate(() => dispatchEvent(new PageTransitionEvent('pagehide', { persisted: false })));
  await pop.clock.runFor(5000);
  await settle(pop);
  assert.deepEqual(await storedKeys(main, `qv.pop.${id}.`), []);
  await context.close();
});

test('a window closed before its chart has painted gives up nothing it had not subscribed', async () => {
  const { context, made } = await detachFromMain();
  // Its chart's history does not come, so its quotes have not started yet.
  const pop = await suite.newPage({ context, time: NOW, bridge: { label: made.label } });
  await addGate(pop);
  await pop.addInitScript(() => window.gate.hold.add('history'));
  await routeShell(pop, shellJs);
  await pop.goto(suite.url(made.options.url));
  await settle(pop);
  await pop.evaluate(() => dispatchEvent(new PageTransitionEvent('pagehide', { persisted: false })));
  const asked = (await shellCalls(pop, 'invoke')).filter((c) => c.command.endsWith('subscribe'));
  assert.deepEqual(asked, []);
  await context.close();
});

test('a reload of a detached window brings back its one chart, its link mode and its keys', async () => {
  const { context, main, made } = await detachFromMain();
  const id = made.label.slice('pop-'.length);
  const pop = await openPage(context, made.options.url, made.label);
  await pop.click('#linkBtn');
  const keys = await storedKeys(main, `qv.pop.${id}.`);
  await pop.reload();
  await settle(pop);
  await pop.clock.runFor(200);
  await settle(pop);
  assert.deepEqual(await pop.evaluate(() => window.shell.charts.map((c) => [c.sym, c.tf, c.cmp])), [['SPX', '5', ['QQQ']]]);
  assert.equal(await pop.getAttribute('#charts', 'class'), 'charts l1');
  assert.equal(await linkText(pop), 'Linked to main');
  assert.deepEqual(await storedKeys(main, `qv.pop.${id}.`), keys);
  assert.deepEqual(pop.pageErrors, []);
  await context.close();
});

test('a reload of the main window keeps the keys and drawings of the detached windows still open', async () => {
  const { context, main, made } = await detachFromMain();
  const id = made.label.slice('pop-'.length);
  await openPage(context, made.options.url, made.label);
  const keys = await storedKeys(main, `qv.pop.${id}.`);
  await main.reload();
  await settle(main);
  assert.deepEqual(await storedKeys(main, `qv.pop.${id}.`), keys);
  assert.deepEqual(await storedKeys(main, 'qv.drawings.pop'), [`qv.drawings.pop${id}.SPX`]);
  assert.deepEqual(main.pageErrors, []);
  await context.close();
});

test('a stored position on the screen is used, one off it opens centred; a plain browser opens a pop-up', async () => {
  const context = await suite.newContext();
  const main = await openPage(context, 'index.html', 'main');
  const screen = await main.evaluate(() => ({ w: screen.availWidth, h: screen.availHeight }));
  const open = (geom) => main.evaluate((g) => window.shell.openDetached({ sym: 'ES', tf: '1' }, true, g), geom);
  await open({ x: 40, y: 30, w: 900, h: 500 });
  await open({ x: -100, y: 30, w: 900, h: 500 });
  await open({ x: screen.w - 100, y: 30, w: 900, h: 500 });
  const fits = (await shellCalls(main, 'window.create')).map((c) => [c.options.x ?? null, c.options.y ?? null, c.options.center ?? false]);
  assert.deepEqual(fits, [[40, 30, false], [null, null, true], [null, null, true]]);

  const plain = await suite.newPage({ time: NOW });
  await routeShell(plain, shellJs);
  await plain.goto(suite.url('index.html'));
  await settle(plain);
  const [popup] = await Promise.all([
    plain.waitForEvent('popup'),
    plain.click('.chartbox [data-a="pop"]'),
  ]);
  // The pop-up is announced before its first navigation has committed; its address follows (under
  // load after the blank document's own load events).
  await popup.waitForURL(/\/index\.html\?pop=[0-9a-z]+$/, { waitUntil: 'domcontentloaded' });
  await context.close();
});
