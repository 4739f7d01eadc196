// Level bells in Chromium on the preview back end, clock pinned: the detector rings once as crafted
// ticks come near an enabled level, the note fades; the bell buttons, the near-distance field and
// the break-and-retest bell; one note per tested line.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite } from './harness.mjs';
import { audioProbe, bar, routeShell, seed, settle, shellProbe } from './page-kit.mjs';
import { nearDefault } from '../../src/core/pref-keys.js';

const NOW = '2025-07-16T10:40:00-04:00';
const NOW_MS = Date.parse(NOW);

let suite;
let shellJs;
before(async () => {
  [suite, shellJs] = await Promise.all([startSuite(), shellProbe()]);
});
after(async () => { await suite?.close(); });

// Only the prior-day-high bell is on (or the given choice); one chart of `sym`.
async function bellPage(sym = 'ES', bells = { pd: true }) {
  const page = await suite.newPage({ time: NOW });
  await page.setViewportSize({ width: 1400, height: 800 });
  await page.addInitScript(audioProbe);
  await routeShell(page, shellJs);
  await seed(page, suite.url('probe.html'), {
    'qv.stacked1': true, 'qv.market': false, 'qv.layout': '1', 'qv.charts': [{ sym, tf: '5' }], 'qv.bells': bells,
  });
  await page.goto(suite.url('index.html'));
  await settle(page);
  await page.clock.runFor(100);
  await settle(page);
  return page;
}

const tick = (page, price, dtMs) =>
  page.evaluate(([p, t]) => window.shell.deliverTick({ symbol: 'ES', t, price: p, size: 1, side: 0 }), [price, NOW_MS + dtMs]);
const notes = (page) => page.$$eval('#toasts .toast', (ts) => ts.map((t) => [t.className, t.innerText.replace(/\s+/g, ' ').trim()]));
const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), key);

test('near an enabled level the bell rings once per approach, and its note fades after 4 s', async () => {
  const page = await bellPage();
  const pdh = await page.evaluate(() => window.shell.charts[0].levels.pdh);
  assert.equal(typeof pdh, 'number');
  const near = Number(await page.inputValue('#nearPts'));
  assert.ok(near >= 0.25, `near distance ${near}`);

  const steps = [-5, -0.5, -0.8, 0.9, -0.2];
  for (const [k, d] of steps.entries()) await tick(page, pdh + d * near, 250 * (k + 1));
  const price = pdh - 0.5 * near;
  const below = (pdh - price).toFixed(2);
  assert.deepEqual(await notes(page), [['toast near', `ES near PDH ${pdh.toFixed(2)} Price ${price.toFixed(2)}, ${below} pts below`]]);
  assert.deepEqual(await page.evaluate(() => window.audioLog.tones), [1046, 1318]);

  // Away beyond twice the distance re-arms; back near rings again.
  await tick(page, pdh + 2.1 * near, 2000);
  await tick(page, pdh + 0.5 * near, 2250);
  assert.equal((await notes(page)).length, 2);
  assert.equal(await page.evaluate(() => window.audioLog.tones.length), 4);

  // Both notes came at the same moment of the pinned clock.
  await page.clock.runFor(3999);
  assert.deepEqual((await notes(page)).map(([c]) => c), ['toast near', 'toast near']);
  await page.clock.runFor(1);
  assert.deepEqual((await notes(page)).map(([c]) => c), ['toast near fade', 'toast near fade']);
  await page.clock.runFor(400);
  assert.deepEqual(await notes(page), []);
  assert.deepEqual(page.pageErrors, []);
});

test('a bell switched on after ticks with every bell off starts from the price it then sees', async (t) => {
  const ways = [
    ['by its button in this window', (page) => page.click('.bell[data-bell="pd"]')],
    ['by another window', (page) => page.evaluate(() => {
      const text = JSON.stringify({ pd: true });
      localStorage.setItem('qv.bells', text);
      window.dispatchEvent(new StorageEvent('storage', { key: 'qv.bells', newValue: text }));
    })],
  ];
  for (const [name, switchOn] of ways) {
    await t.test(name, async () => {
      const page = await bellPage('ES', {});
      const pdh = await page.evaluate(() => window.shell.charts[0].levels.pdh);
      const near = Number(await page.inputValue('#nearPts'));
      // Far, then near: with every bell off nothing is armed and nothing rings.
      await tick(page, pdh - 5 * near, 250);
      await tick(page, pdh - 0.5 * near, 500);
      await switchOn(page);
      // Already near when the bell comes on: silent, as a level first seen near.
      await tick(page, pdh - 0.4 * near, 750);
      assert.deepEqual(await notes(page), []);
      // Away beyond twice the distance and back: one ring.
      await tick(page, pdh - 3 * near, 1000);
      await tick(page, pdh - 0.5 * near, 1250);
      assert.equal((await notes(page)).length, 1);
      assert.deepEqual(await page.evaluate(() => window.audioLog.tones), [1046, 1318]);
      assert.deepEqual(page.pageErrors, []);
      await page.close();
    });
  }
});

