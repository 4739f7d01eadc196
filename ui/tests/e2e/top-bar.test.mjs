// The top bar in Chromium: the symbol box and the previous-symbol chip, the timeframe menu, the
// show toggles, the panel button, the clock, the ES−SPX gap and the active chart's quote.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite } from './harness.mjs';
import { bar, invokes, routeShell, seed, settle, shellProbe, until } from './page-kit.mjs';

const NOW = '2025-07-16T10:40:00-04:00';
const NOW_S = Date.parse(NOW) / 1000;
const BARS = Array.from({ length: 10 }, (_, i) => bar(NOW_S - (9 - i) * 60, 6000 + i));
const TWO = [{ sym: 'SPX', tf: '5' }, { sym: 'NQ', tf: '1' }, { sym: 'ES', tf: '5' }, { sym: 'SPY', tf: '5' }];

let suite;
let shellJs;
before(async () => {
  [suite, shellJs] = await Promise.all([startSuite(), shellProbe()]);
});
after(async () => { await suite?.close(); });

async function barPage(storage = {}, replies = { history: { value: BARS } }) {
  const page = await suite.newPage({ bridge: { replies }, time: NOW });
  await page.setViewportSize({ width: 1600, height: 900 });
  await routeShell(page, shellJs);
  await seed(page, suite.url('probe.html'), { 'qv.stacked1': true, 'qv.charts': TWO, 'qv.layout': '2', ...storage });
  await page.goto(suite.url('index.html'));
  await settle(page);
  return page;
}

const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), key);
const symbols = (page) => page.evaluate(() => window.shell.charts.map((c) => c.sym));
const chip = (page) => page.evaluate(() => {
  const c = document.getElementById('prevSym');
  return c.hidden ? null : c.textContent;
});
const focusedId = (page) => page.evaluate(() => document.activeElement?.id ?? null);
// The chart load calls (cached, history at the chart's own timeframe) made since `from`.
const loadsSince = async (page, from) => (await invokes(page)).slice(from)
  .filter(([c]) => c === 'cached').map(([, a]) => `${a.symbol} ${a.tf}`);

async function typeSymbol(page, text) {
  await page.fill('#sym', text);
  await page.press('#sym', 'Enter');
  await settle(page);
}

test('the symbol box cleans what is typed, refuses what is no symbol, and leaves the box on Enter', async (t) => {
  const page = await barPage();
  const cases = [
    ['a slash, lower case and a blank load ES', '/es ', 'ES', 'ES'],
    ['an ampersand is refused: the box shows the chart\'s symbol again', 'S&P', 'ES', 'ES'],
    ['eleven characters are refused', 'ABCDEFGHIJK', 'ES', 'ES'],
    ['a dot is part of a symbol', 'brk.b', 'BRK.B', 'BRK.B'],
    ['markup is refused, never shown', '<b>x</b>', 'BRK.B', 'BRK.B'],
  ];
  for (const [name, text, box, chart] of cases) {
    await t.test(name, async () => {
      await page.focus('#sym');
      await typeSymbol(page, text);
      assert.equal(await page.inputValue('#sym'), box);
      assert.equal((await symbols(page))[0], chart);
      assert.notEqual(await focusedId(page), 'sym');
    });
  }
  await t.test('the same symbol again stores no previous symbol, but the main window still writes linkSym', async () => {
    await page.evaluate(() => localStorage.setItem('qv.linkSym', '"X"'));
    const prev = await stored(page, 'qv.prevSym.0');
    await typeSymbol(page, 'BRK.B');
    assert.equal(await stored(page, 'qv.prevSym.0'), prev);
    assert.equal(await stored(page, 'qv.linkSym'), 'BRK.B');
  });
  await t.test('leaving the box another way leaves the text unapplied until the next activation', async () => {
    await page.fill('#sym', 'QQQ');
    await page.click('.brand');
    assert.equal((await symbols(page))[0], 'BRK.B');
    await page.evaluate(() => window.shell.activateChart(window.shell.charts[1]));
    assert.equal(await page.inputValue('#sym'), 'NQ');
    // The chart already active, activated again, puts its symbol back too.
    await page.fill('#sym', 'QQQ');
    await page.evaluate(() => window.shell.activateChart(window.shell.charts[1]));
    assert.equal(await page.inputValue('#sym'), 'NQ');
  });
  assert.deepEqual(page.pageErrors, []);
});

