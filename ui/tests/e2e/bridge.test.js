// The back-end bridge seen through a recording fake of the desktop shell's bridge object.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite } from './harness.mjs';

let suite;
before(async () => { suite = await startSuite(); });
after(async () => { await suite?.close(); });

async function probePage(bridge = {}, options = {}) {
  const page = await suite.newPage({ bridge, ...options });
  await page.goto(suite.url('probe.html'));
  await page.evaluate(() => window.probe.startBridge());
  return page;
}

const calls = (page) => page.evaluate(() => window.fakeBridge.calls);

test('the page listens to tick, status and feed before anything else', async () => {
  const page = await suite.newPage({ bridge: {} });
  await page.goto(suite.url('index.html'));
  await page.waitForFunction(() => window.fakeBridge.calls.some((c) => c.command === 'get_settings'));
  const seen = await calls(page);
  assert.deepEqual(seen.slice(0, 3).map((c) => [c.op, c.event]), [['listen', 'tick'], ['listen', 'status'], ['listen', 'feed']]);
  assert.equal(seen.filter((c) => c.op === 'listen').length, 3);
  // No preview status inside the shell: the pill waits for the back end's first event.
  assert.equal(await page.textContent('#statusText'), 'Starting…');
  await page.evaluate(() => window.fakeBridge.emit('status', { state: 'error', text: 'Can\'t reach TWS' }));
  assert.equal(await page.textContent('#statusText'), 'Can\'t reach TWS');
  assert.equal(await page.getAttribute('#status', 'class'), 'status error');
  assert.deepEqual(page.pageErrors, []);
});

test('BackendApi sends exactly its argument objects', async () => {
  const page = await probePage();
  const settings = { source: 'ibkr', host: '127.0.0.1', port: 7497, client_id: 21 };
  await page.evaluate(async (s) => {
    const api = window.probe.BackendApi;
    await api.version();
    await api.settings();
    await api.saveSettings(s);
    await api.cached('ES', '1', true);
    await api.history('/es', '60', false);
    await api.levels('SPX');
    await api.fills('SPX');
    await api.subscribe('SPY');
    await api.subscribe('ES', true);
    await api.unsubscribe('SPY');
    await api.unsubscribe('ES', true);
    await api.restartFeed('ES', 'quiet for 20 s');
    await api.openUrl('https://example.com/x');
    await api.updateCheck();
    await api.updateInstall();
    await api.saveSnapshot('a.png', 'iVBO', 'pictures', '');
    await api.saveSnapshot('b.png', 'iVBO', 'pictures');
    await api.saveSnapshot('c.png', 'iVBO', 'folder', '/home/me/shots');
    await api.showSnapshot('/home/me/shots/c.png');
    await api.pickFolder();
  }, settings);
  const none = (command) => ({ op: 'invoke', command, argCount: 1 });
  const withArgs = (command, args) => ({ op: 'invoke', command, argCount: 2, args });
  const invokes = (await calls(page)).filter((c) => c.op === 'invoke');
  assert.deepEqual(invokes, [
    none('plugin:app|version'),
    none('get_settings'),
    withArgs('save_settings', { settings }),
    withArgs('cached', { symbol: 'ES', tf: '1', ext: true }),
    withArgs('history', { symbol: '/es', tf: '60', ext: false }),
    withArgs('get_levels', { symbol: 'SPX' }),
    withArgs('fills', { symbol: 'SPX' }),
    withArgs('subscribe', { symbol: 'SPY', chart: false }),
    withArgs('subscribe', { symbol: 'ES', chart: true }),
    withArgs('unsubscribe', { symbol: 'SPY', chart: false }),
    withArgs('unsubscribe', { symbol: 'ES', chart: true }),
    withArgs('restart_feed', { symbol: 'ES', why: 'quiet for 20 s' }),
    withArgs('open_url', { url: 'https://example.com/x' }),
    none('update_check'),
    none('update_install'),
    withArgs('save_snapshot', { name: 'a.png', data: 'iVBO', place: 'pictures', dir: null }),
    withArgs('save_snapshot', { name: 'b.png', data: 'iVBO', place: 'pictures', dir: null }),
    withArgs('save_snapshot', { name: 'c.png', data: 'iVBO', place: 'folder', dir: '/home/me/shots' }),
    withArgs('show_snapshot', { path: '/home/me/shots/c.png' }),
    none('pick_folder'),
  ]);
});

