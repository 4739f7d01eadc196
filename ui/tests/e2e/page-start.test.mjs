// The page's start-up in Chromium: the stored or default charts, the window kind, the load calls of
// the charts it shows, the status pill and its recovery rule, hints, notes and the snapshot menu.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite } from './harness.mjs';
import { addGate, bar, invokes, rendered, routeShell, seed, settle, shellProbe, until } from './page-kit.mjs';
import { LEAD_WAIT_MS } from '../../src/core/start-order.js';
import { pictureSize } from '../../src/shell/snapshot-rules.js';

const NOW = '2025-07-16T10:40:00-04:00';
const NOW_S = Date.parse(NOW) / 1000;
const BARS = Array.from({ length: 10 }, (_, i) => bar(NOW_S - (9 - i) * 60, 6000 + i));

let suite;
let shellJs;
before(async () => {
  [suite, shellJs] = await Promise.all([startSuite(), shellProbe()]);
});
after(async () => { await suite?.close(); });

// The real page with a handle on its shell (window.shell), started on `storage`.
// `hold`: commands whose replies wait from the start for window.gate.release.
async function shellPage({ storage = {}, bridge, path = 'index.html', viewport, hold } = {}) {
  const page = await suite.newPage({ bridge, time: NOW });
  if (hold) {
    await addGate(page);
    await page.addInitScript((commands) => { for (const c of commands) window.gate.hold.add(c); }, hold);
  }
  page.warnings = [];
  page.on('console', (m) => { if (m.type() === 'warning') page.warnings.push(m.text()); });
  if (viewport) await page.setViewportSize(viewport);
  await routeShell(page, shellJs);
  await seed(page, suite.url('probe.html'), storage);
  await page.goto(suite.url(path));
  await settle(page);
  return page;
}

const shown = (page) => page.evaluate(() => window.shell.charts.map((c) => c.box.style.display !== 'none'));
const symbols = (page) => page.evaluate(() => window.shell.charts.map((c) => `${c.sym} ${c.tf}`));
const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), key);
// The charts' own subscriptions (the watchlist's quotes and the market strip subscribe with chart false).
const subscribes = async (page) => (await invokes(page)).filter(([c, a]) => c === 'subscribe' && a.chart).map(([, a]) => a.symbol);

test('a first start shows one chart, SPX at 5 minutes; four charts then show ES 1, ES 5 and SPY 5', async () => {
  const page = await shellPage({ bridge: {} });
  assert.equal(await page.title(), 'Pemola Chart by Pemola Technologies');
  assert.deepEqual(await symbols(page), ['SPX 5', 'ES 1', 'ES 5', 'SPY 5']);
  assert.deepEqual(await shown(page), [true, false, false, false]);
  assert.equal(await page.getAttribute('#charts', 'class'), 'charts l1');
  assert.equal(await page.getAttribute('#layout [data-l="1"]', 'class'), 'on');
  assert.equal(await page.inputValue('#sym'), 'SPX');
  assert.equal(await page.textContent('#tfLab'), '5m');
  assert.equal(await page.evaluate(() => document.querySelector('.chartbox.active') === window.shell.charts[0].box), true);
  assert.deepEqual([await stored(page, 'qv.stacked1'), await stored(page, 'qv.layout'), await stored(page, 'qv.active'),
    await stored(page, 'qv.linkSym')], [true, '1', 0, 'SPX']);
  assert.deepEqual(await subscribes(page), ['SPX']);
  assert.equal(await page.isVisible('.side'), true);

  await page.click('#layout [data-l="4"]');
  await settle(page);
  assert.deepEqual(await shown(page), [true, true, true, true]);
  assert.deepEqual(await subscribes(page), ['SPX', 'ES', 'ES', 'SPY']);
  assert.equal(await page.getAttribute('#layout [data-l="4"]', 'class'), 'on');
  assert.deepEqual(page.pageErrors, []);
});

