// The TWS dialog in the real page, against a recording fake of the shell's bridge whose
// gateway_info answer the tests change between checks: every case with its texts, opening TWS, the
// port switch, "Try again", "Not now", failing and hanging checks, and where it never starts.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite } from './harness.mjs';
import { addGate, invokes, routeShell, seed, settle, shellProbe } from './page-kit.mjs';

const NOW = '2025-07-16T10:40:00-04:00';
const PATH = 'File → Global Configuration → API → Settings';
const SETTINGS = { source: 'ibkr', host: '127.0.0.1', port: 7496, client_id: 21 };
const DOWN = { up: false, port: 7496, running: false, other: null, gateway: false, can_open: false };
const NOT_INSTALLED = 'TWS isn\'t installed in /opt/Jts. Open it from the Start menu, or install it from www.interactivebrokers.com.';
const SWITCH_FAILED = 'Couldn’t save the connection setting. Try again, or change it in Settings (click the connection status).';

let suite;
let shellJs;
before(async () => {
  [suite, shellJs] = await Promise.all([startSuite(), shellProbe()]);
});
after(async () => { await suite?.close(); });

// gate: the commands whose replies wait from the start (the harness's gate), or true for none yet.
async function twsPage({ info = DOWN, replies = {}, gate = false, bridge = true, path = 'index.html', label = 'main' } = {}) {
  const page = await suite.newPage({
    bridge: bridge ? { label, replies: { get_settings: { value: SETTINGS }, gateway_info: { value: info }, ...replies } } : undefined,
    time: NOW,
  });
  if (gate) await addGate(page);
  if (Array.isArray(gate)) await page.addInitScript((held) => held.forEach((c) => window.gate.hold.add(c)), gate);
  await routeShell(page, shellJs);
  await seed(page, suite.url('probe.html'), {});
  await page.goto(suite.url(path));
  await settle(page);
  return page;
}

const setReply = (page, command, reply) => page.evaluate(([c, r]) => { window.fakeBridge.replies[c] = r; }, [command, reply]);
const setInfo = (page, over) => setReply(page, 'gateway_info', { value: { ...DOWN, ...over } });

// Lets the 3-s timer run once and the check answer.
async function nextCheck(page) {
  await page.clock.runFor(3000);
  await settle(page);
}

const shown = (page) => page.evaluate(() => {
  const $ = (id) => document.getElementById(id);
  if ($('gw').hidden) return null;
  const button = $('gwOpen');
  return {
    title: $('gwTitle').textContent,
    text: $('gwText').textContent,
    steps: $('gwSteps').hidden ? null : [...$('gwSteps').children].map((e) => `${e.textContent}${e.className ? ` (${e.className})` : ''}`),
    after: $('gwAfter').hidden ? null : $('gwAfter').textContent,
    button: button.hidden ? null : `${button.textContent}${button.disabled ? ' (disabled)' : ''}`,
  };
});

const gatewayCalls = async (page) => (await invokes(page)).filter(([c]) => c === 'gateway_info').length;

