// Indicator scripts on the real page in Chromium, preview back end, clock pinned: the script rows of
// the side panel, the default scripts drawn on the canvas, the editor's apply, failure and close,
// and the script list and per-chart switches kept across a restart.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite } from './harness.mjs';
import { routeShell, seed, settle, shellProbe } from './page-kit.mjs';

const NOW = '2025-07-16T10:40:00-04:00';
const TWO_CHARTS = { 'qv.layout': '2', 'qv.charts': [{ sym: 'ES', tf: '5' }, { sym: 'SPY', tf: '5' }], 'qv.active': 0 };
const AQUA = '#7dd3fc';
const PURPLE = '#c4a7ff';

let suite;
let shellJs;
before(async () => {
  [suite, shellJs] = await Promise.all([startSuite(), shellProbe()]);
});
after(async () => { await suite?.close(); });

async function frames(page) {
  await page.clock.runFor(40);
  await settle(page);
}

// The real page started on `storage`, or, with `context`, restarted on what that context stored.
async function scriptsPage({ storage = TWO_CHARTS, context, viewport = { width: 1400, height: 860 } } = {}) {
  const page = await suite.newPage({ time: NOW, context });
  await page.setViewportSize(viewport);
  await routeShell(page, shellJs);
  if (!context) await seed(page, suite.url('probe.html'), storage);
  await page.goto(suite.url('index.html'));
  await settle(page);
  await page.clock.runFor(100);
  await frames(page);
  return page;
}

// The rows as {id, name, swatch, on, warning}.
const rows = (page) => page.evaluate(() => [...document.querySelectorAll('#scriptRows .row')].map((r) => ({
  id: r.querySelector('[data-script]').dataset.script,
  name: r.querySelector('.name').title,
  swatch: getComputedStyle(r.querySelector('.sw')).backgroundColor,
  on: r.querySelector('.tog').classList.contains('on'),
  warning: r.querySelector('.name .fail')?.title ?? null,
})));

// How many pixels of a chart's canvas hold a colour.
const countColour = (page, hex, slot = 0) => page.evaluate(([h, s]) => {
  const canvas = window.shell.charts[s].canvas;
  const d = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  const c = [1, 3, 5].map((k) => Number.parseInt(h.slice(k, k + 2), 16));
  let count = 0;
  for (let k = 0; k < d.length; k += 4) {
    if (Math.abs(d[k] - c[0]) <= 6 && Math.abs(d[k + 1] - c[1]) <= 6 && Math.abs(d[k + 2] - c[2]) <= 6) count++;
  }
  return count;
}, [hex, slot]);

// The share of the visible bars where the chart's overlay plot of that title is painted in its
// colour, at the bar's centre and the plot's value there (a row either side for a line between rows).
const onLine = (page, title, slot = 0) => page.evaluate(([t, s]) => {
  const chart = window.shell.charts[s];
  const plot = chart.cb.scriptsFor(chart).overlay.flatMap((r) => r.plots).find((p) => p.title === t);
  if (!plot) return 0;
  const c = [1, 3, 5].map((k) => Number.parseInt(plot.color.slice(k, k + 2), 16));
  const ctx = chart.canvas.getContext('2d');
  const dpr = globalThis.devicePixelRatio || 1;
  let hits = 0;
  let total = 0;
  for (let i = chart.G.iFrom; i <= chart.G.iTo; i++) {
    if (Number.isNaN(plot.data[i])) continue;
    total++;
    const x = Math.round(chart.xOfIdx(i) * dpr);
    const y = Math.round(chart.y(plot.data[i]) * dpr);
    const d = ctx.getImageData(x, y - 1, 1, 3).data;
    for (let k = 0; k < d.length; k += 4) {
      if (Math.abs(d[k] - c[0]) <= 60 && Math.abs(d[k + 1] - c[1]) <= 60 && Math.abs(d[k + 2] - c[2]) <= 60) {
        hits++;
        break;
      }
    }
  }
  return total ? hits / total : 0;
}, [title, slot]);

const foot = (page) => page.evaluate(() => ({ cls: document.getElementById('edFoot').className, text: document.getElementById('edFoot').textContent }));
const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), key);

async function toggle(page, id) {
  await page.click(`#scriptRows [data-script="${id}"]`);
  await frames(page);
}

