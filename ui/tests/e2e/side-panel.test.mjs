// The side panel in Chromium: folding the cards, the watchlist (adding, removing, reordering,
// the full-list note, quotes from ticks and daily bars, storage), and the panel's values for the
// active chart.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite } from './harness.mjs';
import { bar, invokes, routeShell, seed, settle, shellProbe } from './page-kit.mjs';

const NOW = '2025-07-16T10:40:00-04:00';
const NOW_S = Date.parse(NOW) / 1000;
const DAY_S = 86400;
// Daily bars: yesterday closed at 100, today's bar stands at 102.
const DAILY = [bar(NOW_S - 2 * DAY_S, 99), bar(NOW_S - DAY_S, 100), bar(NOW_S - 600, 102)];

let suite;
let shellJs;
before(async () => {
  [suite, shellJs] = await Promise.all([startSuite(), shellProbe()]);
});
after(async () => { await suite?.close(); });

async function panelPage(storage = {}, replies = { history: { value: DAILY } }) {
  const page = await suite.newPage({ bridge: { replies }, time: NOW });
  await page.setViewportSize({ width: 1600, height: 900 });
  await routeShell(page, shellJs);
  await seed(page, suite.url('probe.html'), { 'qv.stacked1': true, ...storage });
  await page.goto(suite.url('index.html'));
  await settle(page);
  return page;
}

const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), key);
const rows = (page) => page.$$eval('#wl .wrow', (els) => els.map((r) => r.dataset.w));
const rowTexts = (page, symbol) => page.$eval(`#wl .wrow[data-w="${symbol}"]`, (r) =>
  [...r.children].map((c) => c.textContent).concat(r.querySelector('.wchg').className, r.className));
const noteShown = (page) => page.evaluate(() => !document.getElementById('wnote').hidden);
const watchCalls = async (page, from) => (await invokes(page)).slice(from)
  .filter(([c, a]) => (c === 'subscribe' || c === 'unsubscribe') && !a.chart).map(([c, a]) => `${c} ${a.symbol}`);

async function add(page, text) {
  await page.fill('#wadd', text);
  await page.press('#wadd', 'Enter');
  await settle(page);
}

test('a first start lists the default symbols and quotes VIX, ES and SPX besides them', async () => {
  // The market strip and the volume read, which subscribe their own, stay off here.
  const page = await panelPage({ 'qv.market': false, 'qv.show': { vread: false } });
  assert.deepEqual(await rows(page), ['SPX', 'ES', 'SPY', 'QQQ', 'NVDA', 'VIX']);
  assert.deepEqual(await watchCalls(page, 0), ['VIX', 'ES', 'SPX', 'SPY', 'QQQ', 'NVDA'].map((s) => `subscribe ${s}`));
  // Today's daily bar is there: the prior close is the bar before it.
  assert.deepEqual(await rowTexts(page, 'SPY'), ['SPY', '102.00', '+2.00%', '\u00d7', 'wchg mono up', 'wrow']);
  assert.deepEqual(await rowTexts(page, 'SPX'), ['SPX', '102.00', '+2.00%', '\u00d7', 'wchg mono up', 'wrow on']);
  // A live price wins; the change follows it.
  await page.evaluate((t) => window.fakeBridge.emit('tick', { symbol: 'QQQ', t, price: 99, size: 1, side: 0 }), (NOW_S + 1) * 1000);
  await page.clock.runFor(1000);
  assert.deepEqual((await rowTexts(page, 'QQQ')).slice(1, 3), ['99.00', '\u22121.00%']);
  assert.equal((await rowTexts(page, 'QQQ'))[4], 'wchg mono down');
  assert.deepEqual(page.pageErrors, []);
});