test('each chart the layout shows makes its load calls in order; get_settings comes after them', async () => {
  // None of these symbols is quoted by the watchlist or the top bar, whose calls would mix in.
  const charts = [{ sym: 'DIA', tf: '2' }, { sym: '/NQ', tf: '30s' }, { sym: 'SPY', tf: 'D' }, { sym: 'QQQ', tf: '5' }];
  const page = await shellPage({
    bridge: { replies: { history: { value: BARS }, get_settings: { value: { source: 'sim', host: '127.0.0.1', port: 7496, client_id: 21 } } } },
    // The volume read, whose RVOL and daily requests would mix in too, stays off.
    storage: { 'qv.charts': charts, 'qv.layout': '4', 'qv.stacked1': true, 'qv.show': { eth: false, vread: false }, 'qv.watch': [] },
  });
  const calls = await invokes(page);
  const own = (symbol) => calls.filter(([, a]) => a?.symbol === symbol).map(([c, a]) => `${c} ${a.tf ?? ''}`.trim());
  // A timeframe the load has asked already is not asked again for the trend row.
  const trend = ['history 1', 'history 5', 'history 15'];
  assert.deepEqual(own('DIA'), ['cached 2', 'history 2', 'subscribe', 'get_levels', 'fills', 'history 60', ...trend]);
  assert.deepEqual(own('NQ'), ['cached 30s', 'history 30s', 'subscribe', 'get_levels', 'fills', 'history 60', ...trend]);
  assert.deepEqual(own('SPY'), ['cached D', 'history D', 'subscribe', 'get_levels', 'fills', ...trend, 'history 60']);
  assert.deepEqual(own('QQQ'), ['cached 5', 'history 5', 'subscribe', 'get_levels', 'fills', 'history 60', 'history 1', 'history 15']);
  assert.ok(calls.every(([c, a]) => c !== 'history' || a.ext === false || a.symbol === 'ES'),
    'the stored extended-hours flag is used (the ES−SPX average asks ES with extended hours)');
  const firstCached = calls.findIndex(([c]) => c === 'cached');
  const settings = calls.findIndex(([c]) => c === 'get_settings');
  assert.ok(firstCached >= 0 && settings > firstCached);
  // Inside the application with the simulated source the pill says so before any status event.
  assert.equal(await page.textContent('#statusText'), 'Sim prices (made up)');
  assert.equal(await page.getAttribute('#status', 'class'), 'status ok');
  assert.equal(await page.getAttribute('#status', 'title'), 'Connection settings');
  assert.deepEqual(page.warnings, [], 'a start inside the application warns of nothing');
});

