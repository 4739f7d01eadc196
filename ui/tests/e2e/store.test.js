// The preference store in Chromium's real local storage, across two windows of one origin.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite } from './harness.mjs';

let suite;
before(async () => { suite = await startSuite(); });
after(async () => { await suite?.close(); });

// The probe page with the store started as the page starts it; `query` may carry ?pop=id.
async function storePage(context, query = '') {
  const page = await suite.newPage({ context });
  await page.goto(suite.url(`probe.html${query}`));
  await page.evaluate(() => {
    const p = window.probe;
    const id = new URLSearchParams(location.search).get('pop');
    p.initStore({ storage: p.browserStorage(), windowId: id });
  });
  return page;
}

const storage = (page) => page.evaluate(() => Object.fromEntries(Object.entries(localStorage)));

test('unreadable and wrongly typed items read as their defaults', async () => {
  const page = await storePage();
  const r = await page.evaluate(() => {
    Object.assign(localStorage, {
      'qv.layout': '', 'qv.col': '{oops', 'qv.row': '"0.95"', 'qv.watch': '"ES"', 'qv.show': '{"vwap":"no","fvg":true}',
      'qv.snapPlace': '"desktop"', 'qv.charts': '[{"sym":"NQ","tf":"3"}]', 'qv.bells': '[]',
    });
    const p = window.probe;
    const keys = ['layout', 'col', 'row', 'watch', 'snapPlace', 'charts', 'bells', 'nopanel', 'market', 'snapMark'];
    const out = Object.fromEntries(keys.map((k) => [k, p.readPref(k)]));
    const ui = p.createUiState(5);
    out.vwap = ui.show.vwap;
    out.fvg = ui.show.fvg;
    out.scripts = ui.scripts.map((s) => [s.id, s.on]);
    return out;
  });
  assert.deepEqual(r, {
    layout: '2v', col: 0.5, row: 0.5, watch: ['SPX', 'ES', 'SPY', 'QQQ', 'NVDA', 'VIX'], snapPlace: 'pictures',
    charts: [{ sym: 'SPX', tf: '5' }, { sym: 'ES', tf: '1' }, { sym: 'ES', tf: '5' }, { sym: 'SPY', tf: '5' }],
    bells: { pd: true, pdl: true, on: true, orb: true }, nopanel: false, market: true, snapMark: true,
    vwap: true, fvg: true, scripts: [['s1', false], ['s2', false]],
  });
});

// Windows of one origin share the storage, but a write reaches another window's view a moment
// later: a test reads what another window wrote only after waiting for it to arrive.
test('per-window keys of a detached window', async () => {
  const context = await suite.newContext();
  const main = await storePage(context);
  const pop = await storePage(context, '?pop=lx2k9abc');
  await main.evaluate(() => { window.probe.writePref('layout', '4'); window.probe.writePref('col', 0.3); });
  await pop.waitForFunction(() => localStorage.getItem('qv.col') === '0.3', null, { timeout: 5000 });
  const r = await pop.evaluate(() => {
    const p = window.probe;
    const before = { layout: p.readPref('layout'), col: p.readPref('col'), nopanel: p.readPref('nopanel'), key: p.keyFor('layout') };
    p.writePref('layout', '1');
    p.writePref('charts', [{ sym: 'NQ', tf: '5' }]);
    p.writePref('watch', ['SPX', 'NQ']);
    return before;
  });
  assert.deepEqual(r, { layout: '2v', col: 0.5, nopanel: true, key: 'pop.lx2k9abc.layout' });
  assert.deepEqual(await storage(pop), {
    'qv.layout': '"4"', 'qv.col': '0.3', 'qv.pop.lx2k9abc.layout': '"1"',
    'qv.pop.lx2k9abc.charts': '[{"sym":"NQ","tf":"5"}]', 'qv.watch': '["SPX","NQ"]',
  });
  assert.equal(await main.evaluate(() => window.probe.readPref('layout')), '4');
});

test('a drawing changed in one window refreshes the other, not the writer', async () => {
  const context = await suite.newContext();
  const a = await storePage(context);
  const b = await storePage(context);
  const watch = () => window.probe.onDrawingsChanged(() => {
    window.changes = (window.changes ?? 0) + 1;
    window.seen = window.probe.drawingsOf('ES').length;
  });
  await a.evaluate(watch);
  await b.evaluate(watch);
  assert.equal(await a.evaluate(() => window.probe.drawingsOf('ES').length), 0);
  await b.evaluate(() => {
    const p = window.probe;
    p.drawingsOf('ES').push({ id: 1, type: 'hline', color: '#fde68a', pts: [{ t: 1752676800, p: 6300 }] });
    p.saveDrawings('ES');
  });
  await a.waitForFunction(() => window.changes === 1);
  assert.equal(await a.evaluate(() => window.seen), 1, 'the cached list was dropped and read again');
  assert.equal(await b.evaluate(() => window.changes ?? 0), 0);
  // A drawing of an independent detached window lives under its own namespace.
  await b.evaluate(() => {
    const p = window.probe;
    p.setDrawingNamespace('popX.');
    p.drawingsOf('ES').push({ id: 2, type: 'text', color: '#e6e9ee', pts: [{ t: 1, p: 2 }], text: 'mine', _w: 30 });
    p.saveDrawings('ES');
  });
  await a.waitForFunction(() => window.changes === 2);
  assert.equal(await a.evaluate(() => window.probe.drawingsOf('ES').length), 1);
  const stored = await storage(a);
  assert.equal(stored['qv.drawings.popX.ES'], '[{"id":2,"type":"text","color":"#e6e9ee","pts":[{"t":1,"p":2}],"text":"mine"}]');
});

test('the main window\'s start removes detached leftovers; a detached window removes its keys when it goes', async () => {
  const context = await suite.newContext();
  // Seeded in the page that then starts as the main window, so that its start sees the items.
  const main = await suite.newPage({ context });
  await main.goto(suite.url('probe.html'));
  await main.evaluate(() => Object.assign(localStorage, {
    'qv.pop.old.charts': '[]', 'qv.pop.old.geom': '{}', 'qv.drawings.popold.SPX': '[]', 'qv.drawings.SPX': '[]', 'qv.layout': '"2"',
  }));
  await main.goto(suite.url('index.html'));
  await main.waitForSelector('#statusText');
  const kept = Object.keys(await storage(main));
  assert.ok(kept.includes('qv.drawings.SPX'));
  assert.deepEqual(kept.filter((k) => k.startsWith('qv.pop.') || k.startsWith('qv.drawings.pop')), []);
  assert.deepEqual(main.pageErrors, []);

  const pop = await suite.newPage({ context });
  await pop.goto(suite.url('index.html?pop=abc'));
  await pop.waitForSelector('#statusText');
  assert.equal(await pop.evaluate(() => document.body.classList.contains('pop')), true);
  await pop.evaluate(() => Object.assign(localStorage, {
    'qv.pop.abc.charts': '[]', 'qv.pop.abc.linked': 'true', 'qv.pop.abcd.charts': '[]', 'qv.drawings.popabc.ES': '[]',
  }));
  await pop.goto(suite.url('probe.html'));
  const left = Object.keys(await storage(pop));
  for (const key of ['qv.drawings.popabc.ES', 'qv.pop.abcd.charts']) assert.ok(left.includes(key), key);
  for (const key of ['qv.pop.abc.charts', 'qv.pop.abc.linked']) assert.ok(!left.includes(key), key);
  assert.deepEqual(pop.pageErrors, []);
});