test('the previous-symbol chip goes back and forth, and each slot keeps its own', async () => {
  const page = await barPage();
  assert.equal(await chip(page), null);
  await typeSymbol(page, 'NVDA');
  assert.equal(await chip(page), 'SPX');
  await page.click('#prevSym');
  await settle(page);
  assert.deepEqual([(await symbols(page))[0], await chip(page), await page.inputValue('#sym')], ['SPX', 'NVDA', 'SPX']);
  await page.click('#prevSym');
  await settle(page);
  assert.deepEqual([(await symbols(page))[0], await chip(page)], ['NVDA', 'SPX']);

  await page.evaluate(() => window.shell.activateChart(window.shell.charts[1]));
  assert.equal(await chip(page), null, 'slot 1 has none of its own');
  await typeSymbol(page, 'YM');
  assert.equal(await chip(page), 'NQ');
  await page.evaluate(() => window.shell.activateChart(window.shell.charts[0]));
  assert.equal(await chip(page), 'SPX');
  assert.deepEqual([await stored(page, 'qv.prevSym.0'), await stored(page, 'qv.prevSym.1')], ['SPX', 'NQ']);
  // Narrower than 1,200 px the chip gives way.
  await page.setViewportSize({ width: 1100, height: 900 });
  assert.equal(await page.isVisible('#prevSym'), false);
});

test('the timeframe menu: toggles, closes outside and on Escape, and a choice reloads only the active chart', async () => {
  const page = await barPage();
  const expanded = () => page.getAttribute('#tfBtn', 'aria-expanded');
  assert.equal(await page.isVisible('#tfMenu'), false);
  await page.click('#tfBtn');
  assert.deepEqual([await page.isVisible('#tfMenu'), await expanded()], [true, 'true']);
  await page.click('#tfBtn');
  assert.deepEqual([await page.isVisible('#tfMenu'), await expanded()], [false, 'false']);
  await page.click('#tfBtn');
  await page.click('.brand');
  assert.equal(await page.isVisible('#tfMenu'), false, 'a click outside closes it');
  await page.click('#tfBtn');
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#tfMenu'), false, 'Escape closes it');

  await page.evaluate(() => window.shell.activateChart(window.shell.charts[1]));
  const from = (await invokes(page)).length;
  await page.click('#tfBtn');
  await page.click('#tfMenu [data-tf="15s"]');
  await settle(page);
  assert.equal(await page.isVisible('#tfMenu'), false);
  assert.equal(await page.textContent('#tfLab'), '15s');
  assert.deepEqual(await page.$$eval('#tfMenu .on', (els) => els.map((e) => e.dataset.tf)), ['15s']);
  assert.deepEqual(await loadsSince(page, from), ['NQ 15s']);
  assert.deepEqual((await stored(page, 'qv.charts')).map((c) => c.tf), ['5', '15s', '5', '5']);
  await page.evaluate(() => window.shell.activateChart(window.shell.charts[0]));
  assert.equal(await page.textContent('#tfLab'), '5m');
});

test('a narrow window hides the top bar\'s least needed items, and a wide one shows them again', async () => {
  const page = await barPage();
  const hidden = () => page.$$eval('.top .gone', (els) => els.map((e) => e.id || e.className));
  await page.setViewportSize({ width: 682, height: 600 });
  await page.waitForFunction(() => document.querySelector('.top .gone') !== null, null, { polling: 100, timeout: 5000 });
  assert.ok((await hidden()).length > 0);
  await page.setViewportSize({ width: 1600, height: 900 });
  await page.waitForFunction(() => document.querySelector('.top .gone') === null, null, { polling: 100, timeout: 5000 })
    .catch(() => {});
  assert.deepEqual(await hidden(), []);
});

// A 1024 x 600 screen under a desktop text scale of 1.5 gives the page 682 x 368 CSS px, less than
// the timeframe menu is high. The page never scrolls: the menu must, and its last entry be in reach.
test('in a window shorter than the timeframe menu, the menu scrolls and its last timeframe is in reach', async () => {
  const page = await barPage();
  await page.setViewportSize({ width: 682, height: 368 });
  await page.click('#tfBtn');
  const menu = await page.$eval('#tfMenu', (el) => { const r = el.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + 40, bottom: r.bottom }; });
  assert.ok(menu.bottom <= 368, `the menu ends inside the window (${menu.bottom})`);
  // What lies under the week's entry: the pointer reaches only that.
  const week = () => page.evaluate(() => {
    const el = document.querySelector('#tfMenu [data-tf="W"]');
    const r = el.getBoundingClientRect();
    const [x, y] = [r.left + 20, r.top + r.height / 2];
    return { inside: r.top >= 0 && r.bottom <= innerHeight, hit: el.contains(document.elementFromPoint(x, y)), x, y };
  });
  await page.mouse.move(menu.x, menu.y);
  await page.mouse.wheel(0, 2000);
  const last = await until(week, (v) => v.inside && v.hit);
  assert.equal(await page.evaluate(() => document.scrollingElement.scrollTop), 0);
  await page.mouse.click(last.x, last.y);
  await settle(page);
  assert.deepEqual((await stored(page, 'qv.charts')).map((c) => c.tf), ['W', '1', '5', '5']);
});