test('each case with its texts, checked at once and then every 3 s', async () => {
  const page = await twsPage();
  const steps = [
    ['5: TWS not running, not installed', {}, {
      title: 'TWS isn’t running', steps: null, after: null, button: null,
      text: 'Open TWS from the Start menu and log in to your Live account. The charts connect by themselves as soon as it’s ready.' }],
    ['5: TWS installed', { can_open: true }, {
      title: 'TWS isn’t running', steps: null, after: null, button: 'Open TWS',
      text: 'Open TWS and log in to your Live account. The charts connect by themselves as soon as it’s ready.' }],
    ['6: another port, nothing answering', { port: 7500 }, {
      title: 'Nothing is answering on port 7500', steps: null, after: null, button: null,
      text: `Open TWS and log in. Port 7500 must match the Socket port in TWS ${PATH}. To use the standard port, `
        + 'click the connection status and choose Live (7496) or Paper (7497).' }],
    ['4: IB Gateway instead', { port: 7497, gateway: true, can_open: true }, {
      title: 'Pemola Chart connects through TWS, not IB Gateway', steps: null, after: null, button: 'Open TWS',
      text: 'IB Gateway is open, but Pemola Chart uses TWS so you can trade in TWS while the charts run (IBKR allows one login '
        + 'at a time). Close IB Gateway, then open TWS and log in to your Paper account.' }],
    ['1: the other standard port answers', { other: 7497, running: true }, {
      title: 'TWS Paper is answering, not TWS Live', steps: null, after: null, button: 'Use TWS Paper',
      text: 'Pemola Chart is set to TWS Live (port 7496), but TWS Paper is answering on port 7497.' }],
    ['1: a configured port that is not standard is named plain TWS', { port: 7500, other: 7496 }, {
      title: 'TWS Live is answering, not TWS', steps: null, after: null, button: 'Use TWS Live',
      text: 'Pemola Chart is set to TWS (port 7500), but TWS Live is answering on port 7496.' }],
    ['3: TWS running, not yet letting us in', { running: true, port: 7500 }, {
      title: 'TWS is starting', steps: null, after: null, button: null,
      text: 'Log in to your IBKR account in TWS. This closes by itself once it’s ready.' }],
  ];
  assert.equal(await gatewayCalls(page), 1, 'the first check runs at start');
  for (const [name, over, want] of steps) {
    await setInfo(page, over);
    await nextCheck(page);
    assert.deepEqual(await shown(page), want, name);
  }
  // A minute after the last check first saw this TWS process running, it counts as not letting us in.
  await setInfo(page, { running: true });
  await page.clock.runFor(60_000 - 3000);
  await settle(page);
  assert.equal((await shown(page)).title, 'TWS is starting');
  await nextCheck(page);
  assert.deepEqual(await shown(page), {
    title: 'TWS is open but isn’t letting Pemola Chart in', text: `In TWS click ${PATH} and set these:`,
    steps: ['Enable ActiveX and Socket Clients', 'ticked (yes)', 'Socket port', '7496 (yes)', 'Allow connections from localhost only', 'ticked (yes)'],
    after: 'Then click Apply and OK. The charts connect by themselves.', button: 'Try again',
  });
  const before = await gatewayCalls(page);
  await page.click('#gwOpen');
  await settle(page);
  assert.equal(await gatewayCalls(page), before + 1, '"Try again" checks at once');

  await setInfo(page, { up: true, running: true });
  await nextCheck(page);
  assert.equal(await shown(page), null, 'TWS answering hides the dialog');
  assert.deepEqual(page.pageErrors, []);
});

test('"Open TWS": "Opening…" while it runs, then "TWS is starting" for two minutes; a failure shows the back end\'s text', async () => {
  const page = await twsPage({ info: { ...DOWN, can_open: true }, gate: true });
  await page.evaluate(() => window.gate.hold.add('open_tws'));
  await page.click('#gwOpen');
  await settle(page);
  assert.equal((await shown(page)).button, 'Opening… (disabled)');
  // While it runs the checks go on but change nothing shown.
  await setInfo(page, { gateway: true, can_open: true });
  await nextCheck(page);
  assert.deepEqual([(await shown(page)).title, (await shown(page)).button], ['TWS isn’t running', 'Opening… (disabled)']);
  await setInfo(page, { can_open: true });
  const calls = await gatewayCalls(page);
  await page.evaluate(() => window.gate.release(0, { value: null }));
  await settle(page);
  assert.equal(await gatewayCalls(page), calls + 1, 'a check follows the action at once');
  assert.deepEqual(await shown(page), { title: 'TWS is starting', steps: null, after: null, button: null,
    text: 'Log in to your Live account in TWS. This closes by itself once it’s ready.' });
  await page.clock.runFor(117_000);
  await settle(page);
  assert.equal((await shown(page)).title, 'TWS is starting');
  await nextCheck(page);
  assert.deepEqual([(await shown(page)).title, (await shown(page)).button], ['TWS isn’t running', 'Open TWS']);

  await page.click('#gwOpen');
  await settle(page);
  await page.evaluate((text) => window.gate.release(1, { error: text }), NOT_INSTALLED);
  await settle(page);
  assert.deepEqual(await shown(page), { title: 'TWS isn’t running', text: NOT_INSTALLED, steps: null, after: null, button: 'Open TWS' });
  await page.click('#gwOpen');
  await settle(page);
  await page.evaluate(() => window.gate.release(2, { error: '<b>Couldn\'t open TWS: denied</b>' }));
  await settle(page);
  assert.equal((await shown(page)).text, '<b>Couldn\'t open TWS: denied</b>', 'an error is shown as text');
});