test('the first chart loads and paints alone; the rest of the start-up asks after it', async (t) => {
  const charts = [{ sym: 'DIA', tf: '2' }, { sym: 'QQQ', tf: '5' }, { sym: 'SPY', tf: 'D' }, { sym: 'IWM', tf: '1' }];
  const storage = { 'qv.charts': charts, 'qv.layout': '4', 'qv.stacked1': true, 'qv.active': 0, 'qv.market': true };
  // Everything but the first chart's own two calls, and the quotes' subscriptions, which cost nothing.
  const others = (calls) => calls.filter(([c, a]) => !(['cached 2', 'history 2'].includes(`${c} ${a?.tf}`) && a.symbol === 'DIA')
    && !(c === 'subscribe' && !a.chart) && !['get_settings', 'gateway_info', 'plugin:app|version'].includes(c));
  const asked = (calls) => new Set(calls.map(([c, a]) => `${c} ${a?.symbol ?? ''} ${a?.tf ?? ''}`.trim()));
  const rest = ['cached QQQ 5', 'cached SPY D', 'cached IWM 1', 'history ES 1', 'history SPX 1', 'history VIX D'];

  await t.test('its history answers: it paints, then the others ask', async () => {
    const page = await shellPage({ storage, bridge: { replies: { history: { value: BARS } } }, hold: ['history'] });
    assert.deepEqual(others(await invokes(page)), []);
    await page.evaluate((bars) => window.gate.release(0, { value: bars }), BARS);
    await rendered(page);
    assert.equal(await page.evaluate(() => window.shell.charts[0].loaded), true);
    const after = asked(await invokes(page));
    assert.deepEqual(rest.filter((call) => !after.has(call)), []);
    // The first chart's trend row comes after it has painted too.
    assert.equal(after.has('history DIA 15'), true);
  });

  await t.test('its history does not come: the others ask after three seconds', async () => {
    const page = await shellPage({ storage, bridge: { replies: { history: { value: BARS } } }, hold: ['history'] });
    await page.clock.runFor(2900);
    await settle(page);
    assert.deepEqual(others(await invokes(page)), []);
    await page.clock.runFor(200);
    await settle(page);
    const after = asked(await invokes(page));
    assert.deepEqual(rest.filter((call) => !after.has(call)), []);
    assert.equal(after.has('history DIA 15'), false);
  });

  // At start the broker connection reports "connecting" and then "ok" while the first chart loads.
  const reconnect = async (page) => {
    for (const state of ['connecting', 'ok']) await page.evaluate((s) => window.fakeBridge.emit('status', { state: s, text: s }), state);
    await settle(page);
  };
  const notAsked = async (page) => {
    const after = asked(await invokes(page));
    return rest.filter((call) => !after.has(call));
  };
  const own = async (page) => (await invokes(page)).filter(([c, a]) => a?.symbol === 'DIA' && ['cached', 'history'].includes(c))
    .map(([c, a]) => `${c} ${a.tf}`);

  await t.test('the connection comes up while it reads its cached bars: its load goes on, once', async () => {
    const page = await shellPage({ storage, bridge: { replies: { history: { value: BARS } } }, hold: ['cached'] });
    await reconnect(page);
    assert.deepEqual(await own(page), ['cached 2']);
    assert.deepEqual(others(await invokes(page)), []);
    await page.evaluate((bars) => window.gate.release(0, { value: bars }), BARS);
    await rendered(page);
    assert.deepEqual((await own(page)).slice(0, 2), ['cached 2', 'history 2']);
    assert.equal(await page.evaluate(() => window.shell.charts[0].loaded), true);
    assert.deepEqual(await notAsked(page), []);
  });

  await t.test('the connection comes up while it waits for history: the load starts again, and the others wait for it', async () => {
    const page = await shellPage({ storage, bridge: { replies: { history: { value: BARS } } }, hold: ['history'] });
    await reconnect(page);
    assert.deepEqual(await own(page), ['cached 2', 'history 2', 'cached 2', 'history 2']);
    // The first load's late answer is dropped and lets nothing else start.
    await page.evaluate((bars) => window.gate.release(0, { value: bars }), BARS);
    await settle(page);
    assert.deepEqual(others(await invokes(page)), []);
    await page.evaluate((bars) => window.gate.release(1, { value: bars }), BARS);
    await rendered(page);
    assert.equal(await page.evaluate(() => window.shell.charts[0].loaded), true);
    assert.deepEqual(await notAsked(page), []);
  });
});

