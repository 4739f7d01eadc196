// The chart legend and chips in Chromium: the items of the legend with the values under the
// pointer, the trend row's words as the answers come, and the VIX chip from the watchlist's quote.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite } from './harness.mjs';
import { addGate, bar, rendered, routeShell, seed, settle, shellProbe } from './page-kit.mjs';

const NOW = '2025-07-16T10:40:00-04:00';
const NOW_S = Date.parse(NOW) / 1000;
const DAY_S = 86400;
const rising = (n, step) => Array.from({ length: n }, (_, i) => bar(NOW_S - (n - i) * step, 6000 + i));
const falling = (n, step) => Array.from({ length: n }, (_, i) => bar(NOW_S - (n - i) * step, 6000 - i));

let suite;
let shellJs;
before(async () => {
  [suite, shellJs] = await Promise.all([startSuite(), shellProbe()]);
});
after(async () => { await suite?.close(); });

// gate: hold back the replies to `hold` until the test releases them.
async function chartPage(replies, { gate = false, hold = 'history' } = {}) {
  const page = await suite.newPage({ bridge: { replies }, time: NOW });
  await page.setViewportSize({ width: 1600, height: 900 });
  if (gate) await addGate(page);
  await routeShell(page, shellJs);
  await seed(page, suite.url('probe.html'), { 'qv.stacked1': true, 'qv.charts': [{ sym: 'SPX', tf: '5' }], 'qv.layout': '1' });
  if (gate) await page.addInitScript((command) => window.gate?.hold.add(command), hold);
  await page.goto(suite.url('index.html'));
  await settle(page);
  return page;
}

const frame = (page) => page.clock.runFor(20);

// Every waiting history of that symbol and timeframe (the ES−SPX average asks SPX at one minute too).
// The trend row's requests go out after the first paint, a rendering update later, which a busy
// machine can put after the test's own steps: the page gets rendering updates until one is waiting.
async function releaseHistory(page, pick, value) {
  const waiting = (p) => window.gate.pending.some((c) => !c.done && c.args.symbol === p.symbol && c.args.tf === p.tf);
  for (let i = 0; i < 50 && !(await page.evaluate(waiting, pick)); i++) await rendered(page);
  await page.evaluate(([p, v]) => {
    const calls = window.gate.pending.flatMap((c, i) => (!c.done && c.args.symbol === p.symbol && c.args.tf === p.tf ? [i] : []));
    if (!calls.length) throw new Error(`no waiting history ${p.symbol} ${p.tf}`);
    for (const i of calls) window.gate.release(i, { value: v });
  }, [pick, value]);
}
const legend = (page) => page.$$eval('.chartbox .legend > span', (els) => els.map((e) => e.textContent));
const colour = (page, i) => page.$$eval('.chartbox .legend > span', (els, k) => els[k].style.color, i);
// How far the legend ends from the box's right edge, as laid out.
const legendRight = (page) => page.$eval('.chartbox .legend', (e) => getComputedStyle(e).right);
const chips = (page) => page.$$eval('.chartbox .mtf > span', (els) => els.map((e) => `${e.className}|${e.textContent}`));