test('replies and failures come back as the back end gave them', async () => {
  const page = await probePage({
    replies: {
      get_settings: { value: { source: 'sim', host: 'h', port: 1, client_id: 2 } },
      history: { error: 'IBKR history for ES: pacing violation' },
      fills: { rawError: 'Can\'t reach TWS at 127.0.0.1:7496.' },
      get_levels: { throws: 'bridge gone' },
      restart_feed: { rawError: { message: 'ES isn\'t running' } },
    },
  });
  const results = await page.evaluate(async () => {
    const api = window.probe.BackendApi;
    const settle = (p) => p.then(
      (value) => ({ value }),
      (e) => ({ isError: e instanceof Error, message: e.message }),
    );
    return {
      settings: await settle(api.settings()),
      nothing: await settle(api.subscribe('ES')),
      history: await settle(api.history('ES', '1', true)),
      fills: await settle(api.fills('ES')),
      levels: await settle(api.levels('ES')),
      restart: await settle(api.restartFeed('ES', 'x')),
      tws: await settle(window.probe.callBackend('gateway_info')),
    };
  });
  assert.deepEqual(results, {
    settings: { value: { source: 'sim', host: 'h', port: 1, client_id: 2 } },
    nothing: { value: null },
    history: { isError: true, message: 'IBKR history for ES: pacing violation' },
    fills: { isError: true, message: 'Can\'t reach TWS at 127.0.0.1:7496.' },
    levels: { isError: true, message: 'bridge gone' },
    restart: { isError: true, message: 'ES isn\'t running' },
    tws: { value: null },
  });
});

test('events reach the callbacks in order with the payload alone; a failing callback stops nobody', async () => {
  const errors = [];
  const page = await probePage({}, { errors });
  const seen = await page.evaluate(() => {
    const p = window.probe;
    const seen = [];
    p.addTickListener((t) => seen.push(['flow', t]));
    p.addTickListener(() => { throw new Error('chart broke'); });
    p.addTickListener((t) => seen.push(['watch', t.price]));
    p.addStatusListener((s) => seen.push(['recover', s.state]));
    p.addStatusListener((s) => seen.push(['pill', s.text]));
    p.addFeedListener((f) => seen.push(['charts', f.state]));
    const fb = window.fakeBridge;
    fb.emit('tick', { symbol: 'ES', t: 1752676800000, price: 6300.25, size: 3, side: 1 });
    fb.emit('status', { state: 'ok', text: 'IBKR · TWS 7496' });
    fb.emit('feed', { symbol: 'ES', state: 'down', text: 'price feed ended' });
    p.addTickListener((t) => seen.push(['late', t.price]));
    fb.emit('tick', { symbol: 'ES', t: 1752676800250, price: 6300.5, size: 1, side: -1 });
    return seen;
  });
  assert.deepEqual(seen, [
    ['flow', { symbol: 'ES', t: 1752676800000, price: 6300.25, size: 3, side: 1 }],
    ['watch', 6300.25],
    ['recover', 'ok'],
    ['pill', 'IBKR · TWS 7496'],
    ['charts', 'down'],
    ['flow', { symbol: 'ES', t: 1752676800250, price: 6300.5, size: 1, side: -1 }],
    ['watch', 6300.5],
    ['late', 6300.5],
  ]);
  assert.equal(errors.filter((e) => e.includes('chart broke')).length, 2);
});

test('the window facility', async () => {
  const page = await probePage({ label: 'pop-lx2k9abc' });
  await page.evaluate(async () => {
    const p = window.probe;
    const options = { url: 'index.html?pop=lx2k9abc', title: 'ES · Pemola Chart', width: 1100, height: 680, center: true, minWidth: 520, minHeight: 320 };
    await p.createWindow('pop-lx2k9abc', options);
    await p.setWindowTitle('NQ · Pemola Chart');
    await p.requestAttention();
    await p.closeWindow();
  });
  assert.deepEqual((await calls(page)).filter((c) => c.op.startsWith('window.')), [
    { op: 'window.create', label: 'pop-lx2k9abc', options: { url: 'index.html?pop=lx2k9abc', title: 'ES · Pemola Chart', width: 1100, height: 680, center: true, minWidth: 520, minHeight: 320 } },
    { op: 'window.setTitle', title: 'NQ · Pemola Chart' },
    { op: 'window.requestAttention' },
    { op: 'window.close' },
  ]);
});

test('without the shell: version is "dev", nothing is invoked, window operations fail', async () => {
  const page = await suite.newPage();
  await page.goto(suite.url('probe.html'));
  const r = await page.evaluate(async () => {
    const p = window.probe;
    p.startBridge();
    const fail = (promise) => promise.then(() => 'resolved', (e) => e instanceof Error);
    return {
      hasBridge: p.hasBridge(),
      version: await p.BackendApi.version(),
      create: await fail(p.createWindow('pop-x', {})),
      title: await fail(p.setWindowTitle('x')),
      attention: await fail(p.requestAttention()),
    };
  });
  assert.deepEqual(r, { hasBridge: false, version: 'dev', create: true, title: true, attention: true });
});
