// Detached windows in the real application with simulated prices: a chart's detach button opens a
// window with its own live chart, which follows the main window's symbol once linked and closes
// with the main window; a saved layout brings it back at its place and size after a restart.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { App, homeWithSimSource, popLabel, sleep, withApp } from './driver.mjs';

// The active chart's symbol and last price once its bars are there, else null.
const legend = `
  const box = document.querySelector('#charts .chartbox.active');
  if (!box || !box.querySelector('.msg').hidden) return null;
  const spans = [...box.querySelectorAll('.legend > span')].map((s) => s.textContent);
  return /^\\d/.test(spans[2] ?? '') ? { sym: spans[0], last: spans[2] } : null;`;

// Page loads take long on a busy machine.
const LOAD_MS = 60000;

// Types a symbol into a window's symbol box (the main window's by default), for its active chart.
const typeSymbol = (app, symbol, label = 'main') => app.eval(`
  const box = document.getElementById('sym');
  box.value = '${symbol}';
  box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  return null;`, label);

test('a detached window has its own live chart, follows the main window when linked and closes with it', () =>
  withApp({ home: homeWithSimSource() }, async (app) => {
    await app.loaded('main', LOAD_MS);
    await app.until(legend, (l) => l?.sym === 'SPX', { timeoutMs: 30000 });
    // A future's ticks go into its bars at every hour; an index's only in its regular session.
    await typeSymbol(app, 'ES');
    await app.until(legend, (l) => l?.sym === 'ES', { timeoutMs: 30000 });
    await app.eval(`document.querySelector('#charts .chartbox.active [data-a="pop"]').click(); return null;`);
    const pop = await popLabel(app);
    await app.loaded(pop, LOAD_MS);

    const first = await app.until(legend, (l) => l?.sym === 'ES', { label: pop, timeoutMs: 30000 });
    await app.until(legend, (l) => l?.last !== first.last, { label: pop, timeoutMs: 15000 });
    assert.equal(await app.eval('return document.title', pop), 'ES · Pemola Chart');
    assert.equal(await app.eval(`return document.getElementById('linkText').textContent`, pop), 'Independent');

    await app.eval(`document.getElementById('linkBtn').click(); return null;`, pop);
    await typeSymbol(app, 'NQ');
    await app.until(legend, (l) => l?.sym === 'NQ', { label: pop, timeoutMs: 30000 });
    assert.equal(await app.eval('return document.title', pop), 'NQ · Pemola Chart');

    await app.close('main');
    await app.note((n) => n.note === 'window' && n.label === pop && n.event === 'destroyed');
    assert.equal((await app.waitExit()).code, 0);
  }));

// Ticks that reach the main window's page, counted by symbol from the call on.
const countTicks = `
  window.ticksOf = {};
  pemola.listen('tick', (e) => { const s = e.payload?.symbol; window.ticksOf[s] = (window.ticksOf[s] ?? 0) + 1; });
  return null;`;

// The ticks counted while the main window's SPX chart gets twelve, from after it has had four more:
// the simulated source ticks every symbol it feeds every 250 ms, so a feed still running would tick
// about as often as SPX, and one ended just before the call has delivered its last tick by then.
// Counted in SPX ticks, not in seconds, the wait holds however slowly a loaded machine delivers.
async function ticksOverTwelveOfSpx(app) {
  for (const enough of [4, 12]) {
    await app.eval('window.ticksOf = {}; return null');
    await app.until('return window.ticksOf.SPX ?? 0', (n) => n >= enough, { timeoutMs: 30000 });
  }
  return app.eval('return window.ticksOf');
}

test('closing a detached window ends the live prices of the symbol that only it showed', () =>
  withApp({ home: homeWithSimSource() }, async (app) => {
    await app.loaded('main', LOAD_MS);
    await app.until(legend, (l) => l?.sym === 'SPX', { timeoutMs: 30000 });
    await app.eval(countTicks);
    await app.eval(`document.querySelector('#charts .chartbox.active [data-a="pop"]').click(); return null;`);
    const pop = await popLabel(app);
    await app.loaded(pop, LOAD_MS);
    await app.until(legend, (l) => l?.sym === 'SPX', { label: pop, timeoutMs: 30000 });
    await typeSymbol(app, 'ZZZ', pop);
    await app.until(legend, (l) => l?.sym === 'ZZZ', { label: pop, timeoutMs: 30000 });
    await app.until('return window.ticksOf.ZZZ ?? 0', (n) => n > 0, { timeoutMs: 15000 });

    await app.close(pop);
    await app.note((n) => n.note === 'window' && n.label === pop && n.event === 'destroyed');
    const ticks = await ticksOverTwelveOfSpx(app);
    assert.equal(ticks.ZZZ ?? 0, 0);
    // The main window's own prices go on: with every event stopped the count above would be zero
    // as well.
    assert.ok((ticks.SPX ?? 0) > 0, JSON.stringify(ticks));
  }));

test('a reload of the main window leaves no live prices behind for a symbol it showed', () =>
  withApp({ home: homeWithSimSource() }, async (app) => {
    await app.loaded('main', LOAD_MS);
    await app.until(legend, (l) => l?.sym === 'SPX', { timeoutMs: 30000 });
    await typeSymbol(app, 'ZZZ');
    await app.until(legend, (l) => l?.sym === 'ZZZ', { timeoutMs: 30000 });
    // As the web view's context menu reloads the page.
    const loads = () => app.notes.filter((n) => n.note === 'loaded' && n.label === 'main').length;
    const before = loads();
    await app.eval('setTimeout(() => location.reload(), 50); return null;');
    for (let i = 0; i < LOAD_MS / 100 && loads() === before; i++) await sleep(100);
    await app.until(legend, (l) => l?.sym === 'ZZZ', { timeoutMs: 30000 });

    await typeSymbol(app, 'SPX');
    await app.until(legend, (l) => l?.sym === 'SPX', { timeoutMs: 30000 });
    await app.eval(countTicks);
    const ticks = await ticksOverTwelveOfSpx(app);
    assert.equal(ticks.ZZZ ?? 0, 0);
    assert.ok((ticks.SPX ?? 0) > 0, JSON.stringify(ticks));
  }));

