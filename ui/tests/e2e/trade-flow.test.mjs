// Trade flow in Chromium: ticks fed to the page become the delta pane and big-trade bubbles on the
// canvas; a day of flow for six futures fits in storage beside 200 drawings and comes back after a
// reload; with storage full a drawing still saves (trade flow makes room), and a write that cannot
// be saved says so.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite } from './harness.mjs';
import { invokes, routeShell, seed, settle, shellProbe } from './page-kit.mjs';
import { BARS, at, click, drawPage, frames, hex, near, pixel, stored } from './draw-kit.mjs';

let suite;
let shellJs;
before(async () => {
  [suite, shellJs] = await Promise.all([startSuite(), shellProbe()]);
});
after(async () => { await suite?.close(); });

const N = BARS.length;
const NEWEST_T = BARS[N - 1].t;
const FLOW_ON = { big: true, delta: true };

// Ticks handed to the page as the back end's `tick` events would bring them.
const feed = (page, ticks) => page.evaluate((list) => { for (const t of list) window.shell.deliverTick(t); }, ticks);

// The pane's {top, height} and the x of bar i on chart 0, from the last frame.
const deltaPane = (page) => page.evaluate(() => {
  const c = window.shell.charts[0];
  const G = c.G;
  const r = c.canvas.getBoundingClientRect();
  // The delta pane is the lowest pane here: it ends 24 px above the box's bottom.
  const hd = Math.round(0.12 * (G.H - 30 - 24));
  return { top: r.top + G.H - 24 - hd, height: hd, left: r.left };
});

test('ticks become delta columns and big-trade bubbles on the canvas', async () => {
  const page = await drawPage(suite, shellJs, { storage: { 'qv.charts': [{ sym: 'ES', tf: '5', show: FLOW_ON }] } });
  const pane = await deltaPane(page);
  // Before any trade the pane only says where its delta comes from: nothing green in it.
  const mid = pane.top + pane.height / 2;
  const newest = await at(page, N - 1, 6300);
  const column = { x: newest.x, y: mid - 6 };
  assert.ok(!near(await pixel(page, column), hex('#4ade80'), 60), 'no column before trades');

  // The newest bar (10:35): a run of three 20-lot buys at one price within a second makes one big
  // trade of 60 (ES minimum 50); a 10-lot sell a second later. Delta +50.
  const t0 = (NEWEST_T + 120) * 1000;
  await feed(page, [
    { symbol: 'ES', t: t0, price: 6301, size: 20, side: 1 },
    { symbol: 'ES', t: t0 + 200, price: 6301, size: 20, side: 1 },
    { symbol: 'ES', t: t0 + 400, price: 6301, size: 20, side: 1 },
    { symbol: 'ES', t: t0 + 1500, price: 6300.5, size: 10, side: -1 },
  ]);
  // The big trade redraws at once; the delta's notice comes 250 ms later.
  await frames(page, 300);
  const flow = await page.evaluate((t) => ({
    delta: window.shell.tradeFlow().spanDelta('ES', t, 300),
    big: window.shell.tradeFlow().bigTradesToday('ES', t + 200).map((r) => [r.s, r.side, r.p]),
  }), NEWEST_T);
  assert.deepEqual(flow, { delta: 50, big: [[60, 1, 6301]] });

  // The newest bar's delta is the largest in view: its column reaches from the middle to 3 px
  // under the pane's top, in the up colour.
  assert.ok(near(await pixel(page, column), hex('#4ade80'), 70), 'delta column painted');
  assert.ok(near(await pixel(page, { x: newest.x, y: pane.top + 5 }), hex('#4ade80'), 70), 'the column is full height');
  assert.ok(!near(await pixel(page, { x: newest.x, y: mid + 6 }), hex('#4ade80'), 70), 'nothing below the middle');
  // The bubble: a circle on the newest bar at 6301, green.
  const bubble = await at(page, N - 1, 6301);
  assert.ok(near(await pixel(page, { x: bubble.x + 3, y: bubble.y - 3 }), hex('#4ade80'), 90), 'bubble painted');

  // Its tooltip under the pointer, on the pointer canvas.
  await page.mouse.move(bubble.x, bubble.y);
  await frames(page);
  const tip = await page.evaluate(() => window.shell.charts[0].hitTest(...(() => {
    const c = window.shell.charts[0];
    return [c.hover.px, c.hover.py];
  })()).find((h) => h.name === 'big trades')?.item?.text);
  assert.equal(tip, 'Buy 60 @ 6301.00 \u00b7 10:37:00');

  // Selling that outweighs the buys turns the column red, below the middle.
  await feed(page, [{ symbol: 'ES', t: t0 + 3000, price: 6300, size: 30, side: -1 },
    { symbol: 'ES', t: t0 + 3100, price: 6299.75, size: 40, side: -1 }]);
  await frames(page, 300);
  assert.ok(near(await pixel(page, { x: newest.x, y: mid + 6 }), hex('#f0322e'), 70), 'negative delta painted red');
  assert.deepEqual(page.pageErrors, []);
});

