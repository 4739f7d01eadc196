// The update notice, the About card and the settings footer in the real page, against a recording
// fake of the shell's bridge with the clock pinned: when the scheduled checks ask and when their
// answer shows the notice, "Install now" and its failure, "Later", and the card's own check, copy
// and links.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite } from './harness.mjs';
import { addGate, invokes, routeShell, seed, settle, shellProbe } from './page-kit.mjs';

// A Wednesday: 10:00 is in the trading session, 17:00 is after it.
const IN_SESSION = '2025-07-16T10:00:00-04:00';
const AFTER_HOURS = '2025-07-16T17:00:00-04:00';
const HOUR_MS = 3_600_000;
const SETTINGS = { source: 'ibkr', host: '127.0.0.1', port: 7496, client_id: 21 };
const update = (version, over = {}) => ({ value: { version, notes: '', market_open: false, ...over } });

let suite;
let shellJs;
before(async () => {
  [suite, shellJs] = await Promise.all([startSuite(), shellProbe()]);
});
after(async () => { await suite?.close(); });

async function updatePage({ time = AFTER_HOURS, replies = {}, bridge = true, path = 'index.html', label = 'main', gate = false } = {}) {
  const page = await suite.newPage({
    bridge: bridge ? { label, replies: { get_settings: { value: SETTINGS }, ...replies } } : undefined,
    time,
  });
  if (gate) await addGate(page);
  await routeShell(page, shellJs);
  await seed(page, suite.url('probe.html'), {});
  await page.goto(suite.url(path));
  await settle(page);
  return page;
}

const setReply = (page, command, reply) => page.evaluate(([c, r]) => { window.fakeBridge.replies[c] = r; }, [command, reply]);
const checks = async (page) => (await invokes(page)).filter(([c]) => c === 'update_check').length;

async function run(page, ms) {
  await page.clock.runFor(ms);
  await settle(page);
}

// Jumps the clock, firing each timer that falls due at most once: for an hour of a live page, where
// only the checks' schedule matters and running every price tick and frame of the hour would take
// minutes. A check scheduled anywhere in the hour still fires, once.
async function jump(page, ms) {
  await page.clock.fastForward(ms);
  await settle(page);
}

// The notice on screen, read from the page, or null.
const notice = (page) => page.evaluate(() => {
  const n = document.querySelector('#toasts .toast.update');
  if (!n) return null;
  const [install, put] = n.querySelectorAll('button');
  return {
    lines: [...n.querySelectorAll('b, small')].map((e) => e.textContent),
    install: `${install.textContent}${install.disabled ? ' (disabled)' : ''}`,
    later: !put.hidden,
  };
});

const footer = (page) => page.evaluate(() => [
  document.getElementById('setVer').textContent,
  document.getElementById('setUpd').textContent,
  document.getElementById('setFootDot').className,
]);

async function openAbout(page) {
  await page.click('#status');
  await settle(page);
  await page.click('#aboutLink');
  await settle(page);
}

const card = (page) => page.evaluate(() => {
  const $ = (id) => document.getElementById(id);
  return {
    open: !$('about').hidden,
    settingsOpen: !$('settings').hidden,
    title: $('aboutTitle')?.textContent,
    version: $('aboutCard').querySelector('.vn')?.textContent,
    status: $('abStatus')?.textContent,
    details: [...$('aboutCard').querySelectorAll('tr')].map((r) => [...r.cells].map((c) => c.textContent)),
    message: $('abMsg')?.hidden ? null : $('abMsg')?.textContent,
    buttons: [...$('aboutCard').querySelectorAll('.actions button')].map((b) => `${b.textContent}${b.disabled ? ' (disabled)' : ''}`),
    focus: document.activeElement?.id ?? null,
  };
});

test('scheduled checks: 20 s after start, then hourly from start; in the session the notice waits, "Check for updates" shows it', async () => {
  const page = await updatePage({ time: IN_SESSION, replies: { update_check: update('1.1.0', { market_open: true }) } });
  await run(page, 19_999);
  assert.equal(await checks(page), 0);
  await run(page, 1);
  assert.equal(await checks(page), 1, 'the first check 20 s after start');
  assert.equal(await notice(page), null, 'not shown at 10:00 New York');
  assert.deepEqual(await footer(page), ['v1.0.8', ' · update available', 'dot warn']);
  await jump(page, HOUR_MS - 20_001);
  assert.equal(await checks(page), 1);
  await run(page, 1);
  assert.equal(await checks(page), 2, 'hourly, counted from start');

  await openAbout(page);
  assert.equal((await card(page)).status, ' · Update available');
  await page.click('#abCheck');
  await settle(page);
  assert.deepEqual(await notice(page), {
    lines: ['Update 1.1.0 is ready', 'The app closes, updates and opens again. Your charts and settings stay as they are.'],
    install: 'Install now', later: true,
  });
  assert.equal((await card(page)).message, 'Version 1.1.0 is ready. Use Install now in the note at the bottom right.');
  await jump(page, HOUR_MS);
  assert.equal(await checks(page), 3, 'one asked from the card; none scheduled while the notice is on screen');
  assert.equal((await page.$$('#toasts .toast.update')).length, 1);
  assert.deepEqual(page.pageErrors, []);
});