test('the watchlist and the rail are built once the first chart has painted, or its load ended, or after three seconds', async (t) => {
  const windows = [
    { name: 'main window', path: 'index.html', bridge: {}, storage: { 'qv.charts': [{ sym: 'DIA', tf: '2' }], 'qv.layout': '1', 'qv.stacked1': true } },
    { name: 'detached window', path: 'index.html?pop=abc', bridge: { label: 'pop-abc' }, storage: { 'qv.pop.abc.charts': [{ sym: 'DIA', tf: '2' }], 'qv.pop.abc.layout': '1' } },
  ];
  const ends = [
    { name: 'its history answers', end: (page) => page.evaluate((bars) => window.gate.release(0, { value: bars }), BARS), painted: true },
    { name: 'its history fails', end: (page) => page.evaluate(() => window.gate.release(0, { error: 'no market data permissions' })), painted: false },
    { name: 'its history does not come', end: (page) => page.clock.runFor(LEAD_WAIT_MS + 100), painted: false },
  ];
  // Rows of the watchlist (the default list) and buttons of the rail.
  const built = (page) => page.evaluate(() => [document.querySelectorAll('#wl > *').length, document.querySelectorAll('#rail button').length]);
  for (const w of windows) {
    for (const e of ends) {
      await t.test(`${w.name}: ${e.name}`, async () => {
        const page = await shellPage({ path: w.path, storage: w.storage, bridge: { ...w.bridge, replies: { history: { value: BARS } } }, hold: ['history'] });
        assert.deepEqual(await built(page), [0, 0]);
        // The chart's quotes start with the watchlist.
        assert.deepEqual((await invokes(page)).filter(([c, a]) => c === 'subscribe' && !a.chart), []);
        await e.end(page);
        await rendered(page);
        assert.equal(await page.evaluate(() => window.shell.charts[0].bars.length > 0), e.painted);
        const [rows, buttons] = await built(page);
        assert.ok(rows > 0 && buttons > 0, `${rows} rows, ${buttons} buttons`);
        assert.ok((await invokes(page)).some(([c, a]) => c === 'subscribe' && !a.chart));
        assert.deepEqual(page.pageErrors, []);
      });
    }
  }
});

test('at start-up a first chart of ES minutes, the ES−SPX average and the market strip ask for each minute history once', async () => {
  // Painted from its cached bars, the chart asks for its history; the top bar's average asks for
  // the same bars and SPX's while that request is out, and the market strip for SPX's too.
  const page = await shellPage({
    storage: { 'qv.charts': [{ sym: 'ES', tf: '1' }], 'qv.layout': '1', 'qv.stacked1': true, 'qv.active': 0, 'qv.market': true },
    bridge: { replies: { cached: { value: BARS }, history: { value: BARS } } },
    hold: ['history'],
  });
  await rendered(page);
  const asked = (calls) => calls.filter(([c, a]) => c === 'history' && a.tf === '1' && ['ES', 'SPX'].includes(a.symbol))
    .map(([, a]) => `${a.symbol} ${a.ext}`);
  assert.deepEqual(asked(await invokes(page)), ['ES true', 'SPX false']);
  // Every held answer goes out: the chart and the average both have theirs.
  await page.evaluate((bars) => window.gate.pending.forEach((p, i) => window.gate.release(i, { value: bars })), BARS);
  await rendered(page);
  await page.clock.runFor(1000);
  assert.deepEqual(await page.evaluate(() => [window.shell.charts[0].loaded, window.shell.charts[0].bars.length]), [true, BARS.length]);
  assert.equal(await page.textContent('#basisAvg'), '\u00b7 avg +0.00');
  assert.deepEqual(asked(await invokes(page)), ['ES true', 'SPX false']);
  assert.deepEqual(page.pageErrors, []);
});