test('an SPX chart follows ES: subscribed while it shows flow, its bubbles at the noted SPX price', async () => {
  const page = await drawPage(suite, shellJs, { storage: { 'qv.charts': [{ sym: 'SPX', tf: '5', show: FLOW_ON }] } });
  const subs = (await invokes(page)).filter(([c]) => c === 'subscribe' || c === 'unsubscribe');
  assert.deepEqual(subs.filter(([, a]) => a.symbol === 'ES' && a.chart), [['subscribe', { symbol: 'ES', chart: true }]]);
  const t0 = (NEWEST_T + 60) * 1000;
  await feed(page, [
    { symbol: 'SPX', t: t0, price: 6302, size: 0, side: 0 },
    { symbol: 'ES', t: t0 + 100, price: 6330, size: 80, side: -1 },
  ]);
  await frames(page, 300);
  // Placed at SPX 6302 (inside the candle's range), not at the ES price.
  const rec = await page.evaluate((t) => window.shell.tradeFlow().bigTradesToday('ES', t)[0], NEWEST_T);
  assert.deepEqual(rec.q, { SPX: 6302 });
  const bubble = await at(page, N - 1, 6302);
  assert.ok(near(await pixel(page, { x: bubble.x + 3, y: bubble.y + 3 }), hex('#f0322e'), 90), 'sell bubble at the SPX price');
  // A daily chart shows no flow: ES is let go.
  await page.evaluate(() => window.shell.charts[0].setTf('D'));
  await frames(page);
  const after = (await invokes(page)).filter(([c, a]) => c === 'unsubscribe' && a.symbol === 'ES');
  assert.deepEqual(after, [['unsubscribe', { symbol: 'ES', chart: true }]]);
  assert.deepEqual(page.pageErrors, []);
});

const DAY = '2025-07-16';
const FUTURES = ['ES', 'NQ', 'YM', 'RTY', 'CL', 'GC'];
const INDICES = ['SPX', 'NDX', 'DJI', 'DJIA', 'INDU', 'DOW'];

// A whole New York day of trading for six futures, every trade big enough to qualify on its own
// and at a new price, so that each future's log reaches its limit (1500) and every minute has
// delta; the indices tick first so that big trades carry their prices.
function fullDay() {
  const start = Date.parse(`${DAY}T00:00:00-04:00`);
  const ticks = [];
  const perSymbol = 1500;
  const step = (24 * 3600 * 1000) / perSymbol;
  for (let k = 0; k < perSymbol; k++) {
    const t = Math.round(start + k * step);
    for (const s of INDICES) ticks.push({ symbol: s, t, price: 5000 + (k % 97) + 0.25, size: 0, side: 0 });
    FUTURES.forEach((s, j) => ticks.push({ symbol: s, t: t + j, price: 5000 + (k % 113) * 0.25, size: 1000 + (k % 7), side: k % 3 ? 1 : -1 }));
  }
  return ticks;
}

// 200 drawings of every kind over the ES chart.
function drawings(n = 200) {
  const kinds = ['trend', 'ray', 'hline', 'rect', 'fib', 'vp', 'text'];
  return Array.from({ length: n }, (_, k) => {
    const type = kinds[k % kinds.length];
    const pts = type === 'hline' || type === 'text'
      ? [{ t: BARS[k % N].t, p: 6280 + k * 0.25 }]
      : [{ t: BARS[k % N].t, p: 6280 + k * 0.25 }, { t: BARS[(k + 20) % N].t, p: 6320 - k * 0.25 }];
    return { id: k + 1, type, color: '#93b8ff', pts, ...(type === 'text' ? { text: `note ${k}` } : {}) };
  });
}

const storageChars = (page) => page.evaluate(() => {
  let n = 0;
  for (let i = 0; i < localStorage.length; i++) {
    const k = localStorage.key(i);
    n += k.length + localStorage.getItem(k).length;
  }
  return n;
});