// Saves the main window's layout under `name` from its layouts menu.
const saveLayout = (app, name) => app.eval(`
  document.getElementById('lyBtn').click();
  const field = document.getElementById('lyName');
  field.value = '${name}';
  field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  return null;`);

test('a detached window closed at once, before its page has started, is not in a layout saved afterwards', () =>
  withApp({ home: homeWithSimSource() }, async (app) => {
    await app.loaded('main', LOAD_MS);
    await app.until(legend, (l) => l?.sym === 'SPX', { timeoutMs: 30000 });
    await app.eval(`document.querySelector('#charts .chartbox.active [data-a="pop"]').click(); return null;`);
    // Its page takes a good deal longer than this to start: the clean-up it runs when it goes
    // never runs.
    const pop = await popLabel(app, { pollMs: 5 });
    await app.close(pop);
    await app.note((n) => n.note === 'window' && n.label === pop && n.event === 'destroyed');

    await saveLayout(app, 'After');
    const saved = await app.until(`return JSON.parse(localStorage.getItem('qv.layouts'))`, (l) => l?.length === 1);
    assert.deepEqual(saved[0].pops, []);
    assert.deepEqual(await app.eval(`return Object.keys(localStorage).filter((k) => k.startsWith('qv.pop.'))`), []);
  }));

// A detached window's geometry as it stores it every 2 s, once stored.
const storedGeom = (pop) => `return JSON.parse(localStorage.getItem('qv.pop.${pop.slice(4)}.geom'))`;

test('a detached window saved in a layout keeps its place and size across a restart', async () => {
  const home = homeWithSimSource();
  let app = await new App({ home }).start();
  let geom;
  try {
    await app.loaded('main', LOAD_MS);
    await app.until(legend, (l) => l?.sym === 'SPX', { timeoutMs: 30000 });
    await app.eval(`document.querySelector('#charts .chartbox.active [data-a="pop"]').click(); return null;`);
    const pop = await popLabel(app);
    await app.loaded(pop, LOAD_MS);
    geom = await app.until(storedGeom(pop), (g) => g !== null, { label: pop });
    // Centred on the 1600 x 1000 screen.
    assert.ok(geom.x > 0 && geom.y > 0 && geom.w === 1100 && geom.h === 680, JSON.stringify(geom));
    await saveLayout(app, 'Desk');
    const saved = await app.until(`return JSON.parse(localStorage.getItem('qv.layouts'))`, (l) => l !== null);
    assert.deepEqual(saved.map((l) => [l.name, l.pops.map((p) => p.geom)]), [['Desk', [geom]]]);
  } finally {
    await app.stop();
  }

  app = await new App({ home }).start();
  try {
    await app.loaded('main', LOAD_MS);
    assert.deepEqual(await app.windows(), ['main']);
    await app.until(`return document.querySelectorAll('#lyList .lyrow').length || (document.getElementById('lyBtn').click(), 0)`,
      (n) => n === 1);
    await app.eval(`document.querySelector('#lyList .lyrow .open').click(); return null;`);
    const pop = await popLabel(app);
    await app.loaded(pop, LOAD_MS);
    await app.until(legend, (l) => l?.sym === 'SPX', { label: pop, timeoutMs: 30000 });
    assert.deepEqual(await app.until(storedGeom(pop), (g) => g !== null, { label: pop }), geom);
  } finally {
    await app.stop();
    app.cleanup();
  }
});

// A desktop text scale zooms the page (GDK_DPI_SCALE here), so its CSS px are larger than the
// screen's units, in which a window is made. Each save and reopen must give the window back at the
// size it had, not shrink it by the zoom.
test('under a desktop text scale a detached window reopens from a saved layout as large as it was', () =>
  withApp({ home: homeWithSimSource(), env: { GDK_DPI_SCALE: '1.5' } }, async (app) => {
    await app.loaded('main', LOAD_MS);
    await app.until(legend, (l) => l?.sym === 'SPX', { timeoutMs: 30000 });
    await app.eval(`document.querySelector('#charts .chartbox.active [data-a="pop"]').click(); return null;`);
    const pop = await popLabel(app);
    await app.loaded(pop, LOAD_MS);
    const geom = await app.until(storedGeom(pop), (g) => g !== null, { label: pop });
    assert.ok(geom.w === 1100 && geom.h === 680, `the window opened at 1100 x 680 stores ${JSON.stringify(geom)}`);
    await saveLayout(app, 'Desk');
    await app.until(`return document.querySelectorAll('#lyList .lyrow').length`, (n) => n === 1);
    await app.eval(`document.querySelector('#lyList .lyrow .open').click(); return null;`);
    const again = await popLabel(app, { except: [pop] });
    await app.loaded(again, LOAD_MS);
    await app.until(legend, (l) => l?.sym === 'SPX', { label: again, timeoutMs: 30000 });
    assert.deepEqual(await app.until(storedGeom(again), (g) => g !== null, { label: again }), geom);
  }));