test('the port switch saves the other port, restarts the charts and the next check hides the dialog; a setting that did not stick fails', async () => {
  const page = await twsPage({ info: { ...DOWN, other: 7497, running: true }, gate: true });
  await page.evaluate(() => window.gate.hold.add('save_settings'));
  const from = (await invokes(page)).length;
  await page.click('#gwOpen');
  await settle(page);
  assert.equal((await shown(page)).button, 'Switching… (disabled)');
  // The back end takes the port, and TWS answers on it.
  await setReply(page, 'get_settings', { value: { ...SETTINGS, port: 7497 } });
  await setInfo(page, { up: true, port: 7497, running: true });
  await page.evaluate(() => window.gate.release(0, { value: null }));
  await settle(page);
  const calls = (await invokes(page)).slice(from).map(([c, a]) => (c === 'save_settings' ? `${c} ${a.settings.port}` : c));
  assert.deepEqual(calls.filter((c) => !['cached', 'history', 'get_levels', 'fills', 'subscribe'].includes(c)),
    ['get_settings', 'save_settings 7497', 'get_settings', 'gateway_info']);
  assert.ok(calls.indexOf('subscribe') > calls.indexOf('save_settings 7497'), 'the chart subscribes again after the save');
  assert.deepEqual((await invokes(page)).find(([c]) => c === 'save_settings')[1], { settings: { ...SETTINGS, port: 7497 } });
  assert.equal(await shown(page), null);

  // TWS goes away again; this time the saved setting does not stick.
  await setReply(page, 'get_settings', { value: SETTINGS });
  await setInfo(page, { other: 7497, running: true });
  await nextCheck(page);
  await page.click('#gwOpen');
  await settle(page);
  await page.evaluate(() => window.gate.release(1, { value: null }));
  await settle(page);
  assert.deepEqual(await shown(page), { title: 'TWS Paper is answering, not TWS Live', text: SWITCH_FAILED,
    steps: null, after: null, button: 'Use TWS Paper' });
});

test('"Not now" keeps the dialog away until TWS has answered once', async () => {
  const page = await twsPage();
  assert.equal((await shown(page)).title, 'TWS isn’t running');
  await page.click('#gwLater');
  await nextCheck(page);
  await setInfo(page, { other: 7497 });
  await nextCheck(page);
  assert.equal(await shown(page), null);
  await setInfo(page, { up: true });
  await nextCheck(page);
  await setInfo(page, {});
  await nextCheck(page);
  assert.equal((await shown(page)).title, 'TWS isn’t running');
});

test('a failing check changes nothing; a check that never answers holds up the next ones for 30 s only', async () => {
  // The first check (at start) does not answer.
  const page = await twsPage({ gate: ['gateway_info'] });
  await page.clock.runFor(27_000);
  await settle(page);
  assert.equal(await gatewayCalls(page), 1, 'checks never overlap');
  await nextCheck(page);
  assert.equal(await gatewayCalls(page), 2);
  await page.evaluate(() => window.gate.hold.delete('gateway_info'));
  await page.evaluate(() => window.gate.release(1));
  await settle(page);
  assert.equal((await shown(page)).title, 'TWS isn’t running');
  await page.evaluate(() => window.gate.release(0, { value: { up: false, port: 7500, running: false, other: null, gateway: false, can_open: false } }));
  await settle(page);
  assert.equal((await shown(page)).title, 'TWS isn’t running', 'the late answer of the stale check is dropped');

  await setReply(page, 'gateway_info', { error: 'probe failed' });
  await nextCheck(page);
  assert.equal((await shown(page)).title, 'TWS isn’t running');
  await setInfo(page, { port: 7500 });
  await nextCheck(page);
  assert.equal((await shown(page)).title, 'Nothing is answering on port 7500', 'checks go on after a failure');
});

test('it never shows with the simulated source, and never starts in a detached window or a plain browser', async (t) => {
  await t.test('simulated source', async () => {
    const page = await twsPage({ info: { up: true, port: 7496, running: true, other: null, gateway: false, can_open: false } });
    await nextCheck(page);
    assert.equal(await shown(page), null);
    assert.equal(await gatewayCalls(page), 2);
  });
  await t.test('detached window', async () => {
    const page = await twsPage({ path: 'index.html?pop=w2', label: 'pop-w2' });
    await nextCheck(page);
    assert.deepEqual([await shown(page), await gatewayCalls(page)], [null, 0]);
  });
  await t.test('plain browser', async () => {
    const page = await twsPage({ bridge: false });
    await nextCheck(page);
    assert.equal(await shown(page), null);
  });
});