test('the pill follows status events; a return to "ok" makes every awake chart recover once', async () => {
  const page = await shellPage({
    bridge: { replies: { history: { value: BARS } } },
    storage: { 'qv.charts': [{ sym: 'SPX', tf: '2' }, { sym: 'NQ', tf: '30s' }, { sym: 'ES', tf: '15s' }], 'qv.layout': '2', 'qv.stacked1': true },
  });
  assert.equal(await page.textContent('#statusText'), 'Starting…');
  // (ES at two minutes is the SPX chart's borrowed volume, not a chart's load.)
  const resyncs = async () => (await invokes(page))
    .filter(([c, a]) => c === 'history' && ['2', '30s', '15s'].includes(a.tf) && a.symbol !== 'ES').map(([, a]) => a.symbol);
  const emit = async (state, text) => {
    await page.evaluate(([s, t]) => window.fakeBridge.emit('status', { state: s, text: t }), [state, text]);
    await settle(page);
  };
  const loads = await resyncs();
  assert.deepEqual(loads, ['SPX', 'NQ']);

  const steps = [
    ['ok', 'IBKR · TWS 7496', []],
    ['ok', 'IBKR · TWS 7496', []],
    ['connecting', 'Lost TWS. Reconnecting…', []],
    ['ok', 'IBKR · TWS 7496', ['SPX', 'NQ']],
    ['error', 'Can\'t reach TWS at 127.0.0.1:7496.', []],
  ];
  let before = loads.length;
  for (const [state, text, recovered] of steps) {
    await emit(state, text);
    const now = await resyncs();
    assert.deepEqual(now.slice(before), recovered, `${state}: ${text}`);
    before = now.length;
    assert.equal(await page.textContent('#statusText'), text);
    assert.equal(await page.getAttribute('#status', 'class'), `status ${state}`);
    assert.equal(await page.getAttribute('#status', 'title'), `${text} (click for connection settings)`);
  }
  // Clicking the pill opens the settings dialog on the stored settings.
  await page.evaluate(() => {
    window.fakeBridge.replies.get_settings = { value: { source: 'ibkr', host: '127.0.0.1', port: 7497, client_id: 7 } };
  });
  assert.equal(await page.isHidden('#settings'), true);
  await page.click('#status');
  await settle(page);
  assert.equal(await page.isVisible('#settings'), true);
  assert.equal(await page.inputValue('#setClient'), '7');
});

test('a detached window starts in the middle of the run: the first "ok" it hears makes its chart recover', async () => {
  const page = await shellPage({
    path: 'index.html?pop=abc',
    bridge: { label: 'pop-abc', replies: { history: { value: BARS } } },
    storage: { 'qv.pop.abc.charts': [{ sym: 'DIA', tf: '2' }], 'qv.pop.abc.layout': '1' },
  });
  const loads = async () => (await invokes(page)).filter(([c, a]) => c === 'history' && a.symbol === 'DIA' && a.tf === '2').length;
  const before = await loads();
  assert.ok(before > 0);
  await page.evaluate(() => window.fakeBridge.emit('status', { state: 'ok', text: 'IBKR \u00b7 TWS 7496' }));
  await settle(page);
  assert.equal(await loads(), before + 1);
});

test('a reload of the main window gives up the subscriptions of its charts, quotes and alerts', async () => {
  const page = await shellPage({
    bridge: { replies: { history: { value: BARS } } },
    storage: {
      'qv.charts': [{ sym: 'SPX', tf: '5', cmp: ['QQQ'], show: { big: true } }, { sym: 'NQ', tf: '1' }],
      'qv.layout': '2', 'qv.stacked1': true, 'qv.watch': ['SPY', 'NVDA'],
      // The market strip and the volume read's stocks are never given up.
      'qv.market': false, 'qv.show': { vread: false },
      'qv.alerts': [{ sym: 'IWM', label: 'IWM 220', price: 220, id: 1, made: 1 }],
    },
  });
  await rendered(page);
  // Subscriptions less unsubscriptions, per symbol and kind, as the back end counts them.
  const held = async () => {
    const count = new Map();
    for (const [c, a] of await invokes(page)) {
      if (c !== 'subscribe' && c !== 'unsubscribe') continue;
      const key = `${a.symbol}${a.chart ? ' chart' : ''}`;
      count.set(key, (count.get(key) ?? 0) + (c === 'subscribe' ? 1 : -1));
    }
    return [...count].filter(([, n]) => n !== 0).map(([key, n]) => `${key} ${n}`).sort();
  };
  const leave = (persisted) => page.evaluate((p) => dispatchEvent(new PageTransitionEvent('pagehide', { persisted: p })), persisted);
  const before = await held();
  for (const key of ['SPX chart 1', 'ES chart 1', 'NQ chart 1', 'QQQ 1', 'SPY 1', 'NVDA 1', 'IWM 1']) {
    assert.ok(before.includes(key), `${key} in ${before}`);
  }
  // Into the back-forward cache the page may come back, and keeps them.
  await leave(true);
  assert.deepEqual(await held(), before);
  // A reload: the next page subscribes afresh, and nothing would give these up.
  await leave(false);
  assert.deepEqual(await held(), []);
  assert.deepEqual(page.pageErrors, []);
});

