// Saved layouts in the real page, the main window and a detached window as two pages of one
// browser context, each with a recording fake of the shell's bridge: saving (with the open
// detached window), the list, reopening (closing the open windows, reopening the saved one at its
// place), deleting, and a layout whose charts or windows no longer validate.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite } from './harness.mjs';
import { addGate, routeShell, seed, settle, shellProbe, until } from './page-kit.mjs';

const NOW = '2025-07-16T10:40:00-04:00';
const CHARTS = [{ sym: 'SPX', tf: '5' }, { sym: 'ES', tf: '1' }, { sym: 'ES', tf: '5' }, { sym: 'SPY', tf: '5' }];

let suite;
let shellJs;
before(async () => {
  [suite, shellJs] = await Promise.all([startSuite(), shellProbe()]);
});
after(async () => { await suite?.close(); });

async function mainPage(context, storage = {}, { gate = false } = {}) {
  const page = await suite.newPage({ context, time: NOW, bridge: { label: 'main' } });
  await page.setViewportSize({ width: 1400, height: 860 });
  if (gate) await addGate(page);
  await routeShell(page, shellJs);
  await seed(page, suite.url('probe.html'), { 'qv.stacked1': true, 'qv.layout': '2v', 'qv.charts': CHARTS, ...storage });
  await page.goto(suite.url('index.html'));
  await settle(page);
  return page;
}

async function popPage(context, made) {
  const page = await suite.newPage({ context, time: NOW, bridge: { label: made.label } });
  await page.setViewportSize({ width: 900, height: 600 });
  await routeShell(page, shellJs);
  await page.goto(suite.url(made.options.url));
  await settle(page);
  return page;
}

const creates = (page) => page.evaluate(() => window.fakeBridge.calls.filter((c) => c.op === 'window.create'));
const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), key);
const rows = (page) => page.$$eval('#lyList > *', (els) => els.map((e) => e.textContent));
const mainCharts = (page) => page.evaluate(() => window.shell.charts.map((c) => `${c.sym} ${c.tf}`));

async function saveAs(page, name) {
  await page.fill('#lyName', name);
  await page.press('#lyName', 'Enter');
}

test('a layout is saved with the open detached window, reopened with it at its place, and deleted', async () => {
  const context = await suite.newContext();
  const main = await mainPage(context);
  await main.click('#lyBtn');
  assert.equal(await main.getAttribute('#lyBtn', 'aria-expanded'), 'true');
  assert.deepEqual(await rows(main), ['None yet. Set up your charts and windows, then name it below.']);

  // A detached window of the second chart, open while saving.
  await main.click('#lyBtn');
  await main.locator('.chartbox [data-a="pop"]').nth(1).click();
  const [made] = await creates(main);
  const pop = await popPage(context, made);
  const popGeom = await stored(pop, `qv.pop.${made.label.slice(4)}.geom`);

  await main.click('#lyBtn');
  await saveAs(main, '   ');
  assert.deepEqual(await rows(main), ['None yet. Set up your charts and windows, then name it below.']);
  await saveAs(main, '  Morning  ');
  await saveAs(main, 'Evening');
  assert.equal(await main.inputValue('#lyName'), '');
  // The border between the two stacked charts moved before saving.
  // So did the first chart's script switches.
  await main.evaluate(() => { window.shell.layoutState.row = 0.3; window.shell.charts[0].scriptsOn = { s1: true }; });
  await saveAs(main, 'Morning');
  assert.deepEqual(await rows(main), ['Evening2 charts · 1 window×', 'Morning2 charts · 1 window×']);
  const [, saved] = await stored(main, 'qv.layouts');
  assert.equal(saved.name, 'Morning');
  assert.deepEqual([saved.kind, saved.col, saved.row], ['2v', 0.5, 0.3]);
  assert.deepEqual(saved.charts.map((c) => `${c.sym} ${c.tf}`), ['SPX 5', 'ES 1', 'ES 5', 'SPY 5']);
  assert.deepEqual(saved.charts[0].scr, { s1: true });
  assert.deepEqual(saved.pops.map((p) => [p.charts.map((c) => c.sym), p.linked, p.geom]), [[['ES'], false, popGeom]]);

  // Something else on screen, then the layout again.
  // Escape while typing stays in the field; outside it, it hides the menu.
  await main.press('#lyName', 'Escape');
  assert.equal(await main.isVisible('#lyMenu'), true);
  await main.evaluate(() => document.activeElement.blur());
  await main.keyboard.press('Escape');
  assert.equal(await main.isHidden('#lyMenu'), true);
  await main.evaluate(() => {
    window.shell.setLayoutKind('1');
    window.shell.layoutState.row = 0.6;
    window.shell.charts[0].scriptsOn = { s1: false };
  });
  await main.locator('.chartbox [data-a="max"]').first().click();
  await main.fill('#sym', 'NQ');
  await main.press('#sym', 'Enter');
  await main.click('#lyBtn');
  await main.click('#lyList .lyrow:nth-child(2) .open');
  assert.equal(await main.isHidden('#lyMenu'), true);
  await until(() => pop.evaluate(() => window.fakeBridge.calls.filter((c) => c.op === 'window.close').length), (n) => n === 1);
  await settle(main);
  assert.deepEqual(await mainCharts(main), ['SPX 5', 'ES 1', 'ES 5', 'SPY 5']);
  assert.deepEqual(await main.evaluate(() => window.shell.charts[0].scriptsOn), { s1: true }, 'the script switches come back');
  assert.deepEqual(await main.evaluate(() => {
    const { kind, row, max } = window.shell.layoutState;
    return [kind, row, max, document.querySelector('.charts').classList.contains('maxed')];
  }), ['2v', 0.3, null, false]);
  assert.equal(await main.evaluate(() => window.shell.activeChart().slot), 0);
  assert.equal(await main.textContent('#tfLab'), '5m');
  assert.equal((await creates(main)).length, 1);
  await main.clock.runFor(400);
  const reopened = (await creates(main))[1];
  assert.notEqual(reopened.label, made.label);
  assert.equal(reopened.options.title, 'ES · Pemola Chart');
  assert.deepEqual([reopened.options.x, reopened.options.y, reopened.options.width, reopened.options.height],
    [popGeom.x, popGeom.y, popGeom.w, popGeom.h]);
  assert.equal(await stored(main, `qv.pop.${reopened.label.slice(4)}.linked`), false);

  // Deleting asks nothing and keeps the menu open.
  await main.click('#lyBtn');
  await main.click('#lyList .lyrow:nth-child(1) .x');
  assert.equal(await main.isVisible('#lyMenu'), true);
  assert.deepEqual(await rows(main), ['Morning2 charts · 1 window×']);
  assert.deepEqual((await stored(main, 'qv.layouts')).map((l) => l.name), ['Morning']);
  await context.close();
});