test('the legend: symbol with its feed dot, timeframe, last price and change, EM used, then the values under the pointer', async () => {
  // Today's regular session (from 9:30) runs from 6015 to 6030: 20 of the 40 points above the open.
  const levels = { pc: 6030.5, em: 40, open: 6010 };
  const page = await chartPage({ history: { value: rising(30, 300) }, get_levels: { value: levels } });
  await frame(page);
  const head = ['SPX', '5m', '6029.00 \u22121.50', 'EM used 50% \u2191'];
  assert.deepEqual(await legend(page), head);
  assert.equal(await colour(page, 2), 'var(--down)');
  assert.equal(await colour(page, 3), 'var(--em)');
  assert.equal(await page.$eval('.chartbox .legend .fdot', (d) => d.className.startsWith('fdot ')), true);

  await page.evaluate(() => {
    const chart = window.shell.charts[0];
    chart.hover = { px: chart.xOfIdx(20), py: 100 };
    chart.schedule();
  });
  await frame(page);
  const items = await legend(page);
  assert.deepEqual(items.slice(0, 8), [...head, 'O 6020.00', 'H 6021.00', 'L 6019.00', 'C 6020.00']);
  assert.match(items[8], /^VWAP \d+\.\d\d$/);
  assert.equal(await colour(page, 8), 'var(--vwap)');
  assert.deepEqual(await page.$$eval('.chartbox .legend > span .k', (els) => els.map((e) => e.textContent)), ['EM used', 'O', 'H', 'L', 'C']);

  // A frame for the pointer alone, over the next bar, shows that bar's values.
  await page.evaluate(() => {
    const chart = window.shell.charts[0];
    chart.hover = { px: chart.xOfIdx(21), py: 100 };
    chart.schedulePointer();
  });
  await frame(page);
  assert.deepEqual((await legend(page)).slice(4, 8), ['O 6021.00', 'H 6022.00', 'L 6020.00', 'C 6021.00']);

  // The pointer leaves: the values go, the change stays the newest bar's.
  await page.evaluate(() => {
    window.shell.charts[0].hover = null;
    window.shell.charts[0].schedule();
  });
  await frame(page);
  assert.deepEqual(await legend(page), head);
  assert.deepEqual(page.pageErrors, []);
});

test('the trend row shows each timeframe\'s word as its answer comes, then the VIX chip', async () => {
  const page = await chartPage({}, { gate: true });
  const release = (pick, value) => releaseHistory(page, pick, value);
  await release({ symbol: 'SPX', tf: '5' }, rising(30, 300));
  await settle(page);
  await frame(page);
  // The chart's own 5-minute bars give the 5m word; the others wait for their answers.
  assert.deepEqual(await chips(page), ['|1m \u2013', 'up|5m \u25b2', '|15m \u2013', '|1h \u2013']);

  await release({ symbol: 'SPX', tf: '1' }, rising(30, 60));
  await release({ symbol: 'SPX', tf: '15' }, falling(30, 900));
  await settle(page);
  await frame(page);
  assert.equal(await page.isVisible('.chartbox .mtf'), true);
  assert.deepEqual(await chips(page), ['up|1m \u25b2', 'up|5m \u25b2', 'dn|15m \u25bc', '|1h \u2013']);
  await release({ symbol: 'SPX', tf: '60' }, rising(21, 3600));
  await settle(page);
  await frame(page);
  assert.deepEqual((await chips(page))[3], 'fl|1h \u2013', '21 bars are too few for a trend');

  // VIX: a live price without a prior close, then the daily answer brings the prior close.
  await page.evaluate((t) => window.fakeBridge.emit('tick', { symbol: 'VIX', t, price: 18.4, size: 1, side: 0 }), (NOW_S + 1) * 1000);
  await page.clock.runFor(1000);
  await frame(page);
  assert.deepEqual((await chips(page))[4], 'vx|VIX 18.40');
  assert.equal(await page.$eval('.chartbox .mtf .vx', (c) => c.title), 'VIX');
  await release({ symbol: 'VIX', tf: 'D' }, [bar(NOW_S - 2 * DAY_S, 16), bar(NOW_S - DAY_S, 17)]);
  await settle(page);
  await frame(page);
  assert.deepEqual((await chips(page))[4], 'vx vup|VIX 18.40');
  assert.equal(await page.$eval('.chartbox .mtf .vx', (c) => c.title),
    'VIX +1.40 (8.24%) from prior close. Red: VIX up on the day (fear rising). Green: down.');

  // The row's right edge lies the button group's width + 12 px from the box's right edge, and the
  // legend ends 10 px left of the row.
  const place = await page.evaluate(() => {
    const el = document.querySelector('.chartbox');
    const b = el.getBoundingClientRect();
    // The inside of the box's border, which the row and the legend are placed in.
    const box = { right: b.right - el.clientLeft, top: b.top + el.clientTop };
    const row = document.querySelector('.chartbox .mtf').getBoundingClientRect();
    const toolsW = document.querySelector('.chartbox .ptools').offsetWidth;
    const legendRight = parseFloat(document.querySelector('.chartbox .legend').style.right);
    return { right: box.right - row.right - toolsW, legendGap: legendRight - (box.right - row.left), top: row.top - box.top };
  });
  assert.deepEqual(Object.fromEntries(Object.entries(place).map(([k, v]) => [k, Math.round(v)])), { right: 12, legendGap: 10, top: 7 });
});