test('a detached window rings no level bell of its own: only the main window does', async () => {
  const bars = Array.from({ length: 30 }, (_, k) => bar(NOW_MS / 1000 - 300 * (30 - k), 6290));
  const page = await suite.newPage({
    time: NOW, bridge: { label: 'pop-abc', replies: { history: { value: bars }, get_levels: { value: { pdh: 6300 } } } },
  });
  await page.setViewportSize({ width: 1100, height: 700 });
  await page.addInitScript(audioProbe);
  await routeShell(page, shellJs);
  await seed(page, suite.url('probe.html'), {
    'qv.stacked1': true, 'qv.market': false, 'qv.bells': { pd: true },
    'qv.pop.abc.charts': [{ sym: 'ES', tf: '5' }], 'qv.pop.abc.layout': '1',
  });
  await page.goto(suite.url('index.html?pop=abc'));
  await settle(page);
  await page.clock.runFor(100);
  await settle(page);
  assert.equal(await page.evaluate(() => window.shell.charts[0].levels.pdh), 6300, 'the window has the level');
  await tick(page, 6280, 250);
  await tick(page, 6299.9, 500);
  await page.clock.runFor(100);
  assert.deepEqual(await notes(page), []);
  assert.deepEqual(await page.evaluate(() => window.audioLog.tones), []);
  assert.deepEqual(page.pageErrors, []);
});

test('the bell buttons, the near-distance field and the break-and-retest bell', async () => {
  const page = await bellPage();
  const bells = () => page.$$eval('.side .bell[data-bell]', (bs) => bs.filter((b) => b.classList.contains('on')).map((b) => b.dataset.bell));
  assert.deepEqual(await bells(), ['pd']);
  assert.equal(await page.getAttribute('.bell[data-bell="em"]', 'aria-label'), 'Sound near expected move');
  await page.click('.bell[data-bell="pc"]');
  assert.deepEqual(await stored(page, 'qv.bells'), { pd: true, pc: true });
  assert.deepEqual(await bells(), ['pd', 'pc']);
  const pressed = await page.$$eval('.side .bell[data-bell]', (bs) => bs.filter((b) => b.getAttribute('aria-pressed') === 'true').map((b) => b.dataset.bell));
  assert.deepEqual(pressed, ['pd', 'pc'], 'a screen reader hears the bells that are on as pressed');

  const before = await page.inputValue('#nearPts');
  for (const entry of ['0', '-1']) {
    await page.fill('#nearPts', entry);
    await page.press('#nearPts', 'Enter');
    assert.equal(await page.inputValue('#nearPts'), before);
  }
  await page.fill('#nearPts', '2');
  await page.press('#nearPts', 'Enter');
  assert.equal(await stored(page, 'qv.near.ES'), 2);
  assert.equal(await stored(page, 'qv.near.SPX'), null);
  assert.equal(await page.inputValue('#nearPts'), '2.00');
  // Typed key by key: a decimal comma (what the keypad's decimal key types on a German layout)
  // counts as the point.
  for (const [keys, near] of [[['1', '.', '5'], 1.5], [['2', ',', '7', '5'], 2.75]]) {
    await page.fill('#nearPts', '');
    for (const key of keys) await page.press('#nearPts', key);
    await page.press('#nearPts', 'Enter');
    assert.equal(await stored(page, 'qv.near.ES'), near, keys.join(''));
  }
  // The side panel's refresh every second leaves a distance being typed alone.
  await page.fill('#nearPts', '3');
  await page.clock.runFor(2000);
  assert.equal(await page.inputValue('#nearPts'), '3');
  await page.press('#nearPts', 'Enter');
  assert.equal(await stored(page, 'qv.near.ES'), 3);

  // A tested line: one note whichever chart reports it, the chime while the bell is on.
  const test1 = { kind: 'cont', trend: 'up', i: 30, p: 6300, quiet: true };
  await page.evaluate((line) => {
    const chart = window.shell.charts[0];
    chart.cb.tested(chart, line);
    chart.cb.tested(chart, { ...line });
  }, test1);
  assert.deepEqual(await notes(page), [['toast near', 'ES 5m Continuation tested At 6300.00, quiet retest (less volume than the break)']]);
  assert.equal(await page.$eval('#toasts b', (b) => b.className), 'tested up');
  assert.deepEqual(await page.evaluate(() => window.audioLog.tones), [1046, 1318]);

  assert.equal(await page.getAttribute('#bnrBell', 'aria-pressed'), 'true');
  await page.click('#bnrBell');
  assert.equal(await stored(page, 'qv.bnrBell'), false);
  assert.equal(await page.getAttribute('#bnrBell', 'aria-pressed'), 'false');
  await page.evaluate(() => {
    const chart = window.shell.charts[0];
    chart.cb.tested(chart, { kind: 'rev', trend: 'up', i: 31, p: 6290, quiet: false });
  });
  assert.deepEqual((await notes(page))[1], ['toast near', 'ES 5m Reversal tested At 6290.00']);
  assert.equal(await page.$eval('#toasts .toast:last-child b', (b) => b.className), 'tested down');
  assert.equal(await page.evaluate(() => window.audioLog.tones.length), 2);
  await page.clock.runFor(6400);
  assert.deepEqual(await notes(page), []);
  assert.deepEqual(page.pageErrors, []);
});

