import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  notePort, openSnapPlace, portNote, portReadOnly, readSettingsForm, readWhole,
} from '../../src/shell/settings-rules.js';
import {
  CHECK_STALE_MS, MISCONFIGURED_MS, SWITCH_FAILED, actionDone, actionStart, busyLabel, createCheckGate,
  createGatewayState, gatewayCheck, switchFailure,
} from '../../src/shell/gateway-cases.js';

const PATH = 'File \u2192 Global Configuration \u2192 API \u2192 Settings';

test('whole numbers from field texts', () => {
  const cases = [['7497', false, 7497], [' 7497 ', false, 7497], ['7497abc', false, null], ['7497.5', false, null],
    ['1e3', false, null], ['', false, null], ['-5', false, null], ['-5', true, -5], ['0x10', false, null],
    ['99999999999999999999', false, null]];
  for (const [text, signed, want] of cases) assert.equal(readWhole(text, signed), want, JSON.stringify(text));
});

test('the port note', async (t) => {
  await t.test('a standard port while read-only offers "Use another port"', () => {
    assert.deepEqual(portNote(7497, true), { kind: 'paper', link: true,
      text: `TWS Paper account: port 7497. It must match Socket port in TWS \u2192 ${PATH}, where Enable ActiveX and Socket Clients must be ticked.` });
    assert.equal(portNote(7496, false).link, false, 'an editable field has no link');
    assert.equal(portNote(7496, false).kind, 'live');
  });
  await t.test('another port marks no account', () => {
    assert.deepEqual(portNote(7500, false), { kind: null, link: false,
      text: `Port 7500 isn't TWS's standard one (7496 Live, 7497 Paper). It must match the Socket port in TWS \u2192 ${PATH}.` });
  });
  await t.test('an empty or unreadable field speaks of port "?"', () => {
    for (const text of ['', '7497abc']) assert.ok(portNote(notePort(text), false).text.startsWith('Port ? isn\'t'), text);
  });
  await t.test('the field opens read-only for a standard port only', () => {
    assert.deepEqual([7496, 7497, 7500].map(portReadOnly), [true, true, false]);
  });
});

test('saving the settings form', async (t) => {
  const form = { source: 'ibkr', host: ' localhost ', port: '7497', clientId: '22' };
  const cases = [
    ['a sound form', {}, { ok: true, settings: { source: 'ibkr', host: 'localhost', port: 7497, client_id: 22 } }],
    ['an empty host saves the loopback address', { host: '  ' }, { ok: true, settings: { source: 'ibkr', host: '127.0.0.1', port: 7497, client_id: 22 } }],
    ['an empty client id saves 21', { clientId: '' }, { ok: true, settings: { source: 'ibkr', host: 'localhost', port: 7497, client_id: 21 } }],
    ['a client id of 0 saves 21', { clientId: '0' }, { ok: true, settings: { source: 'ibkr', host: 'localhost', port: 7497, client_id: 21 } }],
    ['the simulated source keeps the TWS values', { source: 'sim' }, { ok: true, settings: { source: 'sim', host: 'localhost', port: 7497, client_id: 22 } }],
    ['a negative client id in range', { clientId: '-7' }, { ok: true, settings: { source: 'ibkr', host: 'localhost', port: 7497, client_id: -7 } }],
    ['the highest port', { port: '65535' }, { ok: true, settings: { source: 'ibkr', host: 'localhost', port: 65535, client_id: 22 } }],
    ['the lowest 32-bit client id', { clientId: '-2147483648' }, { ok: true, settings: { source: 'ibkr', host: 'localhost', port: 7497, client_id: -2147483648 } }],
    ['the highest 32-bit client id', { clientId: '2147483647' }, { ok: true, settings: { source: 'ibkr', host: 'localhost', port: 7497, client_id: 2147483647 } }],
    ['a port with letters is refused, not read as 7497', { port: '7497abc' }, { ok: false, field: 'port' }],
    ['an empty port', { port: '' }, { ok: false, field: 'port' }],
    ['port 0', { port: '0' }, { ok: false, field: 'port' }],
    ['port 65536', { port: '65536' }, { ok: false, field: 'port' }],
    ['a fractional port', { port: '7497.4' }, { ok: false, field: 'port' }],
    ['a client id with letters', { clientId: '21x' }, { ok: false, field: 'clientId' }],
    ['a fractional client id', { clientId: '2.5' }, { ok: false, field: 'clientId' }],
    ['a client id past 32 bits', { clientId: '2147483648' }, { ok: false, field: 'clientId' }],
    ['a client id below 32 bits', { clientId: '-2147483649' }, { ok: false, field: 'clientId' }],
    ['the port is checked first', { port: 'x', clientId: 'y' }, { ok: false, field: 'port' }],
  ];
  for (const [name, over, want] of cases) await t.test(name, () => assert.deepEqual(readSettingsForm({ ...form, ...over }), want));
  await t.test('a stored folder place without a folder opens on Pictures', () => {
    assert.deepEqual([openSnapPlace('folder', ''), openSnapPlace('folder', '/x'), openSnapPlace('downloads', '')],
      ['pictures', 'folder', 'downloads']);
  });
});