test('a change of symbol hides the trend row until the new symbol\'s first answer, also while its bars load', async () => {
  const page = await chartPage({ history: { value: rising(30, 300) } }, { gate: true });
  const release = (pick, value) => releaseHistory(page, pick, value);
  await release({ symbol: 'SPX', tf: '5' }, rising(30, 300));
  await release({ symbol: 'SPX', tf: '15' }, falling(30, 900));
  await settle(page);
  await frame(page);
  assert.deepEqual(await chips(page), ['|1m \u2013', 'up|5m \u25b2', 'dn|15m \u25bc', '|1h \u2013']);
  assert.notEqual(await legendRight(page), '215px', 'beside the row the legend ends left of it');

  // NVDA's cached bars paint at once; its history has not answered yet.
  await page.evaluate((bars) => { window.fakeBridge.replies.cached = { value: bars }; }, rising(30, 300));
  await page.evaluate(() => { window.shell.charts[0].setSymbol('NVDA'); });
  await settle(page);
  await frame(page);
  assert.equal((await legend(page))[0], 'NVDA');
  assert.equal(await page.isVisible('.chartbox .mtf'), false, 'SPX\'s words must not show beside NVDA');
  assert.equal(await legendRight(page), '215px', 'with the row hidden the legend has its width to the buttons again');

  await release({ symbol: 'NVDA', tf: '5' }, falling(30, 300));
  await settle(page);
  await frame(page);
  assert.deepEqual(await chips(page), ['|1m \u2013', 'dn|5m \u25bc', '|15m \u2013', '|1h \u2013']);
  assert.deepEqual(page.pageErrors, []);
});

// Where the trend row lies and whether the legend overflows, with the widths they follow from.
const rowState = (page) => page.evaluate(() => {
  const legend = document.querySelector('.chartbox .legend');
  const spans = legend.children;
  const contentW = spans[spans.length - 1].getBoundingClientRect().right - spans[0].getBoundingClientRect().left;
  const box = document.querySelector('.chartbox');
  const rowTop = document.querySelector('.chartbox .mtf').style.top;
  return { contentW, legendW: legend.clientWidth, boxW: box.clientWidth, rowTop, overflows: legend.scrollWidth > legend.clientWidth + 1 };
});

// The box narrowed until the legend has 14 px to spare: three more characters do not fit.
async function narrowToLegend(page) {
  const wide = await rowState(page);
  assert.equal(wide.rowTop, '7px');
  const viewportW = 1600 - (wide.legendW - wide.contentW) + 14;
  await page.setViewportSize({ width: Math.round(viewportW), height: 900 });
  await page.waitForFunction((w) => document.querySelector('.chartbox').clientWidth < w, wide.boxW);
  await frame(page);
  const narrow = await rowState(page);
  assert.deepEqual([narrow.rowTop, narrow.overflows], ['7px', false], JSON.stringify(narrow));
}

test('the trend row follows the legend\'s width: a tick that lengthens the price drops the row below, a tick that shortens it lifts it back', async () => {
  // No expected move, so that the price item alone changes its width.
  const page = await chartPage({ history: { value: rising(30, 300) }, get_levels: { value: { pc: 6030.5 } } });
  await frame(page);
  assert.equal(await page.isVisible('.chartbox .mtf'), true);
  const state = () => rowState(page);
  const tick = async (price) => {
    await page.evaluate(([t, p]) => window.fakeBridge.emit('tick', { symbol: 'SPX', t, price: p, size: 1, side: 0 }), [(NOW_S + 1) * 1000, price]);
    await page.clock.runFor(1000);
    await frame(page);
  };
  await narrowToLegend(page);

  // Both below the prior close: the item keeps its look, only its text grows.
  await tick(5000);
  const long = await state();
  assert.equal((await legend(page))[2], '5000.00 \u22121030.50');
  assert.deepEqual([long.rowTop, long.overflows], ['34px', false], 'the row drops below and the legend has the width to the buttons');
  await tick(6029.25);
  assert.equal((await legend(page))[2], '6029.25 \u22121.25');
  assert.deepEqual(await state().then((s) => [s.rowTop, s.overflows]), ['7px', false], 'the row back beside the buttons');
  assert.deepEqual(page.pageErrors, []);
});