test('adding and removing: the seventh symbol shows the note for 6 s, removing keeps VIX, ES and SPX quoted', async (t) => {
  const page = await panelPage({ 'qv.watch': ['SPX', 'ES', 'SPY', 'QQQ', 'NVDA'] });
  const from = (await invokes(page)).length;
  await t.test('a slash is refused here, a dot is taken; the box is emptied either way', async () => {
    await add(page, 'ES/NQ');
    assert.equal(await page.inputValue('#wadd'), '');
    await add(page, 'spx');
    await add(page, ' brk.b');
    assert.deepEqual(await rows(page), ['SPX', 'ES', 'SPY', 'QQQ', 'NVDA', 'BRK.B']);
    assert.deepEqual(await watchCalls(page, from), ['subscribe BRK.B']);
    assert.equal(await noteShown(page), false);
  });
  await t.test('a full list refuses with the note; a new refusal restarts its 6 s', async () => {
    await add(page, 'AAPL');
    assert.equal(await noteShown(page), true);
    assert.equal(await page.textContent('#wnote'),
      'The watchlist holds 6 symbols, to keep your focus on a few markets. Remove one (\u2715) to add another.');
    await page.clock.runFor(4000);
    await add(page, 'MSFT');
    await page.clock.runFor(4000);
    assert.equal(await noteShown(page), true);
    await page.clock.runFor(2100);
    assert.equal(await noteShown(page), false);
    assert.equal((await rows(page)).length, 6);
  });
  await t.test('removing ES keeps it subscribed; removing QQQ gives it up', async () => {
    const before = (await invokes(page)).length;
    await add(page, 'AAPL');
    assert.equal(await noteShown(page), true);
    await page.hover('#wl .wrow[data-w="ES"]');
    await page.click('#wl .wrow[data-w="ES"] .wx');
    assert.equal(await noteShown(page), false, 'a remove hides the note at once');
    await page.hover('#wl .wrow[data-w="QQQ"]');
    await page.click('#wl .wrow[data-w="QQQ"] .wx');
    await settle(page);
    assert.deepEqual(await watchCalls(page, before), ['unsubscribe QQQ']);
    assert.deepEqual(await rows(page), ['SPX', 'SPY', 'NVDA', 'BRK.B']);
    assert.deepEqual(await stored(page, 'qv.watch'), ['SPX', 'SPY', 'NVDA', 'BRK.B']);
    assert.equal(await page.evaluate(() => window.shell.charts[0].sym), 'SPX', 'a remove opens nothing');
  });
  await t.test('the list comes back after a restart', async () => {
    await page.reload();
    await settle(page);
    assert.deepEqual(await rows(page), ['SPX', 'SPY', 'NVDA', 'BRK.B']);
  });
  await t.test('the keyboard reaches a row\'s remove button, which shows while it has the focus', async () => {
    await page.mouse.move(0, 0);
    await page.focus('.card[data-card="watch"] > .label');
    await page.keyboard.press('Tab');
    const focused = () => page.evaluate(() => {
      const el = document.activeElement;
      const style = getComputedStyle(el);
      return [el.closest('.wrow')?.dataset.w ?? el.id, el.className, style.visibility, style.opacity];
    });
    assert.deepEqual(await focused(), ['SPX', 'wx', 'visible', '1']);
    await page.keyboard.press('Tab');
    assert.deepEqual(await focused(), ['SPY', 'wx', 'visible', '1']);
    const unfocused = await page.$eval('#wl .wrow[data-w="SPX"] .wx', (el) => getComputedStyle(el).opacity);
    assert.equal(unfocused, '0');
    await page.keyboard.press('Enter');
    await settle(page);
    assert.deepEqual(await rows(page), ['SPX', 'NVDA', 'BRK.B']);
  });
});

test('a press and release opens the symbol; a drag of 5 px or more reorders, opens nothing and is stored', async () => {
  const page = await panelPage();
  const middle = (symbol) => page.$eval(`#wl .wrow[data-w="${symbol}"]`, (r) => {
    const b = r.getBoundingClientRect();
    return { x: b.left + 20, y: b.top + b.height / 2 };
  });
  let p = await middle('QQQ');
  await page.mouse.move(p.x, p.y);
  await page.mouse.down();
  await page.mouse.move(p.x, p.y + 4);
  await page.mouse.up();
  await settle(page);
  assert.equal(await page.evaluate(() => window.shell.charts[0].sym), 'QQQ');
  assert.deepEqual(await rowTexts(page, 'QQQ').then((r) => r[5]), 'wrow on');

  p = await middle('NVDA');
  const target = await middle('ES');
  await page.mouse.move(p.x, p.y);
  await page.mouse.down();
  await page.mouse.move(p.x, target.y - 4, { steps: 4 });
  assert.equal(await page.$eval('#wl .wrow[data-w="NVDA"]', (r) => r.classList.contains('drag')), true);
  await page.mouse.up();
  await settle(page);
  assert.deepEqual(await rows(page), ['SPX', 'NVDA', 'ES', 'SPY', 'QQQ', 'VIX']);
  assert.equal(await page.evaluate(() => window.shell.charts[0].sym), 'QQQ', 'the drag opened nothing');
  assert.deepEqual(await stored(page, 'qv.watch'), ['SPX', 'NVDA', 'ES', 'SPY', 'QQQ', 'VIX']);
  assert.equal(await page.$$eval('#wl .drag', (els) => els.length), 0);
  // Once the swallowed click's moment has passed, a click opens again.
  await page.clock.runFor(1);
  await page.click('#wl .wrow[data-w="VIX"] .wsym');
  await settle(page);
  assert.equal(await page.evaluate(() => window.shell.charts[0].sym), 'VIX');
  // A drag of 5 px or more that ends on its own row, order unchanged, opens nothing either.
  p = await middle('SPY');
  await page.mouse.move(p.x, p.y);
  await page.mouse.down();
  await page.mouse.move(p.x, p.y + 6, { steps: 2 });
  await page.mouse.up();
  await settle(page);
  assert.deepEqual(await rows(page), ['SPX', 'NVDA', 'ES', 'SPY', 'QQQ', 'VIX']);
  assert.equal(await page.evaluate(() => window.shell.charts[0].sym), 'VIX', 'the drag on its own row opened nothing');
});