test('in a plain browser the preview answers, and the pill reads its status', async () => {
  const page = await shellPage();
  await page.clock.runFor(10);
  assert.equal(await page.textContent('#statusText'), 'Browser preview · made-up prices');
  assert.equal(await page.getAttribute('#status', 'class'), 'status ok');
  assert.equal(await page.evaluate(() => window.shell.charts[0].bars.length > 0), true);
  assert.deepEqual(page.pageErrors, []);
  assert.deepEqual(page.warnings, []);
});

test('a detached window shows its one chart, without the main window\'s parts', async () => {
  const page = await shellPage({
    bridge: { label: 'pop-abc' },
    path: 'index.html?pop=abc',
    storage: { 'qv.pop.abc.charts': [{ sym: '/ES', tf: '15' }], 'qv.pop.abc.layout': '1', 'qv.pop.old.charts': [] },
  });
  assert.equal(await page.evaluate(() => document.body.classList.contains('pop')), true);
  assert.deepEqual(await symbols(page), ['ES 15']);
  assert.equal(await page.inputValue('#sym'), 'ES');
  assert.equal(await page.$('.chartbox [data-a="pop"]'), null);
  assert.notEqual(await page.$('.chartbox [data-a="snap"]'), null);
  assert.equal(await page.$('#market'), null);
  assert.equal(await page.$('[data-card="market"]'), null);
  for (const sel of ['#layout', '#ly']) assert.equal(await page.isVisible(sel), false, sel);
  assert.equal(await page.isVisible('.side'), false);
  assert.deepEqual(await subscribes(page), ['ES']);
  // Its keys are its own; other windows' leftovers and the main window's migration are not its business.
  assert.equal(await stored(page, 'qv.pop.abc.active'), 0);
  assert.equal(await stored(page, 'qv.linkSym'), null);
  assert.equal(await stored(page, 'qv.stacked1'), null);
  assert.deepEqual(await stored(page, 'qv.pop.old.charts'), []);
});

test('a stored side-by-side layout of an older version opens stacked once, then stays as chosen', async () => {
  const page = await shellPage({ bridge: {}, storage: { 'qv.layout': '2' } });
  assert.equal(await page.getAttribute('#charts', 'class'), 'charts l2v');
  await page.click('#layout [data-l="2"]');
  await page.reload();
  await settle(page);
  assert.equal(await page.getAttribute('#charts', 'class'), 'charts l2');
});

test('hints: a newer text keeps its own 2.5 s; the same text twice goes 2.5 s after its first showing', async () => {
  const page = await shellPage({ bridge: {} });
  const hint = () => page.evaluate(() => {
    const h = window.shell.charts[0].hintEl;
    return h.hidden ? null : h.textContent;
  });
  const show = (text) => page.evaluate((t) => window.shell.showHint(window.shell.charts[0], t), text);
  await show('first');
  await page.clock.runFor(1000);
  await show('second');
  await page.clock.runFor(1600);
  assert.equal(await hint(), 'second');
  await page.clock.runFor(1000);
  assert.equal(await hint(), null);

  await show('same');
  await page.clock.runFor(1000);
  await show('same');
  await page.clock.runFor(1600);
  assert.equal(await hint(), null);
});