test('the prior close answering after the bars adds the change to the price: the row drops below the legend', async () => {
  // The change is up, as the price alone was: the item keeps its look and its text gains " +1.00".
  const page = await chartPage({ history: { value: rising(30, 300) } }, { gate: true, hold: 'get_levels' });
  await frame(page);
  assert.equal(await page.isVisible('.chartbox .mtf'), true);
  assert.equal((await legend(page))[2], '6029.00');
  await narrowToLegend(page);
  await page.evaluate(() => {
    window.gate.pending.forEach((c, i) => { if (!c.done) window.gate.release(i, { value: { pc: 6028 } }); });
  });
  await settle(page);
  await frame(page);
  assert.equal((await legend(page))[2], '6029.00 +1.00');
  const s = await rowState(page);
  assert.deepEqual([s.rowTop, s.overflows], ['34px', false], 'the row below and the legend has the width to the buttons');
  assert.deepEqual(page.pageErrors, []);
});

test('after a compare ends the legend shows the chart\'s own items again', async () => {
  // Three items, as many as the read-out of one compared symbol has.
  const page = await chartPage({ history: { value: rising(30, 300) }, get_levels: { value: { pc: 6030.5 } } });
  await frame(page);
  const head = ['SPX', '5m', '6029.00 \u22121.50'];
  assert.deepEqual(await legend(page), head);
  await page.click('.chartbox [data-a="cmp"]');
  await page.fill('.chartbox .cmpin', 'QQQ');
  await page.press('.chartbox .cmpin', 'Enter');
  await settle(page);
  await frame(page);
  assert.equal((await legend(page)).length, 3);
  assert.match((await legend(page))[1], /^QQQ /);
  await page.click('.chartbox .legend [data-rm="QQQ"]');
  await settle(page);
  await frame(page);
  assert.deepEqual(await legend(page), head);
  assert.deepEqual(page.pageErrors, []);
});

test('on a chart box too narrow for the trend row beside the buttons, the row is cut at the box\'s edge and covers nothing outside it', async () => {
  const page = await chartPage({ history: { value: rising(30, 300) } });
  await frame(page);
  assert.equal(await page.isVisible('.chartbox .mtf'), true);
  // About 360 px of box: the buttons and the row need more, and the row reaches past the box's
  // left edge, over the tool rail.
  await page.setViewportSize({ width: 700, height: 900 });
  await page.waitForFunction(() => document.querySelector('.chartbox').clientWidth < 400);
  await frame(page);
  const r = await page.evaluate(() => {
    const box = document.querySelector('.chartbox');
    const b = box.getBoundingClientRect();
    const row = document.querySelector('.chartbox .mtf');
    const chips = [...row.children].map((c) => c.getBoundingClientRect());
    const y = (chips[0].top + chips[0].bottom) / 2;
    const outside = [2, 12, 30].map((dx) => document.elementFromPoint(b.left - dx, y));
    const last = chips[chips.length - 1];
    return {
      reachesOut: chips[0].left < b.left,
      outsideHits: outside.filter((el) => box.contains(el)).map((el) => el.className || el.tagName),
      lastInside: last.left >= b.left && box.contains(document.elementFromPoint((last.left + last.right) / 2, y)),
    };
  });
  assert.equal(r.reachesOut, true, 'the fixture must make the row longer than the room left of the buttons');
  assert.deepEqual(r.outsideHits, [], 'left of the box the rail is under the pointer, not the chart\'s row');
  assert.equal(r.lastInside, true, 'the chips by the buttons still show');
  assert.deepEqual(page.pageErrors, []);
});
