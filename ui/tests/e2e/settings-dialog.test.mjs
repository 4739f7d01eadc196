// The connection settings dialog in the real page, against a recording fake of the shell's bridge:
// what it shows for the stored settings, the port rule, the folder picker, what a save sends and
// refuses, and the subscriptions every window makes again after a save.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite } from './harness.mjs';
import { invokes, routeShell, seed, settle, shellProbe } from './page-kit.mjs';

const NOW = '2025-07-16T10:40:00-04:00';
const PATH = 'File → Global Configuration → API → Settings';
const STORED = { source: 'ibkr', host: '127.0.0.1', port: 7496, client_id: 21 };

let suite;
let shellJs;
before(async () => {
  [suite, shellJs] = await Promise.all([startSuite(), shellProbe()]);
});
after(async () => { await suite?.close(); });

async function shellPage({ settings = STORED, replies = {}, storage = {}, bridge = true, context, path = 'index.html', label = 'main' } = {}) {
  const page = await suite.newPage({
    bridge: bridge ? { label, replies: { get_settings: { value: settings }, ...replies } } : undefined,
    time: NOW,
    context,
  });
  await routeShell(page, shellJs);
  if (!context) await seed(page, suite.url('probe.html'), storage);
  await page.goto(suite.url(path));
  await settle(page);
  return page;
}

async function openDialog(page) {
  await page.click('#status');
  await settle(page);
}

// What the dialog shows, read from the page.
const dialog = (page) => page.evaluate(() => {
  const $ = (id) => document.getElementById(id);
  const list = $('setSnapTo');
  return {
    open: !$('settings').hidden,
    source: $('setSource').value,
    host: $('setHost').value,
    port: $('setPort').value,
    portReadOnly: $('setPort').readOnly,
    client: $('setClient').value,
    marked: [...document.querySelectorAll('#setAcct .on')].map((b) => b.textContent),
    note: $('setPortNote').textContent,
    tws: !$('setIb').hidden,
    places: [...list.options].map((o) => `${o.value}:${o.textContent}`),
    place: list.value,
    mark: $('setMark').checked,
    focus: document.activeElement?.id ?? null,
  };
});

const saves = async (page) => (await invokes(page)).filter(([c]) => c === 'save_settings').map(([, a]) => a.settings);
const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), key);
const selection = (page) => page.evaluate(() => {
  const f = document.activeElement;
  return f.value.slice(f.selectionStart, f.selectionEnd);
});

const liveNote = (port, link) => `TWS ${port === 7496 ? 'Live' : 'Paper'} account: port ${port}. It must match Socket port in TWS → ${PATH}, `
  + `where Enable ActiveX and Socket Clients must be ticked.${link ? ' Use another port' : ''}`;
const otherNote = (port) => `Port ${port} isn't TWS's standard one (7496 Live, 7497 Paper). It must match the Socket port in TWS → ${PATH}.`;