test('the default scripts are listed off and, switched on, draw over the price and in a pane', async () => {
  const page = await scriptsPage();
  assert.deepEqual(await rows(page), [
    { id: 's1', name: 'EMA cross', swatch: 'rgb(125, 211, 252)', on: false, warning: null },
    { id: 's2', name: 'RSI', swatch: 'rgb(196, 167, 255)', on: false, warning: null },
  ]);
  assert.equal(await page.getAttribute('#scriptRows [data-script="s2"]', 'aria-label'), 'Show RSI');
  assert.equal(await page.textContent('#newScript'), '+ New script');
  // Other drawings share these colours here and there: counts are taken against the chart before.
  const before = { aqua: await countColour(page, AQUA), purple: await countColour(page, PURPLE), other: await countColour(page, AQUA, 1) };

  await toggle(page, 's1');
  await toggle(page, 's2');
  assert.deepEqual((await rows(page)).map((r) => r.on), [true, true]);
  const aqua = await countColour(page, AQUA);
  const purple = await countColour(page, PURPLE);
  assert.ok(aqua > before.aqua + 200, `EMA fast line: ${before.aqua} -> ${aqua} pixels`);
  assert.ok(purple > before.purple + 200, `RSI pane line: ${before.purple} -> ${purple} pixels`);
  assert.ok(await onLine(page, 'EMA fast') > 0.8 && await onLine(page, 'EMA slow') > 0.8);
  // Only the active chart changed.
  assert.equal(await countColour(page, AQUA, 1), before.other);
  assert.deepEqual((await stored(page, 'qv.charts')).map((c) => c.scr), [{ s1: true, s2: true }, {}]);

  // The legend names the overlay's values at the bar under the pointer.
  const box = await page.evaluate(() => {
    const r = window.shell.charts[0].canvas.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 3 };
  });
  await page.mouse.move(box.x, box.y);
  await frames(page);
  assert.match(await page.textContent('.chartbox .legend'), /EMA fast \d+\.\d\d.*EMA slow \d+\.\d\d/);

  // Clean view shows no script output.
  await page.evaluate(() => { window.shell.charts[0].clean = true; window.shell.charts[0].schedule(); });
  await frames(page);
  assert.ok(await countColour(page, AQUA) < before.aqua + 20);

  // Switched off again, the EMA cross leaves the chart at once and the RSI stays.
  await page.evaluate(() => { window.shell.charts[0].clean = false; window.shell.charts[0].schedule(); });
  await frames(page);
  await toggle(page, 's1');
  assert.deepEqual((await rows(page)).map((r) => r.on), [false, true]);
  assert.ok(await countColour(page, AQUA) < before.aqua + 20, 'the EMA lines are gone');
  assert.ok(await countColour(page, PURPLE) > before.purple + 200, 'the RSI pane stays');
  assert.deepEqual((await stored(page, 'qv.charts')).map((c) => c.scr), [{ s1: false, s2: true }, {}]);
  assert.deepEqual(page.pageErrors, []);
});

test('a failing script shows its message in the foot and its row, and the chart keeps drawing the others', async () => {
  const page = await scriptsPage();
  const aquaBefore = await countColour(page, AQUA);
  const purpleBefore = await countColour(page, PURPLE);
  await toggle(page, 's2');
  await page.click('#scriptRows [data-edit="s1"]');
  await frames(page);
  assert.equal(await page.isHidden('#editor'), false);
  assert.equal(await page.textContent('#edName'), 'EMA cross');
  assert.deepEqual((await rows(page)).map((r) => r.on), [false, true], 'Edit leaves the switches alone');
  assert.deepEqual(await foot(page), { cls: 'edfoot', text: 'Ctrl+Enter applies the script and shows it on the selected chart.' });
  assert.equal(await page.evaluate(() => document.activeElement.id), 'edText');

  // Tab puts four blanks in place of the selection; Ctrl+Enter applies.
  await page.evaluate(() => {
    const t = document.getElementById('edText');
    const at = t.value.indexOf('close');
    t.setSelectionRange(at, at + 'close'.length);
  });
  await page.keyboard.press('Tab');
  await page.keyboard.type('clos');
  await page.keyboard.press('Control+Enter');
  await frames(page);
  assert.match(await page.inputValue('#edText'), /fast = ta\.ema\( {4}clos, fastLen\)/);
  assert.deepEqual(await foot(page), { cls: 'edfoot err', text: 'Line 5: unknown name clos' });
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('edFoot')).color), 'rgb(240, 50, 46)');
  const [ema, rsi] = await rows(page);
  assert.deepEqual([ema.on, ema.warning, rsi.warning], [true, 'Line 5: unknown name clos', null]);
  assert.ok(await countColour(page, AQUA) < aquaBefore + 20, 'the failing script draws nothing');
  assert.ok(await countColour(page, PURPLE) > purpleBefore + 200, 'the RSI still draws');

  // A mended script applies, and the report counts what it made.
  await page.fill('#edText', '//@version=5\nindicator("Mid", overlay=true)\nplot(hl2, "Mid", color=color.yellow)\nhline(close, "Last")');
  await page.click('#edApply');
  await frames(page);
  assert.deepEqual(await foot(page), { cls: 'edfoot ok', text: 'Applied: 1 plot, 1 line, on the price chart.' });
  assert.equal(await page.textContent('#edName'), 'Mid');
  assert.deepEqual((await rows(page))[0], { id: 's1', name: 'Mid', swatch: 'rgb(253, 230, 138)', on: true, warning: null });
  assert.ok(await onLine(page, 'Mid') > 0.8);

  // Close drops text that was not applied.
  await page.fill('#edText', 'plot(nothing)');
  await page.click('#edClose');
  await frames(page);
  assert.equal(await page.isHidden('#editor'), true);
  assert.equal((await stored(page, 'qv.scripts'))[0].src.includes('indicator("Mid"'), true);
  assert.equal((await rows(page))[0].warning, null);

  // Opened again, the foot starts afresh; the command key with Enter applies as Ctrl+Enter does.
  await page.click('#scriptRows [data-edit="s1"]');
  await frames(page);
  assert.deepEqual(await foot(page), { cls: 'edfoot', text: 'Ctrl+Enter applies the script and shows it on the selected chart.' });
  await page.fill('#edText', 'plot(close, "Last")');
  await page.keyboard.press('Meta+Enter');
  await frames(page);
  assert.deepEqual(await foot(page), { cls: 'edfoot ok', text: 'Applied: 1 plot, on the price chart.' });
  assert.deepEqual(page.pageErrors, []);
});