test('outside the session the notice shows, its notes as text on their own lines; "Install now" and its failure', async () => {
  const notes = 'Faster charts\n<b>Fixes</b> & more';
  const page = await updatePage({ replies: { update_check: update('1.1.0', { notes }) }, gate: true });
  await run(page, 20_000);
  assert.deepEqual(await notice(page), {
    lines: ['Update 1.1.0 is ready', notes, 'The app closes, updates and opens again. Your charts and settings stay as they are.'],
    install: 'Install now', later: true,
  });
  assert.equal(await page.$('#toasts .notes b'), null, 'markup in the notes is text');
  assert.equal(await page.$eval('#toasts .notes', (e) => e.innerText.split('\n').length), 2);
  assert.equal(await page.$eval('#toasts .toast.update', (e) => e.querySelector('.x')), null, 'no close button');
  await page.click('#toasts .toast.update b');
  assert.notEqual(await notice(page), null, 'a click on the body does nothing');

  await page.evaluate(() => window.gate.hold.add('update_install'));
  await page.click('#toasts .toast.update .primary');
  await settle(page);
  assert.deepEqual([(await notice(page)).install, (await notice(page)).later], ['Downloading… (disabled)', false]);
  await page.evaluate(() => window.gate.release(0, { error: 'Download request failed with status: 404 Not Found' }));
  await settle(page);
  assert.deepEqual(await notice(page), {
    lines: ['Update 1.1.0 is ready', notes, 'The update didn\'t install: Download request failed with status: 404 Not Found. Nothing changed.'],
    install: 'Try again', later: true,
  });
});

test('"Later" puts off that version for the run; a newer one shows; the card still offers it', async () => {
  const page = await updatePage({ replies: { update_check: update('1.1.0') } });
  await run(page, 20_000);
  await page.click('#toasts .toast.update .btn:not(.primary)');
  assert.equal(await notice(page), null);
  await jump(page, HOUR_MS - 20_000);
  assert.deepEqual([await checks(page), await notice(page)], [2, null], 'the same version is not shown again');
  await setReply(page, 'update_check', update('1.2.0'));
  await jump(page, HOUR_MS);
  assert.equal((await notice(page)).lines[0], 'Update 1.2.0 is ready');
  await page.click('#toasts .toast.update .btn:not(.primary)');

  await setReply(page, 'update_check', update('1.1.0'));
  await openAbout(page);
  await page.click('#abCheck');
  await settle(page);
  assert.equal((await notice(page)).lines[0], 'Update 1.1.0 is ready', 'asked for, a version put off shows');
});

test('a notice pushed out of the stack by newer notes is offered again by the next check', async () => {
  const page = await updatePage({ replies: { update_check: update('1.1.0') } });
  await run(page, 20_000);
  await page.evaluate(() => {
    for (let i = 0; i < 4; i++) window.shell.addToast(Object.assign(document.createElement('div'), { className: 'toast' }));
  });
  assert.equal(await notice(page), null);
  await jump(page, HOUR_MS - 20_000);
  assert.equal((await notice(page)).lines[0], 'Update 1.1.0 is ready');
});

test('a notice pushed out of the stack while "Check for updates" waits is offered again by that check\u2019s answer', async () => {
  const page = await updatePage({ replies: { update_check: update('1.1.0') }, gate: true });
  await run(page, 20_000);
  assert.equal((await notice(page)).lines[0], 'Update 1.1.0 is ready');
  await openAbout(page);
  await page.evaluate(() => window.gate.hold.add('update_check'));
  await page.click('#abCheck');
  await settle(page);
  await page.evaluate(() => {
    for (let i = 0; i < 4; i++) window.shell.addToast(Object.assign(document.createElement('div'), { className: 'toast' }));
  });
  assert.equal(await notice(page), null);
  await page.evaluate(() => window.gate.release(0));
  await settle(page);
  assert.equal((await notice(page))?.lines[0], 'Update 1.1.0 is ready');
  assert.equal((await card(page)).message, 'Version 1.1.0 is ready. Use Install now in the note at the bottom right.');
});