test('cards fold by mouse and by keyboard, and stay folded after a restart', async () => {
  const page = await panelPage();
  const state = (card) => page.$eval(`.side [data-card="${card}"]`, (c) =>
    [c.classList.contains('collapsed'), c.querySelector('.label').getAttribute('aria-expanded')]);
  const head = (card) => `.side [data-card="${card}"] > .label`;
  assert.deepEqual(await state('levels'), [false, 'true']);
  assert.equal(await page.getAttribute(head('levels'), 'role'), 'button');
  await page.click(head('levels'));
  assert.deepEqual(await state('levels'), [true, 'false']);
  assert.equal(await page.isVisible('#kvPDH'), false);
  await page.focus(head('ind'));
  await page.keyboard.press('Enter');
  await page.focus(head('draw'));
  await page.keyboard.press(' ');
  await page.keyboard.press(' ');
  assert.deepEqual(await stored(page, 'qv.folded'), { levels: true, ind: true, draw: false });
  assert.equal(await page.evaluate(() => document.scrollingElement.scrollTop), 0, 'Space scrolled nothing');
  // A held key folds once: its auto-repeats flip nothing.
  for (const [key, folded] of [['Enter', true], [' ', false]]) {
    for (let n = 0; n < 4; n++) await page.keyboard.down(key);
    await page.keyboard.up(key);
    assert.deepEqual(await state('draw'), [folded, String(!folded)], `held ${JSON.stringify(key)}`);
  }
  assert.equal(await page.evaluate(() => document.scrollingElement.scrollTop), 0, 'a held Space scrolled nothing');

  await page.reload();
  await settle(page);
  assert.deepEqual([await state('levels'), await state('ind'), await state('draw')],
    [[true, 'false'], [true, 'false'], [false, 'true']]);
});

test('the key levels card shows the active chart\'s levels, the overnight source and the round-number step', async () => {
  const levels = { pdh: 5012.5, pdl: 4950, pc: 4990.25, onh: 5001, onl: 4980.5, em: 32.46, open: 4995, on_source: 'ES' };
  const page = await panelPage(
    { 'qv.charts': [{ sym: 'SPX', tf: '5' }, { sym: 'NVDA', tf: '5' }], 'qv.layout': '2' },
    { history: { value: [bar(NOW_S - 60, 5000)] }, get_levels: { value: levels } },
  );
  await page.clock.runFor(1000);
  const values = () => page.$$eval('.side [id^="kv"]', (els) => els.map((e) => `${e.id} ${e.textContent}${e.classList.contains('na') ? ' na' : ''}`));
  assert.deepEqual(await values(), [
    'kvPDH 5012.50', 'kvPDL 4950.00', 'kvPC 4990.25', 'kvON 5001/4981', 'kvOR \u2014/\u2014 na', 'kvEM \u00b132.5',
    'kvOP 4995.00', 'kvHL 5001/4999', 'kvPW \u2014/\u2014 na', 'kvRN every 25',
    'kvNote Overnight high/low comes from ES, shifted onto SPX. Levels refresh every minute.',
  ]);
  assert.equal(await page.textContent('#ovSym'), 'SPX');
  assert.equal(await page.textContent('#drawCount'), '0 on SPX');

  await page.evaluate(() => window.shell.activateChart(window.shell.charts[1]));
  assert.equal(await page.textContent('#ovSym'), 'NVDA');
  assert.equal(await page.textContent('#drawCount'), '0 on NVDA');

  // A symbol typed into the active chart shows at once, before the next per-second refresh.
  await page.fill('#sym', 'amd');
  await page.press('#sym', 'Enter');
  await settle(page);
  assert.equal(await page.textContent('#ovSym'), 'AMD');
  assert.equal(await page.textContent('#drawCount'), '0 on AMD');
});

test('a per-second refresh that finds nothing new leaves the panel\'s nodes and focus alone', async () => {
  const page = await panelPage();
  await page.clock.runFor(1000);
  await page.evaluate(() => {
    window.changes = 0;
    new MutationObserver((list) => { window.changes += list.length; })
      .observe(document.querySelector('.side'), { subtree: true, childList: true, characterData: true, attributes: true });
  });
  await page.hover('#wl .wrow[data-w="SPY"]');
  await page.focus('#wl .wrow[data-w="SPY"] .wx');
  await page.clock.runFor(5000);
  assert.equal(await page.evaluate(() => window.changes), 0);
  assert.equal(await page.evaluate(() => document.activeElement.closest('.wrow')?.dataset.w), 'SPY');
});