test('a detached window closed before its page ran is not saved in a layout; one still loading is', async () => {
  const context = await suite.newContext();
  const main = await mainPage(context);
  // Two windows whose pages never run here: the first stands for one the user closed at once (the
  // shell has destroyed it), the second for one still loading.
  await main.locator('.chartbox [data-a="pop"]').nth(0).click();
  await main.locator('.chartbox [data-a="pop"]').nth(1).click();
  const [closed, loading] = await creates(main);
  await main.evaluate((label) => { window.fakeBridge.open = window.fakeBridge.open.filter((l) => l !== label); }, closed.label);

  await main.click('#lyBtn');
  await saveAs(main, 'After');
  await until(() => stored(main, 'qv.layouts'), (list) => list?.length === 1);
  const [saved] = await stored(main, 'qv.layouts');
  assert.deepEqual(saved.pops.map((p) => p.charts.map((c) => c.sym)), [['ES']]);
  const popKeys = await main.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('qv.pop.')).sort());
  const id = loading.label.slice(4);
  assert.deepEqual(popKeys, [`qv.pop.${id}.charts`, `qv.pop.${id}.layout`, `qv.pop.${id}.linked`]);
  await context.close();
});

test('a layout whose charts or windows no longer validate opens what is valid and says what was left out', async () => {
  const context = await suite.newContext();
  const main = await mainPage(context, {
    'qv.layouts': [
      { name: 'Old <b>', kind: '2', col: 0.4, row: 0.5,
        charts: [{ sym: 'BAD SYMBOL!', tf: '5' }, { sym: '/NQ', tf: '15', cmp: ['ES', '<i>'] }],
        pops: [{ charts: [{ sym: 'YM', tf: '7' }], linked: true }, { charts: [{ sym: 'RTY', tf: '5' }], linked: true }] },
      { name: 'Four', kind: '4', charts: CHARTS, pops: [] },
    ],
  });
  await main.click('#lyBtn');
  assert.deepEqual(await rows(main), ['Old <b>2 charts · 2 windows×', 'Four4 charts×']);
  await main.click('#lyList .lyrow:nth-child(1) .open');
  await settle(main);
  assert.deepEqual((await mainCharts(main)).slice(0, 2), ['SPX 5', 'NQ 15']);
  assert.deepEqual(await main.evaluate(() => window.shell.charts[1].cmp), ['ES']);
  assert.equal(await main.evaluate(() => window.shell.layoutState.kind), '2');
  const note = await until(() => main.$$eval('#toasts .toast', (els) => els.map((e) => e.textContent)), (n) => n.length > 0);
  assert.deepEqual(note, ['Layout “Old <b>” opened in partLeft out: chart 1 (BAD SYMBOL!); the compared symbol <i> on chart 2; detached window 1 (YM).']);
  await main.clock.runFor(400);
  const made = await creates(main);
  assert.deepEqual(made.map((c) => c.options.title), ['RTY · Pemola Chart']);
  assert.equal(await stored(main, `qv.pop.${made[0].label.slice(4)}.linked`), true);
  await context.close();
});