const T0 = 1_750_000_000_000;
const info = (over) => ({ up: false, port: 7496, running: false, other: null, gateway: false, can_open: true, ...over });
const show = (state, over, now = T0) => gatewayCheck(state, info(over), now).view.case;

test('the TWS dialog\'s cases', async (t) => {
  const fresh = createGatewayState();
  await t.test('1: another standard port answers', () => {
    assert.deepEqual(show(fresh, { running: true, other: 7497 }), {
      n: 1, title: 'TWS Paper is answering, not TWS Live', steps: null,
      text: 'Pemola Chart is set to TWS Live (port 7496), but TWS Paper is answering on port 7497.',
      button: { label: 'Use TWS Paper', action: { kind: 'switch', port: 7497 } },
    });
  });
  await t.test('1: a configured port that is not standard is named "TWS", never "undefined"', () => {
    const c = show(fresh, { port: 7500, other: 7496 });
    assert.equal(c.title, 'TWS Live is answering, not TWS');
    assert.equal(c.text, 'Pemola Chart is set to TWS (port 7500), but TWS Live is answering on port 7496.');
    const odd = show(fresh, { port: 7496, other: 4002 });
    assert.equal(odd.title, 'TWS is answering, not TWS Live');
    assert.ok(![c.title, c.text, odd.title, odd.text, odd.button.label].some((s) => s.includes('undefined')));
  });
  await t.test('2: running for a minute without letting us in', () => {
    let r = gatewayCheck(fresh, info({ running: true }), T0);
    assert.equal(r.view.case.n, 3, 'at first TWS is starting');
    r = gatewayCheck(r.state, info({ running: true }), T0 + MISCONFIGURED_MS - 1);
    assert.equal(r.view.case.n, 3);
    r = gatewayCheck(r.state, info({ running: true }), T0 + MISCONFIGURED_MS);
    assert.deepEqual(r.view.case, {
      n: 2, title: 'TWS is open but isn\u2019t letting Pemola Chart in', text: `In TWS click ${PATH} and set these:`,
      steps: [
        { name: 'Enable ActiveX and Socket Clients', value: 'ticked', yes: true },
        { name: 'Socket port', value: '7496', yes: true },
        { name: 'Allow connections from localhost only', value: 'ticked', yes: true },
      ],
      button: { label: 'Try again', action: { kind: 'check' } },
    });
    r = gatewayCheck(r.state, info({ running: false }), T0 + MISCONFIGURED_MS + 3000);
    assert.equal(r.state.runningSince, 0, 'a stretch ends when TWS stops');
  });
  await t.test('3: starting, for two minutes after opening it', () => {
    const opened = { ...fresh, openedAt: T0 };
    assert.deepEqual(show(opened, {}, T0 + 119999), { n: 3, title: 'TWS is starting', steps: null, button: null,
      text: 'Log in to your Live account in TWS. This closes by itself once it\u2019s ready.' });
    assert.equal(show(opened, {}, T0 + 120000).n, 5);
    assert.ok(show(opened, { port: 7500 }, T0 + 1).text.startsWith('Log in to your IBKR account'));
  });
  await t.test('4: IB Gateway instead of TWS', () => {
    assert.deepEqual(show(fresh, { gateway: true, port: 7497 }), {
      n: 4, title: 'Pemola Chart connects through TWS, not IB Gateway', steps: null,
      text: 'IB Gateway is open, but Pemola Chart uses TWS so you can trade in TWS while the charts run (IBKR allows one '
        + 'login at a time). Close IB Gateway, then open TWS and log in to your Paper account.',
      button: { label: 'Open TWS', action: { kind: 'open' } },
    });
    assert.equal(show(fresh, { gateway: true, can_open: false }).button, null);
  });
  await t.test('5: not running on a standard port', () => {
    assert.deepEqual(show(fresh, {}), { n: 5, title: 'TWS isn\u2019t running', steps: null,
      text: 'Open TWS and log in to your Live account. The charts connect by themselves as soon as it\u2019s ready.',
      button: { label: 'Open TWS', action: { kind: 'open' } } });
    const cannot = show(fresh, { can_open: false });
    assert.equal(cannot.text.slice(0, 40), 'Open TWS from the Start menu and log in ');
    assert.equal(cannot.button, null);
  });
  await t.test('6: nothing on another port', () => {
    assert.deepEqual(show(fresh, { port: 7500 }), { n: 6, title: 'Nothing is answering on port 7500', steps: null, button: null,
      text: `Open TWS and log in. Port 7500 must match the Socket port in TWS ${PATH}. To use the standard port, click the `
        + 'connection status and choose Live (7496) or Paper (7497).' });
  });
  await t.test('a failed action\'s text replaces the text of cases 1, 4 and 5 only', () => {
    const failed = { ...fresh, lastError: 'TWS isn\'t installed.' };
    assert.deepEqual([{ other: 7497 }, { gateway: true }, {}].map((o) => show(failed, o).text), Array(3).fill('TWS isn\'t installed.'));
    assert.notEqual(show(failed, { port: 7500 }).text, 'TWS isn\'t installed.');
  });
});