test('a sleeping chart that a saved layout gives another symbol rings nothing with its old symbol\u2019s levels', async () => {
  const page = await suite.newPage({ time: NOW });
  await page.setViewportSize({ width: 1400, height: 800 });
  await page.addInitScript(audioProbe);
  await routeShell(page, shellJs);
  await seed(page, suite.url('probe.html'), {
    'qv.stacked1': true, 'qv.market': false, 'qv.layout': '2v', 'qv.bells': { pd: true },
    'qv.charts': [{ sym: 'NQ', tf: '5' }, { sym: 'SPX', tf: '5' }],
  });
  await page.goto(suite.url('index.html'));
  for (let i = 0; i < 3; i++) {
    await settle(page);
    await page.clock.runFor(500);
  }
  const spxHigh = await page.evaluate(() => window.shell.charts[1].levels.pdh);
  assert.equal(typeof spxHigh, 'number');
  // One chart shown: the SPX chart sleeps, then takes ES, as opening a saved layout does.
  await page.evaluate(() => window.shell.setLayoutKind('1'));
  await page.evaluate(() => window.shell.charts[1].configure({ sym: 'ES', tf: '5' }));
  assert.deepEqual(await page.evaluate(() => window.shell.charts[1].levels), {});
  await tick(page, spxHigh + 5, 1000);
  await tick(page, spxHigh + 0.1, 1250);
  assert.deepEqual(await notes(page), []);
  assert.deepEqual(page.pageErrors, []);
});

test('at start-up the near-distance field shows the distance the bells ring at once the chart has bars', async () => {
  // SPY's distance is a few cents; filled before its bars were in, the field read the 2.00 of no price.
  const page = await bellPage('SPY');
  await page.clock.runFor(1000);
  await settle(page);
  const close = await page.evaluate(() => window.shell.charts[0].last.c);
  assert.equal(await page.inputValue('#nearPts'), nearDefault(close).toFixed(2));
  assert.notEqual(nearDefault(close), 2);
  assert.deepEqual(page.pageErrors, []);
});

test('the near-distance field follows a symbol typed into the active chart', async () => {
  const page = await bellPage();
  const field = () => page.inputValue('#nearPts');
  const expected = async () => nearDefault(await page.evaluate(() => window.shell.charts[0].last.c)).toFixed(2);
  assert.equal(await field(), await expected());
  const esNear = await field();

  // A symbol priced far below ES: its distance is a few cents, ES's is points.
  await page.fill('#sym', 'QQQ');
  await page.press('#sym', 'Enter');
  for (let i = 0; i < 3; i++) {
    await settle(page);
    await page.clock.runFor(500);
  }
  assert.equal(await page.evaluate(() => window.shell.charts[0].sym), 'QQQ');
  assert.equal(await field(), await expected());
  assert.notEqual(await field(), esNear);

  // An edit now belongs to the symbol shown.
  await page.fill('#nearPts', '0.5');
  await page.press('#nearPts', 'Enter');
  assert.equal(await stored(page, 'qv.near.QQQ'), 0.5);
  assert.equal(await stored(page, 'qv.near.ES'), null);
  assert.deepEqual(page.pageErrors, []);
});

test('during bar replay the bells ring at the live levels, never at the replayed day\u2019s', async () => {
  const page = await bellPage();
  const live = await page.evaluate(() => window.shell.charts[0].levels.pdh);
  await page.evaluate(() => window.shell.charts[0].startReplay());
  const replayed = await page.evaluate(() => window.shell.charts[0].levels.pdh);
  assert.equal(typeof replayed, 'number');
  const near = Number(await page.inputValue('#nearPts'));
  assert.ok(Math.abs(replayed - live) > 3 * near, `replayed ${replayed}, live ${live}`);

  // Live prices reach the replayed day's high first: nothing rings.
  await tick(page, replayed + 5 * near, 250);
  await tick(page, replayed + 0.2 * near, 500);
  assert.deepEqual(await notes(page), []);
  // Then the live one: it rings as it would outside replay.
  await tick(page, live + 5 * near, 750);
  await tick(page, live + 0.2 * near, 1000);
  assert.deepEqual((await notes(page)).map(([, text]) => text.split(' Price')[0]), [`ES near PDH ${live.toFixed(2)}`]);
  assert.deepEqual(page.pageErrors, []);
});