test('a show toggle flips the active chart\'s flag and the global one; extended hours reloads only that chart', async () => {
  const page = await barPage();
  const on = (key) => page.evaluate((k) => document.querySelector(`.side .tog[data-k="${k}"]`).classList.contains('on'), key);
  const flags = (key) => page.evaluate((k) => window.shell.charts.map((c) => c.show[k]), key);
  assert.equal(await on('eth'), true);

  const from = (await invokes(page)).length;
  await page.click('.side .tog[data-k="eth"]');
  await settle(page);
  assert.equal(await on('eth'), false);
  assert.equal(await page.getAttribute('.side .tog[data-k="eth"]', 'aria-pressed'), 'false');
  assert.deepEqual(await flags('eth'), [false, true, true, true]);
  assert.deepEqual(await loadsSince(page, from), ['SPX 5']);
  assert.equal((await stored(page, 'qv.show')).eth, false);
  assert.deepEqual((await stored(page, 'qv.charts')).map((c) => c.show?.eth), [false, true, true, true]);

  // The other chart keeps its own value; the toggles follow the active chart.
  await page.evaluate(() => window.shell.activateChart(window.shell.charts[1]));
  assert.equal(await on('eth'), true);
  const vwap = await flags('vwap');
  await page.click('.side .tog[data-k="vwap"]');
  await settle(page);
  assert.deepEqual(await flags('vwap'), [vwap[0], !vwap[1], vwap[2], vwap[3]]);
  await page.click('.side .mk[data-k="sweep"]');
  assert.equal(await page.evaluate(() => document.querySelector('.side .mk[data-k="sweep"]').classList.contains('on')),
    (await flags('sweep'))[1]);

  // After a restart each chart has its own value again.
  await page.reload();
  await settle(page);
  assert.deepEqual(await flags('eth'), [false, true, true, true]);
  assert.deepEqual(await flags('vwap'), [vwap[0], !vwap[1], vwap[2], vwap[3]]);
});

test('on an index chart the big-trade and delta toggles hold its future\'s trades: the first on subscribes, the last off gives them up', async () => {
  const page = await barPage({ 'qv.show': { big: false, delta: false } });
  const flowSubs = async (from) => (await invokes(page)).slice(from)
    .filter(([c, a]) => (c === 'subscribe' || c === 'unsubscribe') && a.chart).map(([c, a]) => `${c} ${a.symbol}`);
  const from = (await invokes(page)).length;
  assert.equal(await page.evaluate(() => window.shell.activeChart().sym), 'SPX');
  const steps = [['big', ['subscribe ES']], ['delta', []], ['big', []], ['delta', ['unsubscribe ES']]];
  let seen = 0;
  for (const [key, want] of steps) {
    await page.click(`.side .tog[data-k="${key}"]`);
    await settle(page);
    const now = await flowSubs(from);
    assert.deepEqual(now.slice(seen), want, key);
    seen = now.length;
  }
});

test('the big-trade minimum names the symbol whose trades count and stores only numbers above 0', async () => {
  const page = await barPage();
  const tip = () => page.getAttribute('#bigMin', 'title');
  await page.clock.runFor(1000);
  assert.equal(await tip(), 'Minimum size for a bubble, in ES contracts (SPX uses ES). Each symbol keeps its own.');
  assert.equal(await page.inputValue('#bigMin'), '50');
  await page.fill('#bigMin', '12.6');
  await page.press('#bigMin', 'Tab');
  for (const bad of ['0', '-3']) {
    await page.fill('#bigMin', bad);
    await page.press('#bigMin', 'Tab');
  }
  assert.deepEqual(await stored(page, 'qv.bigMin'), { ES: 13 });
  await page.clock.runFor(1000);
  assert.equal(await page.inputValue('#bigMin'), '13');
  // While the field has the focus, the panel's refresh every second leaves what is typed alone.
  await page.fill('#bigMin', '2');
  await page.clock.runFor(2000);
  assert.equal(await page.inputValue('#bigMin'), '2');
  await page.press('#bigMin', 'Tab');
  assert.deepEqual(await stored(page, 'qv.bigMin'), { ES: 2 });

  await page.evaluate(() => window.shell.activateChart(window.shell.charts[3]));
  await page.clock.runFor(1000);
  assert.equal(await tip(), 'Minimum size for a bubble, in SPY shares. Each symbol keeps its own.');
  assert.equal(await page.inputValue('#bigMin'), '5000');
});

