import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createConnection } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { App, deadline, sleep, startHelper, withApp } from './driver.mjs';

const binary = resolve(process.env.PEMOLA_BINARY || 'build/pemola-chart');
const serverBinary = resolve(process.env.PEMOLA_FAKE_UPDATE_SERVER || join(dirname(binary), 'pemola-fake-update-server'));

// Starts the fake update server ("record FILE" or "foreign"); its line is what the application must
// be given to reach and trust it.
async function startUpdateServer(args) {
  const server = await startHelper(serverBinary, args);
  return { config: server.line, stop: server.stop };
}

// A private home whose temporary folder receives the installer's hand-over folder.
function makeHome() {
  const home = mkdtempSync(join(tmpdir(), 'pemola-home-'));
  mkdirSync(join(home, 'tmp'));
  return home;
}

// Starts the application, lets the page find release 2.0.0 and asks for it to be installed; that call
// is never answered.
async function installFromPage(app) {
  await app.start();
  await app.loaded('main');
  assert.equal((await app.eval(`return await pemola.invoke('update_check')`)).version, '2.0.0');
  // The application may hand over and end before the reply to this reaches the driver.
  await app.eval(`pemola.invoke('update_install'); return null;`).catch((error) => {
    if (error.code !== 'DRIVER_CLOSED') throw error;
  });
}

const invokeText = (command) => `
  try { return await pemola.invoke('${command}'); }
  catch (e) { return 'failed: ' + (e instanceof Error ? e.message : e); }`;

test('the page asks for an update over the bridge and hears the offered release', async () => {
  const home = makeHome();
  const server = await startUpdateServer(['record', join(home, 'installer-started.txt')]);
  try {
    await withApp({ home, env: { TMPDIR: join(home, 'tmp'), PEMOLA_TEST_UPDATER: server.config } }, async (app) => {
      await app.loaded('main');
      assert.equal(await app.eval(invokeText('update_install')), "failed: There's no update waiting");
      const info = await app.eval(`return await pemola.invoke('update_check', { ignored: true })`);
      assert.equal(info.version, '2.0.0');
      assert.equal(info.notes, 'Faster charts.\n<b>Not bold</b>');
      // The reply as it crossed the bridge: compact, in its key order.
      const reply = await app.note((n) => n.note === 'reply' && n.command === 'update_check');
      assert.equal(reply.ok, true);
      assert.match(reply.body, /^\{"version":"2\.0\.0","notes":"Faster charts\.\\n<b>Not bold<\/b>","market_open":(true|false)\}$/);
    });
  } finally {
    server.stop();
  }
});

test('installing hands the package to its installer and the application ends with 0', async () => {
  const home = makeHome();
  const record = join(home, 'installer-started.txt');
  const server = await startUpdateServer(['record', record]);
  const app = new App({ home, env: { TMPDIR: join(home, 'tmp'), PEMOLA_TEST_UPDATER: server.config } });
  try {
    await installFromPage(app);
    const end = await app.waitExit(30000);
    assert.equal(end.code, 0, app.stderr);
    for (let i = 0; i < 100 && !existsSync(record); i++) await sleep(100);
    const lines = readFileSync(record, 'utf8').trimEnd().split('\n');
    assert.match(lines[0], /\/tmp\/Pemola Chart-2\.0\.0-updater-[A-Za-z0-9]{6}\/Pemola Chart-2\.0\.0-installer\.exe$/);
    assert.deepEqual(lines.slice(1), ['/P', '/UPDATE', '/R', '/ARGS']);
  } finally {
    server.stop();
    await app.stop();
    app.cleanup();
  }
});

// The environment of every process, from /proc.
function processes() {
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      found.push({ pid: Number(name), env: readFileSync(`/proc/${name}/environ`, 'utf8').split('\0') });
    } catch { /* another user's, or gone */ }
  }
  return found;
}

// A display and a session bus of the test's own, which outlive the application they serve, so that
// the application it restarts has them too.
async function startDisplayAndBus() {
  const display = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const number = await new Promise((res) => display.stdout.once('data', (d) => res(String(d).trim())));
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await new Promise((res) => bus.stdout.once('data', (d) => res(String(d).trim())));
  return {
    env: { DISPLAY: `:${number}`, DBUS_SESSION_BUS_ADDRESS: address },
    stop: () => { bus.kill(); display.kill(); },
  };
}

test('a hand-over that fails is told on standard error and the application starts anew', async () => {
  const home = makeHome();
  const server = await startUpdateServer(['foreign']);
  const screen = await startDisplayAndBus();
  const env = { ...screen.env, TMPDIR: join(home, 'tmp'), PEMOLA_TEST_UPDATER: server.config };
  const app = new App({ home, env, bare: true });
  // The restarted application and its web processes, which run in a session of their own.
  const ours = () => processes().filter((p) => p.env.includes(`PEMOLA_TEST_DRIVER=${app.socket}`));
  try {
    await installFromPage(app);
    const end = await app.waitExit(30000);
    assert.equal(end.code, 0, app.stderr);
    assert.match(app.stderr, /^update: Exec format error \(os error 8\)$/m);

    // The new process answers on the driver socket and loads its page again.
    let again;
    for (let i = 0; i < 100 && !again; i++) {
      again = await new Promise((res) => {
        const conn = createConnection(app.socket, () => res(conn));
        conn.on('error', () => res(undefined));
      });
      if (!again) await sleep(100);
    }
    assert.ok(again, 'the application did not start again');
    let notes = '';
    const loaded = new Promise((res) => again.on('data', (d) => { notes += d; if (/"note":"loaded"/.test(notes)) res(); }));
    await Promise.race([loaded, deadline(30000)]);
    assert.match(notes, /"note":"loaded"/);
    const ended = new Promise((res) => again.on('close', res));
    again.write(JSON.stringify({ id: 1, op: 'close', label: 'main' }) + '\n');
    await Promise.race([ended, deadline(20000)]);
  } finally {
    server.stop();
    await app.stop();
    for (let i = 0; i < 100 && ours().length > 0; i++) await sleep(100);
    for (const { pid } of ours()) process.kill(pid, 'SIGKILL');
    screen.stop();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
});
