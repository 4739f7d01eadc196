// The browser-preview back end in Chromium, on a pinned clock.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite } from './harness.mjs';

let suite;
before(async () => { suite = await startSuite(); });
after(async () => { await suite?.close(); });

// A Wednesday, 10:40 New York.
const NOW = '2025-07-16T10:40:00-04:00';

// The probe page without the shell, started, recording every event it gets and every
// window.open; `query` carries the URL switches.
async function previewPage(query = '', time = NOW) {
  const page = await suite.newPage({ time });
  await page.addInitScript(() => {
    window.opened = [];
    window.open = (...args) => { window.opened.push(args); return null; };
  });
  await page.goto(suite.url(`probe.html${query}`));
  // The events seen within the start's own task are kept apart: on a slow machine the pinned clock
  // can let the first timers run before the next evaluation.
  page.atStart = await page.evaluate(() => {
    const p = window.probe;
    window.got = { tick: [], status: [], feed: [] };
    p.startBridge();
    p.addTickListener((t) => window.got.tick.push(t));
    p.addStatusListener((s) => window.got.status.push(s));
    p.addFeedListener((f) => window.got.feed.push(f));
    return structuredClone(window.got);
  });
  return page;
}

const got = (page) => page.evaluate(() => window.got);
const call = (page, command, args) => page.evaluate(
  ([c, a]) => window.probe.callBackend(c, a).then((value) => ({ value }), (e) => ({ error: e.message, isError: e instanceof Error })),
  [command, args],
);

test('one status event right after start-up, and no other', async () => {
  const page = await previewPage();
  assert.deepEqual(page.atStart.status, [], 'not synchronously');
  await page.clock.runFor(10);
  await call(page, 'subscribe', { symbol: 'ES', chart: true });
  await page.clock.runFor(5000);
  assert.deepEqual((await got(page)).status, [{ state: 'ok', text: 'Browser preview · made-up prices' }]);
});

test('the preview answers every command of its table', async () => {
  const page = await previewPage();
  const r = async (command, args) => (await call(page, command, args));
  assert.deepEqual(await r('get_settings'), { value: { source: 'sim', host: '127.0.0.1', port: 7496, client_id: 21 } });
  const saved = { source: 'ibkr', host: '10.0.0.2', port: 7497, client_id: 5 };
  assert.deepEqual(await r('save_settings', { settings: saved }), { value: null });
  assert.deepEqual(await r('get_settings'), { value: saved });
  assert.deepEqual(await r('cached', { symbol: 'ES', tf: '5', ext: true }), { value: [] });

  const bars = (await r('history', { symbol: 'ES', tf: '5', ext: true })).value;
  assert.ok(bars.length > 10000);
  assert.equal(bars.at(-1).t, Date.parse('2025-07-16T10:35:00-04:00') / 1000);
  assert.deepEqual(Object.keys(bars[0]), ['t', 'o', 'h', 'l', 'c', 'v']);
  assert.deepEqual(await r('history', { symbol: 'ES', tf: '7', ext: true }), { value: [] });

  const levels = (await r('get_levels', { symbol: 'SPX' })).value;
  assert.equal(levels.on_source, 'ES');
  for (const k of ['pdh', 'pdl', 'pc', 'onh', 'onl', 'orh', 'orl', 'open', 'hod', 'lod', 'pwh', 'pwl', 'em']) {
    assert.equal(typeof levels[k], 'number', k);
  }
  const fills = (await r('fills', { symbol: 'SPX' })).value;
  assert.deepEqual(fills, [{ t: Date.parse('2025-07-16T10:32:00-04:00') / 1000, buy: true, qty: 2, price: 12.4, what: 'SPX 7705C' }]);
  assert.deepEqual(await r('fills', { symbol: 'ES' }), { value: [] });

  assert.deepEqual(await r('subscribe', { symbol: 'NQ', chart: true }), { value: null });
  assert.deepEqual(await r('unsubscribe', { symbol: 'NQ', chart: true }), { value: null });
  assert.deepEqual(await r('restart_feed', { symbol: 'NQ', why: 'quiet' }), { value: null });
  assert.deepEqual(await r('open_url', { url: 'https://example.com/' }), { value: null });
  assert.deepEqual(await page.evaluate(() => window.opened), [['https://example.com/', '_blank']]);
  assert.deepEqual(await r('save_snapshot', { name: 'a.png', data: '', place: 'pictures', dir: null }), { value: '' });
  assert.deepEqual(await r('show_snapshot', { path: '/x.png' }), { value: '' });
  assert.deepEqual(await r('update_check'), { value: null });
  assert.deepEqual(await r('update_install'), { value: null });
  assert.deepEqual(await r('gateway_info'), { error: 'unknown command gateway_info', isError: true });
  assert.deepEqual(await r('nope', { symbol: 'ES' }), { error: 'unknown command nope', isError: true });

  // The ticker keeps running after unsubscribe: a tick every 250 ms.
  await page.clock.runFor(1000);
  const ticks = (await got(page)).tick.filter((t) => t.symbol === 'NQ');
  assert.equal(ticks.length, 4);
  assert.deepEqual(ticks.map((t) => t.t - ticks[0].t), [0, 250, 500, 750]);
  assert.ok(ticks.every((t) => t.side === 0 && t.size >= 1 && t.price > 20000));
});