test('notes: at most four; a snapshot note with a path stays and opens the folder, one without goes after 6 s', async () => {
  const page = await shellPage({ bridge: {} });
  await page.evaluate(() => {
    for (let i = 1; i <= 5; i++) window.shell.snapNote(`Copied ${i}`, 'Paste it anywhere.');
  });
  assert.deepEqual(await page.$$eval('#toasts .toast b', (els) => els.map((e) => e.textContent)),
    ['Copied 2', 'Copied 3', 'Copied 4', 'Copied 5']);
  await page.clock.runFor(6100);
  assert.equal(await page.$$eval('#toasts .toast', (els) => els.length), 0);

  await page.evaluate(() => window.shell.snapNote('Saved', '', '/home/me/Pictures/Pemola Chart/SPX <5m>.png'));
  await page.clock.runFor(10_000);
  assert.equal(await page.textContent('#toasts .snapnote b'), 'Snapshot saved to /home/me/Pictures/Pemola Chart');
  assert.equal(await page.getAttribute('#toasts .snapnote', 'role'), 'status');
  await page.click('#toasts .snapnote button');
  const shown = (await invokes(page)).filter(([c]) => c === 'show_snapshot');
  assert.deepEqual(shown, [['show_snapshot', { path: '/home/me/Pictures/Pemola Chart/SPX <5m>.png' }]]);
  assert.equal(await page.$('#toasts .toast'), null);
});

test('the snapshot menu: three choices under the button; Shift composes all charts without it', async () => {
  // Without the side panel the chart's snapshot button lies near the window's right edge. Two charts
  // shown, so that a picture of all of them is not one of the first.
  const page = await shellPage({
    bridge: {}, viewport: { width: 1400, height: 860 }, storage: { 'qv.nopanel': true, 'qv.stacked1': true, 'qv.layout': '2v' },
  });
  // The pictures saved so far: file name and size in device px (from the PNG header).
  const saved = async () => (await invokes(page)).filter(([c]) => c === 'save_snapshot').map(([, a]) => {
    const png = Buffer.from(a.data, 'base64');
    return { name: a.name, w: png.readUInt32BE(16), h: png.readUInt32BE(20) };
  });
  const pictureOf = (selector) => page.evaluate((s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    return { w: r.width, h: r.height };
  }, selector).then((area) => pictureSize(area, 1));
  const open = (shift) => page.evaluate((s) => {
    const chart = window.shell.charts[0];
    window.shell.openSnapshotMenu(chart, chart.box.querySelector('[data-a="snap"]'), s);
  }, shift);

  await open(true);
  assert.equal(await page.$('.snapmenu'), null);
  const [all] = await until(saved, (list) => list.length > 0);
  const grid = await pictureOf('#charts');
  assert.notDeepEqual(grid, await pictureOf('.chartbox'));
  assert.deepEqual([all.w, all.h], [grid.width, grid.height]);
  assert.match(all.name, /^SPX-5m-/);
  await open(false);
  assert.deepEqual(await page.$$eval('.snapmenu button', (els) => els.map((e) => e.textContent)),
    ['This chart', 'All chartsShift+click', 'Select area…']);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'This chart');
  const where = await page.evaluate(() => {
    const b = window.shell.charts[0].box.querySelector('[data-a="snap"]').getBoundingClientRect();
    const m = document.querySelector('.snapmenu').getBoundingClientRect();
    return { left: m.left, top: m.top, want: Math.min(b.left, innerWidth - 190), below: b.bottom + 4, button: b.left, right: m.right, width: innerWidth };
  });
  assert.equal(where.left, where.want);
  assert.ok(where.want < where.button && where.right <= where.width, JSON.stringify(where));
  assert.equal(where.top, where.below);
  await page.keyboard.press('Escape');
  assert.equal(await page.$('.snapmenu'), null);

  await open(false);
  await page.mouse.click(5, 500);
  assert.equal(await page.$('.snapmenu'), null);
  await open(false);
  await page.click('.snapmenu button:nth-child(3)');
  assert.equal(await page.$('.snapmenu'), null);
  // The area is dragged over a veil; closing the menu composed nothing.
  assert.equal(await page.isVisible('.snapveil'), true);
  await settle(page);
  assert.equal((await saved()).length, 1);
});