test('opening shows the stored settings, the account of the port and its note', async (t) => {
  const cases = [
    ['paper port 7497: Paper marked, port read-only, note with "Use another port"', { port: 7497 }, {},
      { marked: ['Paper'], portReadOnly: true, port: '7497', note: liveNote(7497, true), tws: true }],
    ['port 7500: nothing marked, port editable, the note of another port', { port: 7500 }, {},
      { marked: [], portReadOnly: false, port: '7500', note: otherNote(7500), tws: true }],
    ['the simulated source hides the TWS block but fills it', { source: 'sim', host: 'tws.lan', client_id: 5 }, {},
      { source: 'sim', tws: false, host: 'tws.lan', client: '5', marked: ['Live'] }],
    ['a stored folder place without a folder opens on Pictures', {}, { 'qv.snapPlace': 'folder', 'qv.snapDir': '', 'qv.snapMark': false },
      { place: 'pictures', mark: false, places: ['pictures:Pictures/Pemola Chart', 'downloads:Downloads', 'pick:Choose folder…'] }],
    ['a stored folder is offered as text and selected', {}, { 'qv.snapPlace': 'folder', 'qv.snapDir': '/home/me/<b>shots</b>' },
      { place: 'folder', mark: true,
        places: ['pictures:Pictures/Pemola Chart', 'downloads:Downloads', 'folder:/home/me/<b>shots</b>', 'pick:Choose folder…'] }],
  ];
  for (const [name, settings, storage, want] of cases) {
    await t.test(name, async () => {
      const page = await shellPage({ settings: { ...STORED, ...settings }, storage });
      assert.equal((await dialog(page)).open, false);
      await openDialog(page);
      const shown = await dialog(page);
      assert.equal(shown.open, true);
      for (const [k, v] of Object.entries(want)) assert.deepEqual(shown[k], v, k);
      assert.deepEqual(page.pageErrors, []);
    });
  }
  await t.test('a failing get_settings keeps the dialog closed', async () => {
    const page = await shellPage({ replies: { get_settings: { error: 'boom' } } });
    await openDialog(page);
    assert.equal((await dialog(page)).open, false);
  });
  await t.test('in a plain browser "Choose folder…" is not offered', async () => {
    const page = await shellPage({ bridge: false });
    await openDialog(page);
    assert.deepEqual((await dialog(page)).places, ['pictures:Pictures/Pemola Chart', 'downloads:Downloads']);
  });
});

test('the port rule: another port, an empty field, and back to an account', async () => {
  const page = await shellPage();
  await openDialog(page);
  await page.click('#setOtherPort');
  let shown = await dialog(page);
  assert.deepEqual([shown.portReadOnly, shown.focus, shown.note], [false, 'setPort', liveNote(7496, false)]);
  assert.equal(await selection(page), '7496');

  await page.fill('#setPort', '');
  shown = await dialog(page);
  assert.deepEqual([shown.marked, shown.note], [[], otherNote('?')]);
  await page.fill('#setPort', '7497abc');
  assert.equal((await dialog(page)).note, otherNote('?'), 'text that is not a whole number is no port');
  await page.fill('#setPort', '7497');
  assert.deepEqual((await dialog(page)).marked, ['Paper']);

  await page.click('#setAcct [data-v="live"]');
  shown = await dialog(page);
  assert.deepEqual([shown.port, shown.portReadOnly, shown.marked, shown.note], ['7496', true, ['Live'], liveNote(7496, true)]);

  await page.selectOption('#setSource', 'sim');
  assert.equal((await dialog(page)).tws, false);
  await page.selectOption('#setSource', 'ibkr');
  assert.equal((await dialog(page)).tws, true);
});