test('the clock, the ES−SPX gap with its average, and the quote of the active chart', async () => {
  const esBars = [bar(NOW_S - 120, 6310), bar(NOW_S - 60, 6311)];
  const page = await barPage({}, { history: { value: esBars }, get_levels: { value: { pc: 6320 } } });
  assert.deepEqual(await page.$$eval('#clock > *', (els) => els.map((e) => `${e.className}:${e.textContent}`)),
    ['d:Wed 7/16', 'z:EDT']);
  assert.equal(await page.textContent('#clock'), 'Wed 7/1610:40:00EDT');
  await page.clock.runFor(1000);
  assert.equal(await page.textContent('#clock'), 'Wed 7/1610:40:01EDT');

  // The quote of the active chart: its newest close against the levels' prior close.
  assert.deepEqual([await page.textContent('#lastSym'), await page.textContent('#last'), await page.textContent('#chg')],
    ['SPX \u2192', '6311.00', '\u22129.00 (\u22120.14%)']);
  assert.equal(await page.getAttribute('#chg', 'class'), 'mono down');

  // ES and SPX answered with the same minute bars: today's average gap is 0. The gap takes its
  // colour only beyond 0.25 from it.
  assert.equal(await page.textContent('#basisAvg'), '\u00b7 avg +0.00');
  const gap = async (symbol, price) => {
    await page.evaluate(([s, p, t]) => window.fakeBridge.emit('tick', { symbol: s, t, price: p, size: 1, side: 0 }),
      [symbol, price, (NOW_S + 1) * 1000]);
    await page.clock.runFor(1000);
    return page.evaluate(() => [document.getElementById('basis').textContent, document.getElementById('basis').className]);
  };
  assert.deepEqual(await gap('ES', 6300.25), ['\u221210.75', 'down'], 'SPX still at its daily close');
  assert.deepEqual(await gap('SPX', 6300), ['+0.25', '']);
  assert.deepEqual(await gap('SPX', 6299.9), ['+0.35', 'up']);
  assert.deepEqual(await gap('SPX', 6300.5), ['\u22120.25', '']);
  assert.deepEqual(await gap('SPX', 6300.75), ['\u22120.50', 'down']);

  // The next round's minute bars fail: today's average and the colour it gives stay.
  await page.evaluate(() => { window.fakeBridge.replies.history = { error: 'not connected' }; });
  await page.clock.fastForward(300000);
  await settle(page);
  await page.clock.runFor(1000);
  assert.equal(await page.textContent('#basisAvg'), '\u00b7 avg +0.00');
  assert.equal(await page.getAttribute('#basis', 'class'), 'down');
});

test('the panel button hides the side panel and the state survives a restart; a refused full screen hides it too', async () => {
  const page = await barPage();
  assert.equal(await page.isVisible('.side'), true);
  await page.click('#panelBtn');
  assert.deepEqual([await page.isVisible('.side'), await page.getAttribute('#panelBtn', 'class')], [false, 'on']);
  assert.equal(await stored(page, 'qv.nopanel'), true);
  await page.reload();
  await settle(page);
  assert.equal(await page.isVisible('.side'), false);
  await page.click('#panelBtn');
  assert.equal(await page.isVisible('.side'), true);

  // Full screen and back: the button is marked while the page is in it.
  const fullScreenChange = () => page.evaluate(() => new Promise((resolve) => {
    const marked = () => document.getElementById('fsBtn').classList.contains('on');
    document.addEventListener('fullscreenchange', () => resolve([!!document.fullscreenElement, marked()]), { once: true });
  }));
  for (const expected of [[true, true], [false, false]]) {
    const changed = fullScreenChange();
    await page.click('#fsBtn');
    assert.deepEqual(await changed, expected);
  }
  assert.equal(await page.isVisible('.side'), true);

  await page.evaluate(() => {
    document.documentElement.requestFullscreen = () => Promise.reject(new Error('refused'));
  });
  await page.click('#fsBtn');
  await settle(page);
  assert.equal(await page.isVisible('.side'), false);
  assert.deepEqual(page.pageErrors, []);
});

test('page keys: Escape restores a maximized chart; Backspace in the symbol box edits the text and deletes nothing', async () => {
  const page = await barPage();
  await page.evaluate(() => window.shell.toggleMax(window.shell.charts[1]));
  await page.clock.runFor(20);
  assert.equal(await page.getAttribute('#charts', 'class'), 'charts l2 maxed');
  await page.keyboard.press('Escape');
  await page.clock.runFor(20);
  assert.equal(await page.getAttribute('#charts', 'class'), 'charts l2');

  await page.evaluate(() => { window.shell.charts[0].sel = { id: 'held' }; });
  await page.fill('#sym', 'NVDA');
  await page.press('#sym', 'Backspace');
  assert.equal(await page.inputValue('#sym'), 'NVD');
  assert.deepEqual(await page.evaluate(() => window.shell.charts[0].sel), { id: 'held' });
});
