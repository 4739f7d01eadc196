// The page's dialogs from the keyboard: while one shows over the page, the keyboard reaches only the
// dialog, as the pointer does through its backdrop.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite } from './harness.mjs';
import { routeShell, seed, settle, shellProbe } from './page-kit.mjs';

const NOW = '2025-07-16T10:40:00-04:00';
const SETTINGS = { source: 'ibkr', host: '127.0.0.1', port: 7496, client_id: 21 };
const TWS_DOWN = { up: false, port: 7496, running: false, other: null, gateway: false, can_open: true };
const TWS_UP = { ...TWS_DOWN, up: true };

let suite;
let shellJs;
before(async () => {
  [suite, shellJs] = await Promise.all([startSuite(), shellProbe()]);
});
after(async () => { await suite?.close(); });

async function shellPage(twsInfo) {
  const page = await suite.newPage({
    bridge: { replies: { get_settings: { value: SETTINGS }, gateway_info: { value: twsInfo } } },
    time: NOW,
  });
  await routeShell(page, shellJs);
  await seed(page, suite.url('probe.html'), {});
  await page.goto(suite.url('index.html'));
  await settle(page);
  return page;
}

// Where the focus is: the id of the focused element, or the start of its text, and whether it lies
// in the page behind the dialogs. Between the last control and the first the focus may rest on the
// document itself, which is neither.
const focus = (page) => page.evaluate(() => {
  const f = document.activeElement;
  const at = f === document.body ? 'BODY' : f.id || f.textContent.trim().slice(0, 30);
  return { at, behind: !!f.closest('.app') };
});

// Each dialog opened as a user opens it; `id` is its modal element.
const dialogs = [
  {
    name: 'the connection settings, opened from the status pill',
    id: 'settings',
    tws: TWS_UP,
    open: async (page) => { await page.focus('#status'); await page.keyboard.press('Enter'); },
  },
  {
    name: 'the About card, opened from the settings footer',
    id: 'about',
    tws: TWS_UP,
    open: async (page) => { await page.click('#status'); await settle(page); await page.click('#aboutLink'); },
  },
  {
    name: 'the TWS dialog, shown by the first check',
    id: 'gw',
    tws: TWS_DOWN,
    open: async () => {},
  },
];

for (const d of dialogs) {
  test(`${d.name}: Tab and Shift+Tab go round its own controls and never reach the page behind`, async () => {
    const page = await shellPage(d.tws);
    await d.open(page);
    await settle(page);
    assert.equal(await page.evaluate((id) => document.getElementById(id).hidden, d.id), false);

    const seen = [];
    for (const key of ['Tab', 'Shift+Tab']) {
      for (let i = 0; i < 25; i++) {
        await page.keyboard.press(key);
        seen.push(await focus(page));
      }
    }
    assert.deepEqual(seen.filter((f) => f.behind).map((f) => f.at), []);
    assert.ok(seen.some((f) => f.at !== 'BODY'), 'the dialog\'s controls take the focus');

    // What is typed goes nowhere behind the dialog either.
    const symbol = await page.inputValue('#sym');
    await page.keyboard.type('NQ');
    await page.keyboard.press('Enter');
    assert.equal(await page.inputValue('#sym'), symbol);
  });
}

test('once the dialog is gone, the page takes the keyboard again', async () => {
  const page = await shellPage(TWS_UP);
  await page.focus('#status');
  await page.keyboard.press('Enter');
  await settle(page);
  await page.click('#setCancel');
  await page.focus('#sym');
  assert.deepEqual(await focus(page), { at: 'sym', behind: true });
  await page.keyboard.press('Tab');
  assert.equal((await focus(page)).behind, true);
});