test('a full day of flow for six futures and 200 drawings fit in storage and come back', async () => {
  const page = await suite.newPage({ time: `${DAY}T23:58:00-04:00` });
  await page.setViewportSize({ width: 1400, height: 860 });
  await routeShell(page, shellJs);
  await seed(page, suite.url('probe.html'), {
    'qv.stacked1': true, 'qv.layout': '1', 'qv.charts': [{ sym: 'ES', tf: '1', show: FLOW_ON }], 'qv.drawings.ES': drawings(),
    // Yesterday's flow and an unreadable entry go when the page starts.
    'qv.delta.ZB': { day: 20250715, t0: 1752552000, m: [5] }, 'qv.big.ZB': 'not a log',
  });
  await page.goto(suite.url('index.html'));
  await settle(page);
  assert.equal(await page.evaluate(() => localStorage.getItem('qv.delta.ZB') ?? localStorage.getItem('qv.big.ZB')), null);

  const ticks = fullDay();
  for (let k = 0; k < ticks.length; k += 6000) await feed(page, ticks.slice(k, k + 6000));
  await page.clock.runFor(5200);
  await settle(page);
  // (The preview back end's own made-up ticks of the watchlist are stored too.)
  const keys = await page.evaluate(() => Object.keys(localStorage));
  for (const s of FUTURES) assert.ok(keys.includes(`qv.big.${s}`) && keys.includes(`qv.delta.${s}`), s);
  const chars = await storageChars(page);
  // Well inside the 5 million characters a page's storage holds.
  assert.ok(chars < 1_000_000, `stored ${chars} characters`);
  assert.equal((await stored(page)).length, 200);

  // Another start reads the day back: every future's 1500 big trades and every minute's delta.
  await page.reload();
  await settle(page);
  const back = await page.evaluate((fut) => {
    const flow = window.shell.tradeFlow();
    const nowS = Date.now() / 1000;
    return fut.map((s) => [flow.bigTradesToday(s, nowS).length, flow.spanDelta(s, Math.floor(nowS / 60) * 60 - 3600 * 23, 3600) !== null]);
  }, FUTURES);
  assert.deepEqual(back, FUTURES.map(() => [1500, true]));
  assert.deepEqual(page.pageErrors, []);
});

// Fills the page's storage to the last character with items under `prefix` + a number.
const fillStorage = (page, prefix) => page.evaluate((p) => {
  let chunk = 'x'.repeat(1 << 20);
  let k = 0;
  while (chunk.length > 0) {
    try {
      localStorage.setItem(`${p}${k}`, chunk);
      k++;
    } catch {
      chunk = chunk.slice(0, chunk.length >> 1);
    }
  }
  return k;
}, prefix);

test('with storage full a drawing still saves: trade flow makes room, the user\'s data is never dropped silently', async () => {
  const page = await drawPage(suite, shellJs, { storage: { 'qv.alerts': [] } });
  await page.click('#magnet');
  // Full of trade flow (unreadable, so the first to go).
  const filled = await fillStorage(page, 'qv.big.F');
  assert.ok(filled > 2);
  await page.click('#rail [data-tool="hline"]');
  await click(page, await at(page, N - 40, 6325));
  assert.equal((await stored(page))?.length, 1, 'the drawing is stored');
  const left = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('qv.big.F')).length);
  assert.ok(left < filled && left > 0, `only what was needed went: ${left} of ${filled} left`);
  assert.equal(await page.evaluate(() => localStorage.getItem('qv.alerts')), '[]', 'other data stays');
  assert.equal(await page.locator('.toast').count(), 0);

  // Full of something that is not trade flow: the next drawing cannot be stored, and a note says so.
  await page.evaluate(() => { for (const k of Object.keys(localStorage)) if (k.startsWith('qv.big.F')) localStorage.removeItem(k); });
  await fillStorage(page, 'qv.other');
  await page.click('#rail [data-tool="hline"]');
  await click(page, await at(page, N - 30, 6310));
  assert.equal((await stored(page)).length, 1, 'not stored');
  assert.equal(await page.locator('.toast').count(), 1);
  assert.match(await page.locator('.toast').innerText(), /Not saved/);
  // It still shows in this window.
  assert.equal(await page.evaluate(() => window.shell.charts[0].sel?.type), 'hline');
  // A second refused drawing while the note shows adds no second note.
  await page.click('#rail [data-tool="hline"]');
  await click(page, await at(page, N - 20, 6300));
  assert.equal(await page.evaluate(() => window.shell.charts[0].sel?.type), 'hline');
  assert.equal(await page.locator('.toast').count(), 1, 'one note');
  assert.deepEqual(page.pageErrors, []);
});

test('with storage full a new big-trade minimum holds in this window, and a note says it is not saved', async () => {
  const page = await drawPage(suite, shellJs, { storage: { 'qv.charts': [{ sym: 'ES', tf: '5', show: FLOW_ON }] } });
  await fillStorage(page, 'qv.other');
  await page.fill('#bigMin', '12');
  await page.press('#bigMin', 'Tab');
  assert.equal(await page.locator('.toast').count(), 1);
  assert.match(await page.locator('.toast').innerText(), /Not saved/);
  assert.equal(await page.evaluate(() => localStorage.getItem('qv.bigMin')), null, 'nothing written');
  assert.equal(await page.evaluate(() => window.shell.tradeFlow().bigMinFor('ES')), 12);
  assert.equal(await page.inputValue('#bigMin'), '12');
  assert.deepEqual(page.pageErrors, []);
});