test('scripts and each chart\'s switches are kept across a restart', async () => {
  const page = await scriptsPage();
  await toggle(page, 's1');
  await page.click('#newScript');
  await frames(page);
  assert.deepEqual(await foot(page), { cls: 'edfoot ok', text: 'Applied: 3 plots, on the price chart.' });
  assert.equal(await page.textContent('#edName'), 'My indicator');
  const list = await stored(page, 'qv.scripts');
  assert.deepEqual(list.map((s) => [s.id, s.on]), [['s1', false], ['s2', false], [list[2].id, false]]);
  assert.match(list[2].id, /^s17526768\d{5}$/);

  // The second chart has switches of its own.
  await page.click('.chartbox >> nth=1', { position: { x: 200, y: 200 } });
  await frames(page);
  assert.deepEqual((await rows(page)).map((r) => r.on), [false, false, false]);
  const purpleBefore = await countColour(page, PURPLE, 1);
  await toggle(page, 's2');

  const again = await scriptsPage({ context: page.context() });
  assert.deepEqual((await stored(again, 'qv.charts')).map((c) => c.scr), [{ s1: true, [list[2].id]: true }, { s2: true }]);
  assert.deepEqual((await rows(again)).map((r) => [r.name, r.on]), [['EMA cross', false], ['RSI', true], ['My indicator', false]]);
  await again.click('.chartbox >> nth=0', { position: { x: 200, y: 200 } });
  await frames(again);
  assert.deepEqual((await rows(again)).map((r) => r.on), [true, false, true]);
  assert.ok(await onLine(again, 'Basis') > 0.8, 'the new script draws its basis after the restart');
  assert.ok(await countColour(again, PURPLE, 1) > purpleBefore + 200, 'the second chart draws its RSI');
  assert.equal(await again.isHidden('#editor'), true);
  assert.deepEqual([page.pageErrors, again.pageErrors], [[], []]);
});

// A page shorter than a chart's least height, the market strip and the editor together: a
// maximized window on a 1280 x 720 screen under a desktop text scale of 1.5 is 853 x 448 CSS px.
// The chart then runs past its row; the editor's buttons must stay where the pointer reaches them.
test('in a page too short for the charts, the strip and the editor, the editor\'s buttons are in reach', async () => {
  const page = await scriptsPage({ viewport: { width: 853, height: 448 } });
  assert.equal(await page.isHidden('#market'), false);
  await page.click('#newScript');
  await frames(page);
  await page.click('#edApply', { timeout: 2000 });
  await frames(page);
  assert.deepEqual(await foot(page), { cls: 'edfoot ok', text: 'Applied: 3 plots, on the price chart.' });
  await page.click('#edClose', { timeout: 2000 });
  await frames(page);
  assert.equal(await page.isHidden('#editor'), true);
  assert.deepEqual(page.pageErrors, []);
});

test('a script\'s ta.vwap is the chart\'s own VWAP: the legend shows the two alike', async () => {
  const page = await scriptsPage();
  await page.click('#scriptRows [data-edit="s1"]');
  await frames(page);
  await page.fill('#edText', '//@version=5\nindicator("Own VWAP", overlay=true)\nplot(ta.vwap(), "Own")');
  await page.click('#edApply');
  await frames(page);
  assert.deepEqual(await foot(page), { cls: 'edfoot ok', text: 'Applied: 1 plot, on the price chart.' });
  // The legend's values are those of the bar under the pointer.
  const spot = await page.evaluate(() => {
    const c = window.shell.charts[0];
    const r = c.canvas.getBoundingClientRect();
    return { x: r.left + c.xOfIdx(c.bars.length - 3), y: r.top + r.height / 3 };
  });
  await page.mouse.move(spot.x, spot.y);
  await frames(page);
  const legend = await page.evaluate(() => window.shell.charts[0].legendEl.textContent);
  const vwap = /VWAP (\d+\.\d\d)/.exec(legend)?.[1];
  assert.ok(vwap, legend);
  assert.ok(legend.includes(`Own ${vwap}`), legend);
  assert.deepEqual(page.pageErrors, []);
});