test('saving refuses a bad port or client id in the dialog and fills in an empty host and client id', async (t) => {
  const refusals = [
    ['a port with letters', { port: '7497abc' }, 'setPort'],
    ['an empty port', { port: '' }, 'setPort'],
    ['port 0', { port: '0' }, 'setPort'],
    ['port 70000', { port: '70000' }, 'setPort'],
    ['a client id with letters', { client: '21x' }, 'setClient'],
    ['a client id past 32 bits', { client: '3000000000' }, 'setClient'],
  ];
  for (const [name, fields, focus] of refusals) {
    await t.test(`refused: ${name}`, async () => {
      const page = await shellPage();
      await openDialog(page);
      await page.click('#setOtherPort');
      if ('port' in fields) await page.fill('#setPort', fields.port);
      if ('client' in fields) await page.fill('#setClient', fields.client);
      await page.click('#settingsForm button[type="submit"]');
      await settle(page);
      const shown = await dialog(page);
      assert.deepEqual([shown.open, shown.focus, shown.portReadOnly], [true, focus, false]);
      assert.equal(await selection(page), fields.port ?? fields.client);
      assert.equal(await page.getAttribute(`#${focus}`, 'aria-invalid'), 'true');
      assert.deepEqual(await saves(page), []);
    });
  }
  const accepted = [
    ['an empty host saves the loopback address, an empty client id 21', { host: '  ', client: '' },
      { source: 'ibkr', host: '127.0.0.1', port: 7496, client_id: 21 }],
    ['a client id of 0 saves 21; blanks around the host go', { host: ' tws.lan ', client: '0' },
      { source: 'ibkr', host: 'tws.lan', port: 7496, client_id: 21 }],
    ['the simulated source sends the TWS values with it', { source: 'sim', client: '-4' },
      { source: 'sim', host: '127.0.0.1', port: 7496, client_id: -4 }],
  ];
  for (const [name, fields, want] of accepted) {
    await t.test(`saved: ${name}`, async () => {
      const page = await shellPage();
      await openDialog(page);
      if ('host' in fields) await page.fill('#setHost', fields.host);
      await page.fill('#setClient', fields.client);
      if (fields.source) await page.selectOption('#setSource', fields.source);
      await page.click('#settingsForm button[type="submit"]');
      await settle(page);
      assert.equal((await dialog(page)).open, false);
      assert.deepEqual(await saves(page), [want]);
    });
  }
});

test('the folder picker: a picked folder is shown as text and saved; a cancel or failure returns to the last place', async () => {
  const page = await shellPage({ replies: { pick_folder: { value: null } } });
  await openDialog(page);
  await page.selectOption('#setSnapTo', 'downloads');
  await page.selectOption('#setSnapTo', 'pick');
  await settle(page);
  assert.equal((await dialog(page)).place, 'downloads', 'cancelled');
  await page.evaluate(() => { window.fakeBridge.replies.pick_folder = { error: 'no dialog' }; });
  await page.selectOption('#setSnapTo', 'pick');
  await settle(page);
  assert.equal((await dialog(page)).place, 'downloads', 'failed');

  await page.evaluate(() => { window.fakeBridge.replies.pick_folder = { value: '/home/me/<i>charts</i>' }; });
  await page.selectOption('#setSnapTo', 'pick');
  await settle(page);
  const shown = await dialog(page);
  assert.equal(shown.place, 'folder');
  assert.ok(shown.places.includes('folder:/home/me/<i>charts</i>'));
  assert.equal(await page.$('#setSnapTo i'), null, 'the path is text, not markup');

  await page.click('#setMark');
  await page.click('#settingsForm button[type="submit"]');
  await settle(page);
  assert.deepEqual([await stored(page, 'qv.snapPlace'), await stored(page, 'qv.snapDir'), await stored(page, 'qv.snapMark')],
    ['folder', '/home/me/<i>charts</i>', false]);
  assert.equal((await invokes(page)).filter(([c]) => c === 'pick_folder').length, 3);
});

test('"Cancel" stores and sends nothing', async () => {
  const page = await shellPage({ replies: { pick_folder: { value: '/tmp/x' } } });
  await openDialog(page);
  await page.selectOption('#setSnapTo', 'pick');
  await settle(page);
  await page.click('#setCancel');
  assert.equal((await dialog(page)).open, false);
  assert.deepEqual([await saves(page), await stored(page, 'qv.snapPlace'), await stored(page, 'qv.snapDir')], [[], null, null]);
});

// The subscriptions asked since `from`, as sorted text, a chart's marked "(chart)".
const subscriptions = async (page, from) => (await invokes(page)).slice(from)
  .filter(([c]) => c === 'subscribe' || c === 'unsubscribe').map(([c, a]) => `${c} ${a.symbol}${a.chart ? ' (chart)' : ''}`)
  .sort();
const MARKET = ['subscribe AD-NYSE', 'subscribe SPX', 'subscribe TICK-NYSE', 'subscribe VOLD-NYSE'];