test('answers never arrive synchronously', async () => {
  const page = await previewPage();
  const order = await page.evaluate(async () => {
    const order = [];
    const a = window.probe.callBackend('get_settings').then(() => order.push('answer'));
    const b = window.probe.callBackend('nope').catch(() => order.push('failure'));
    order.push('after the call');
    await Promise.all([a, b]);
    return order;
  });
  assert.deepEqual(order, ['after the call', 'answer', 'failure']);
});

test('a second subscribe starts no second ticker', async () => {
  const page = await previewPage();
  await call(page, 'subscribe', { symbol: 'SPY' });
  await call(page, 'subscribe', { symbol: 'SPY', chart: true });
  await page.clock.runFor(1000);
  assert.equal((await got(page)).tick.filter((t) => t.symbol === 'SPY').length, 4);
});

test('down: the symbol sends no ticks and goes down 1.5 s after each subscribe', async () => {
  const page = await previewPage('?down=ES');
  await call(page, 'subscribe', { symbol: 'ES', chart: true });
  await call(page, 'subscribe', { symbol: 'NQ', chart: true });
  await page.clock.runFor(1000);
  await call(page, 'subscribe', { symbol: 'ES' });
  await page.clock.runFor(499);
  assert.deepEqual((await got(page)).feed, []);
  await page.clock.runFor(1);
  assert.deepEqual((await got(page)).feed, [{ symbol: 'ES', state: 'down', text: 'Lost TWS' }]);
  await page.clock.runFor(1000);
  const g = await got(page);
  assert.equal(g.feed.length, 2);
  assert.equal(g.tick.filter((t) => t.symbol === 'ES').length, 0);
  assert.ok(g.tick.filter((t) => t.symbol === 'NQ').length >= 9);
});

test('stall: the symbol\'s ticks flow for 3 s after the page loaded, then stop for good', async () => {
  const page = await previewPage('?stall=ES');
  const start = await page.evaluate(() => Date.now());
  await call(page, 'subscribe', { symbol: 'ES', chart: true });
  await call(page, 'subscribe', { symbol: 'NQ', chart: true });
  await page.clock.runFor(6000);
  const g = await got(page);
  const es = g.tick.filter((t) => t.symbol === 'ES');
  assert.equal(es.length, 12);
  assert.ok(es.every((t) => t.t - start <= 3000));
  assert.equal(g.tick.filter((t) => t.symbol === 'NQ').length, 24);
  assert.deepEqual(g.feed, []);
});

test('the page itself runs on the preview', async () => {
  const page = await suite.newPage({ time: NOW });
  await page.goto(suite.url('index.html'));
  await page.clock.runFor(10);
  assert.equal(await page.textContent('#statusText'), 'Browser preview · made-up prices');
  assert.equal(await page.getAttribute('#status', 'class'), 'status ok');
  assert.deepEqual(page.pageErrors, []);
});

test('a year of hour bars', async () => {
  const page = await previewPage();
  const r = await page.evaluate(async () => {
    const bars = await window.probe.callBackend('history', { symbol: 'ES', tf: '60', ext: true });
    return { n: bars.length, first: bars[0].t, last: bars.at(-1).t };
  });
  assert.ok(r.n > 5000);
  assert.equal(r.last, Date.parse('2025-07-16T10:00:00-04:00') / 1000);
  assert.ok(r.first >= Date.parse('2024-07-16T10:00:00-04:00') / 1000);
});