test('a linked window of a layout shows the symbol that the layout puts in the main window\u2019s active chart', async () => {
  const context = await suite.newContext();
  const main = await mainPage(context, {
    'qv.layout': '1', 'qv.charts': [{ sym: 'NQ', tf: '5' }, ...CHARTS.slice(1)],
    'qv.layouts': [{ name: 'Index', kind: '1', col: 0.5, row: 0.5, charts: CHARTS, pops: [{ charts: [{ sym: 'SPX', tf: '1' }], linked: true }] }],
  });
  await main.click('#lyBtn');
  await main.click('#lyList .lyrow .open');
  await settle(main);
  await main.clock.runFor(400);
  const [made] = await creates(main);
  const pop = await popPage(context, made);
  assert.deepEqual(await pop.evaluate(() => window.shell.charts.map((c) => `${c.sym} ${c.tf}`)), ['SPX 1']);
  assert.equal(await stored(main, 'qv.linkSym'), 'SPX');
  await context.close();
});

test('a layout opened while another is still opening reopens only its own windows', async (t) => {
  const layout = (name, sym) => ({ name, kind: '1', col: 0.5, row: 0.5, charts: CHARTS, pops: [{ charts: [{ sym, tf: '5' }], linked: false }] });
  const cases = [
    { name: 'the second comes during the pause before the first one\u2019s windows open', holdHistory: false },
    { name: 'the second comes while the first one\u2019s charts still load', holdHistory: true },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const context = await suite.newContext();
      const main = await mainPage(context, { 'qv.layout': '1', 'qv.layouts': [layout('Dow', 'YM'), layout('Small caps', 'RTY')] }, { gate: true });
      if (c.holdHistory) await main.evaluate(() => window.gate.hold.add('history'));
      await main.click('#lyBtn');
      await main.click('#lyList .lyrow:nth-child(1) .open');
      await main.click('#lyBtn');
      await main.click('#lyList .lyrow:nth-child(2) .open');
      await main.evaluate(() => {
        window.gate.hold.clear();
        window.gate.pending.forEach((p, i) => window.gate.release(i));
      });
      await settle(main);
      await main.clock.runFor(400);
      assert.deepEqual((await creates(main)).map((m) => m.options.title), ['RTY \u00b7 Pemola Chart']);
      await context.close();
    });
  }
});

test('a save that waits for the shell\u2019s window list keeps what a delete or another save did meanwhile', async () => {
  const context = await suite.newContext();
  const main = await mainPage(context);
  await main.click('#lyBtn');
  await saveAs(main, 'Morning');
  await saveAs(main, 'Evening');
  // The shell's answers to "which windows are open" wait until the test lets them go, in order.
  await main.evaluate(() => {
    const labels = window.pemola.window.labels;
    window.heldLabels = [];
    window.pemola.window.labels = () => new Promise((resolve) => window.heldLabels.push(() => resolve(labels())));
  });
  await saveAs(main, 'Noon');
  await main.click('#lyList .lyrow:nth-child(2) .x');
  await saveAs(main, 'Late');
  assert.equal(await main.evaluate(() => window.heldLabels.length), 2);
  for (const i of [0, 1]) await main.evaluate((k) => window.heldLabels[k](), i);
  await until(() => main.inputValue('#lyName'), (text) => text === '');
  assert.deepEqual((await stored(main, 'qv.layouts')).map((l) => l.name), ['Morning', 'Noon', 'Late']);
  assert.deepEqual((await rows(main)).map((r) => r.split('2 charts')[0]), ['Morning', 'Noon', 'Late']);
  await context.close();
});

test('more saved layouts than the window is high: the list scrolls inside the menu and every row and the name field are in reach', async () => {
  const many = Array.from({ length: 40 }, (_, i) => ({ name: `Layout ${i + 1}`, kind: '1', col: 0.5, row: 0.5,
    charts: [{ sym: i === 39 ? 'NVDA' : 'SPX', tf: '5' }, ...CHARTS.slice(1)], pops: [] }));
  const context = await suite.newContext();
  const main = await mainPage(context, { 'qv.layouts': many });
  await main.click('#lyBtn');
  // What lies under a point of the window: the pointer reaches only that.
  const under = (sel, at = 'centre') => main.evaluate(([s, where]) => {
    const el = s === 'last row' ? document.querySelector('#lyList .lyrow:last-child .open') : document.querySelector(s);
    const r = el.getBoundingClientRect();
    const y = where === 'centre' ? r.top + r.height / 2 : r.top;
    return { inside: r.top >= 0 && r.bottom <= innerHeight, hit: el.contains(document.elementFromPoint(r.left + 20, y)), x: r.left + 20, y };
  }, [sel, at]);
  const field = await under('#lyName');
  assert.ok(field.inside && field.hit, JSON.stringify(field));

  const list = await main.$eval('#lyList', (el) => { const r = el.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + 40 }; });
  await main.mouse.move(list.x, list.y);
  await main.mouse.wheel(0, 5000);
  await until(() => under('last row'), (v) => v.inside && v.hit);
  const last = await under('last row');
  assert.equal(await main.evaluate(() => document.scrollingElement.scrollTop), 0);
  await main.mouse.click(last.x, last.y);
  await settle(main);
  assert.deepEqual((await mainCharts(main))[0], 'NVDA 5');
  await context.close();
});