test('a save makes every window subscribe again to what it watches, without unsubscribing first', async () => {
  // An alert on YM, which no chart shows: only the alerts keep its prices coming. Big trades on:
  // the SPX chart holds ES's trades besides the ES chart's own subscription. The SPX chart
  // compares DIA, which nothing else quotes.
  const storage = {
    'qv.charts': [{ sym: 'SPX', tf: '5', cmp: ['DIA'] }, { sym: 'ES', tf: '1' }, { sym: 'NQ', tf: '5' }], 'qv.layout': '2', 'qv.stacked1': true, 'qv.watch': [],
    'qv.alerts': [{ sym: 'YM', label: '44300.00', price: 44300, id: 11.5, made: 1 }], 'qv.show': { big: true },
  };
  const main = await shellPage({ storage });
  const pop = await shellPage({ context: main.context(), path: 'index.html?pop=w1', label: 'pop-w1' });
  await main.evaluate(() => { window.joined = 0; window.shell.joinResubscribe(() => { window.joined += 1; }); });
  await pop.evaluate(() => { window.joined = 0; window.shell.joinResubscribe(() => { window.joined += 1; }); });
  const mainBefore = await subscriptions(main, 0);
  const quotes = ['subscribe ES', 'subscribe SPX', 'subscribe VIX'];
  // The volume read's eight large stocks.
  const stocks = ['AAPL', 'AMZN', 'AVGO', 'GOOGL', 'META', 'MSFT', 'NVDA', 'TSLA'].map((s) => `subscribe ${s}`);
  assert.deepEqual(mainBefore,
    [...MARKET, ...quotes, ...stocks, 'subscribe DIA', 'subscribe ES (chart)', 'subscribe ES (chart)', 'subscribe SPX (chart)', 'subscribe YM'].sort());
  const popBefore = await subscriptions(pop, 0);
  assert.ok(popBefore.length > 0);
  const [mainFrom, popFrom] = [(await invokes(main)).length, (await invokes(pop)).length];

  await openDialog(main);
  await main.click('#setAcct [data-v="paper"]');
  await main.click('#settingsForm button[type="submit"]');
  await settle(main);
  await settle(pop);
  assert.deepEqual(await saves(main), [{ ...STORED, port: 7497 }]);
  assert.deepEqual(await subscriptions(main, mainFrom), mainBefore, 'the charts, their compare line, the market internals and the alerts again; the sleeping NQ chart stays asleep');
  assert.deepEqual(await subscriptions(pop, popFrom), popBefore, 'the detached window subscribes its charts again');
  assert.deepEqual([await main.evaluate(() => window.joined), await pop.evaluate(() => window.joined)], [1, 1]);
  const calls = await invokes(main);
  assert.ok(calls.findIndex(([c]) => c === 'save_settings') < calls.findIndex(([c], i) => i >= mainFrom && c === 'subscribe'),
    'subscriptions start again only once the save has answered');
  assert.deepEqual([...main.pageErrors, ...pop.pageErrors], []);
});

test('a failing save is told in a note, as text, and subscribes nothing again', async () => {
  const page = await shellPage({ replies: { save_settings: { error: 'Permission denied: <settings.json>' } } });
  await page.evaluate(() => { window.joined = 0; window.shell.joinResubscribe(() => { window.joined += 1; }); });
  const from = (await invokes(page)).length;
  await openDialog(page);
  await page.click('#settingsForm button[type="submit"]');
  await settle(page);
  assert.equal((await dialog(page)).open, false);
  assert.deepEqual(await page.$$eval('#toasts .toast', (els) => els.map((e) => [e.querySelector('b').textContent, e.querySelector('small').textContent])),
    [['Connection settings not saved', 'Permission denied: <settings.json>']]);
  assert.deepEqual([await subscriptions(page, from), await page.evaluate(() => window.joined)], [[], 0]);
  assert.equal(await stored(page, 'qv.settingsSaved'), null, 'the other windows are not told');
});