test('the About card: version, status, details and links, closing, and the footer', async (t) => {
  const page = await updatePage({ replies: { update_check: { value: null } } });
  assert.deepEqual(await footer(page), ['v1.0.8', '', 'dot']);
  await openAbout(page);
  assert.deepEqual(await card(page), {
    open: true, settingsOpen: false, title: 'Pemola Chart', version: '1.0.8', status: '', message: null,
    details: [['Support', 'support@pemola.example'], ['Phone', '+1 555 0100'], ['Website', 'pemola.example'],
      ['Setup guide', 'pemola.example/pemola-chart/setup']],
    buttons: ['Copy version info', 'Check for updates', 'Close'], focus: 'abClose',
  });
  assert.equal(await page.getAttribute('#aboutCard img', 'alt'), 'Pemola Technologies');
  assert.equal(await page.getByRole('dialog', { name: 'Pemola Chart' }).count(), 1, 'a screen reader names the card by its title');

  const from = (await invokes(page)).length;
  await page.click('#aboutCard tr:nth-child(3) button');
  await page.click('#aboutCard tr:nth-child(4) button');
  await page.click('#about #abClose');
  await page.click('#status');
  await page.click('#helpLink');
  await settle(page);
  assert.deepEqual((await invokes(page)).slice(from).filter(([c]) => c === 'open_url').map(([, a]) => a.url),
    ['https://pemola.example/', 'https://pemola.example/pemola-chart/setup', 'https://pemola.example/pemola-chart/setup']);

  await t.test('"Check for updates": "Checking…", then the answer; a failure is told', async () => {
    await page.click('#aboutLink');
    await page.evaluate(() => { window.fakeBridge.replies.update_check = { error: 'offline' }; });
    await page.click('#abCheck');
    await settle(page);
    let shown = await card(page);
    assert.deepEqual([shown.message, shown.status, shown.buttons[1]],
      ['Couldn\'t reach the update server. Check your internet and try again.', '', 'Check for updates']);
    await setReply(page, 'update_check', { value: null });
    await page.click('#abCheck');
    await settle(page);
    shown = await card(page);
    assert.deepEqual([shown.message, shown.status], ['You have the latest version.', ' · Up to date']);
    assert.deepEqual(await footer(page), ['v1.0.8', ' · up to date', 'dot']);
  });

  await t.test('closing on Escape inside the card and on the backdrop', async () => {
    await page.keyboard.press('Escape');
    assert.equal((await card(page)).open, false);
    await page.click('#status');
    await page.click('#aboutLink');
    await page.mouse.click(5, 5);
    assert.equal((await card(page)).open, false);
  });
});

test('a check still under way when the card is closed and opened again tells its answer in the card on screen', async () => {
  const page = await updatePage({ replies: { update_check: { value: null } }, gate: true });
  await openAbout(page);
  await page.evaluate(() => window.gate.hold.add('update_check'));
  await page.click('#abCheck');
  await settle(page);
  assert.equal((await card(page)).buttons[1], 'Checking\u2026 (disabled)');
  await page.click('#abClose');
  await openAbout(page);
  await page.evaluate(() => window.gate.release(0));
  await settle(page);
  const shown = await card(page);
  assert.deepEqual([shown.open, shown.message, shown.status, shown.buttons[1]],
    [true, 'You have the latest version.', ' \u00b7 Up to date', 'Check for updates']);
  assert.deepEqual(page.pageErrors, []);
});

test('"Copy version info" copies one line, or shows it when the clipboard refuses', async (t) => {
  for (const [name, refuse, message] of [
    ['copied', false, 'Copied. Paste it into your email to support.'],
    ['refused', true, null],
  ]) {
    await t.test(name, async () => {
      const page = await updatePage();
      await page.evaluate((no) => {
        navigator.clipboard.writeText = async (text) => {
          if (no) throw new Error('denied');
          window.copied = text;
        };
      }, refuse);
      await openAbout(page);
      await page.click('#abCopy');
      await settle(page);
      const line = `Pemola Chart 1.0.8 · ${await page.evaluate(() => navigator.platform)}`;
      assert.equal((await card(page)).message, message ?? line);
      assert.equal(await page.evaluate(() => window.copied ?? null), refuse ? null : line);
    });
  }
});

test('a missing version shows "—" in the card and nothing in the footer', async () => {
  const page = await updatePage({ replies: { 'plugin:app|version': { error: 'no version' } } });
  assert.deepEqual(await footer(page), ['', '', 'dot']);
  await openAbout(page);
  assert.equal((await card(page)).version, '—');
});

test('no scheduled checks in a detached window or without the bridge; no "Check for updates" in a plain browser', async (t) => {
  await t.test('detached window', async () => {
    const page = await updatePage({ path: 'index.html?pop=w1', label: 'pop-w1', replies: { update_check: update('1.1.0') } });
    await jump(page, HOUR_MS);
    assert.deepEqual([await checks(page), await notice(page)], [0, null]);
    await openAbout(page);
    assert.deepEqual((await card(page)).buttons, ['Copy version info', 'Check for updates', 'Close']);
  });
  await t.test('plain browser', async () => {
    const page = await updatePage({ bridge: false });
    await jump(page, HOUR_MS);
    assert.equal(await notice(page), null);
    await openAbout(page);
    const shown = await card(page);
    assert.deepEqual([shown.version, shown.buttons], ['dev', ['Copy version info', 'Close']]);
  });
});