test('the TWS dialog\'s state through checks and actions', async (t) => {
  await t.test('TWS up hides the dialog and forgets everything', () => {
    const busy = { dismissed: true, busy: true, lastError: 'x', openedAt: 5, runningSince: 9 };
    assert.deepEqual(gatewayCheck(busy, info({ up: true }), T0), { state: createGatewayState(), view: { kind: 'hide' } });
  });
  await t.test('"Not now" keeps it away until TWS has been up once', () => {
    let r = gatewayCheck({ ...createGatewayState(), dismissed: true }, info({}), T0);
    assert.equal(r.view.kind, 'keep');
    r = gatewayCheck(r.state, info({ up: true }), T0 + 3000);
    r = gatewayCheck(r.state, info({}), T0 + 6000);
    assert.equal(r.view.case.n, 5, 'a new failure after TWS was up shows again');
  });
  await t.test('while an action runs the checks still see TWS come up, but change nothing shown', () => {
    const running = actionStart(createGatewayState());
    assert.equal(actionStart(running), null, 'a second press is ignored');
    assert.equal(gatewayCheck(running, info({ running: true }), T0).view.kind, 'keep');
    assert.equal(gatewayCheck(running, info({ running: true }), T0).state.runningSince, T0, 'the stretch is still counted');
    assert.equal(gatewayCheck(running, info({ up: true }), T0).view.kind, 'hide');
  });
  await t.test('opening: "Opening…", then "TWS is starting" for two minutes', () => {
    assert.equal(busyLabel('Open TWS'), 'Opening\u2026');
    const s = actionDone(actionStart(createGatewayState()), { kind: 'open' }, null, T0);
    assert.deepEqual(s, { dismissed: false, busy: false, lastError: '', openedAt: T0, runningSince: 0 });
    assert.equal(show(s, {}, T0 + 3000).n, 3);
    const failed = actionDone(actionStart(createGatewayState()), { kind: 'open' }, 'TWS not found', T0);
    assert.equal(failed.openedAt, 0, 'a failed open starts nothing');
    assert.deepEqual([show(failed, {}, T0 + 3000).n, show(failed, {}, T0 + 3000).text], [5, 'TWS not found']);
  });
  await t.test('switching: "Switching…", and a setting that did not stick fails with its text', () => {
    assert.equal(busyLabel('Use TWS Paper'), 'Switching\u2026');
    assert.equal(switchFailure(7497, { port: 7497 }), null);
    assert.equal(switchFailure(7497, { port: 7496 }), SWITCH_FAILED);
    const s = actionDone(actionStart(createGatewayState()), { kind: 'switch', port: 7497 }, SWITCH_FAILED, T0);
    assert.deepEqual([s.busy, s.lastError, s.openedAt], [false, SWITCH_FAILED, 0]);
    assert.equal(show(s, { other: 7497 }).text, SWITCH_FAILED);
    assert.equal(actionDone(s, { kind: 'check' }, null, T0).lastError, '', 'a later success clears it');
  });
});

test('the check gate: no overlap, and never stalled for good', () => {
  const gate = createCheckGate();
  const a = gate.begin(T0);
  assert.ok(a);
  assert.equal(gate.begin(T0 + 3000), null, 'a check that would start while one runs is dropped');
  assert.equal(gate.end(a), true);
  const b = gate.begin(T0 + 6000);
  assert.ok(b, 'a failed or answered check frees the gate');
  gate.end(b);
  const hung = gate.begin(T0 + 9000);
  assert.equal(gate.begin(T0 + 9000 + CHECK_STALE_MS - 1), null);
  const next = gate.begin(T0 + 9000 + CHECK_STALE_MS);
  assert.ok(next, 'a check that never answers stops the checks only for a while');
  assert.equal(gate.end(hung), false, 'its late answer is dropped');
  assert.equal(gate.begin(T0 + 9000 + CHECK_STALE_MS + 3000), null, 'and does not free the newer check');
  assert.equal(gate.end(next), true);
});
