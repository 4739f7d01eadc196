import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { request as httpsRequest } from 'node:https';
import { createSecureServer } from 'node:http2';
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

// An update server that speaks HTTP/2 alone, standing in front of `origin` with its key and
// certificate: it passes each request on and points the manifest's package address at itself.
async function startHttp2Front(origin) {
  const { endpoint, certificate, serverKey, serverCertificate } = JSON.parse(origin.config);
  const originBase = new URL(endpoint).origin;
  const front = createSecureServer({ key: readFileSync(serverKey), cert: readFileSync(serverCertificate), allowHTTP1: false });
  const served = [];
  front.on('stream', (stream, headers) => {
    served.push({ path: headers[':path'], alpn: stream.session.alpnProtocol });
    const asked = httpsRequest(originBase + headers[':path'], { ca: readFileSync(certificate) }, (answer) => {
      const parts = [];
      answer.on('data', (d) => parts.push(d));
      answer.on('end', () => {
        let body = Buffer.concat(parts);
        if (headers[':path'].endsWith('.json')) body = Buffer.from(String(body).replaceAll(originBase, frontBase));
        stream.respond({ ':status': answer.statusCode });
        stream.end(body);
      });
    });
    asked.on('error', () => stream.close());
    asked.end();
  });
  await new Promise((res) => front.listen(0, '127.0.0.1', res));
  const frontBase = `https://127.0.0.1:${front.address().port}`;
  const config = JSON.stringify({ ...JSON.parse(origin.config), endpoint: frontBase + new URL(endpoint).pathname });
  return { config, served, stop: () => new Promise((res) => front.close(res)) };
}

// The fake update server, whose offer the test changes while the application runs: offer(version)
// makes the manifest announce that version text, with the package signed for it.
async function startChangingUpdateServer(args) {
  const proc = spawn(serverBinary, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = [];
  let heard = () => {};
  let out = '';
  proc.stdout.on('data', (d) => {
    out += d;
    for (let at = out.indexOf('\n'); at >= 0; at = out.indexOf('\n')) {
      lines.push(out.slice(0, at));
      out = out.slice(at + 1);
    }
    heard();
  });
  proc.on('exit', () => heard());
  // The next line the server prints; fails when none comes within 10 s or the server has ended.
  const nextLine = async () => {
    const late = deadline(10000).then(() => 'late');
    while (lines.length === 0) {
      if (proc.exitCode !== null || proc.signalCode !== null) throw new Error('the fake update server ended');
      if ((await Promise.race([new Promise((res) => { heard = res; }), late])) === 'late')
        throw new Error('the fake update server printed nothing for 10 s');
    }
    return lines.shift();
  };
  const config = await nextLine();
  return {
    config,
    offer: async (version) => {
      proc.stdin.write(`offer ${version}\n`);
      assert.equal(await nextLine(), `offering ${version}`);
    },
    stop: () => proc.stdin.end(),
  };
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
    await server.stop();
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
    // The application cleaned up before the installer took over: the socket later starts knock at is
    // gone from the user's data folder, as after any other end.
    assert.equal(existsSync(join(home, '.local', 'share', 'com.pemola.chart', '.instance.sock')), false);
  } finally {
    await server.stop();
    await app.stop();
    app.cleanup();
  }
});

test('an update server that speaks HTTP/2 alone serves the check and the package', async () => {
  const home = makeHome();
  const record = join(home, 'installer-started.txt');
  const origin = await startUpdateServer(['record', record]);
  const front = await startHttp2Front(origin);
  const app = new App({ home, env: { TMPDIR: join(home, 'tmp'), PEMOLA_TEST_UPDATER: front.config } });
  try {
    await installFromPage(app);
    const end = await app.waitExit(30000);
    assert.equal(end.code, 0, app.stderr);
    for (let i = 0; i < 100 && !existsSync(record); i++) await sleep(100);
    assert.deepEqual(readFileSync(record, 'utf8').trimEnd().split('\n').slice(1), ['/P', '/UPDATE', '/R', '/ARGS']);
    assert.deepEqual(front.served, [
      { path: '/updates/pemola-chart/latest.json', alpn: 'h2' },
      { path: '/pemola-chart-2.0.0-installer', alpn: 'h2' },
    ]);
  } finally {
    // The front waits for the application's sessions to end before it closes.
    await app.stop();
    await front.stop();
    await origin.stop();
    app.cleanup();
  }
});

// What counts as newer than the running 1.0.8, as the real application judges it: a check that finds
// nothing newer empties what an earlier check found, and one that fails keeps it, so the install that
// follows hands over the release found last.
test('the application offers only releases above its own 1.0.8 and installs the one found last', async () => {
  const home = makeHome();
  const record = join(home, 'installer-started.txt');
  const server = await startChangingUpdateServer(['record', record]);
  const app = new App({ home, env: { TMPDIR: join(home, 'tmp'), PEMOLA_TEST_UPDATER: server.config } });
  const noUpdate = "failed: There's no update waiting";
  const cases = [
    { offered: '2.0.0', found: '2.0.0' },
    { offered: '1.0.8', found: null, install: noUpdate },
    { offered: '2.0.0', found: '2.0.0' },
    { offered: '1.0.7', found: null, install: noUpdate },
    { offered: '1.0.8-rc.1', found: null },
    { offered: '1.0.9-beta.2', found: '1.0.9-beta.2' },
    { offered: 'vv1.0.9', found: '1.0.9' },
    // Build metadata decides between equal versions, and none is lowest.
    { offered: '1.0.8+1', found: '1.0.8+1' },
    { offered: 'V1.0.9', found: "failed: unexpected character 'V' while parsing major version number" },
  ];
  try {
    await app.start();
    await app.loaded('main');
    for (const c of cases) {
      await server.offer(c.offered);
      const found = await app.eval(`try { const info = await pemola.invoke('update_check'); return info && info.version; }
        catch (e) { return 'failed: ' + (e instanceof Error ? e.message : e); }`);
      assert.equal(found, c.found, `offered ${c.offered}`);
      if (c.install) assert.equal(await app.eval(invokeText('update_install')), c.install, `offered ${c.offered}`);
    }
    await app.eval(`pemola.invoke('update_install'); return null;`).catch((error) => {
      if (error.code !== 'DRIVER_CLOSED') throw error;
    });
    const end = await app.waitExit(30000);
    assert.equal(end.code, 0, app.stderr);
    for (let i = 0; i < 100 && !existsSync(record); i++) await sleep(100);
    const lines = readFileSync(record, 'utf8').trimEnd().split('\n');
    assert.match(lines[0], /\/tmp\/Pemola Chart-1\.0\.8\+1-updater-[A-Za-z0-9]{6}\/Pemola Chart-1\.0\.8\+1-installer\.exe$/);
  } finally {
    await server.stop();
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
    await server.stop();
    await app.stop();
    for (let i = 0; i < 100 && ours().length > 0; i++) await sleep(100);
    for (const { pid } of ours()) process.kill(pid, 'SIGKILL');
    screen.stop();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
});

// What the user reads when the package cannot be had: the About card finds the release, the note's
// "Install now" fails with the updater's own text, and the card's check tells of a server it cannot
// reach. Nothing is left in the temporary folder.
const refusedDownloads = [
  { name: 'a status the reason table lacks', args: ['status', '599'],
    text: '`Download request failed with status: 599 <unknown status code>`' },
  { name: 'a busy server', args: ['status', '503'],
    text: '`Download request failed with status: 503 Service Unavailable`' },
  { name: 'a package that is not the one signed', args: ['altered'], text: 'The signature verification failed' },
];

for (const c of refusedDownloads) {
  test(`the update notice shows the updater's text for ${c.name}`, async () => {
    const home = makeHome();
    const server = await startUpdateServer(c.args);
    try {
      await withApp({ home, env: { TMPDIR: join(home, 'tmp'), PEMOLA_TEST_UPDATER: server.config } }, async (app) => {
        await app.loaded('main');
        await app.eval(`document.getElementById('aboutLink').click();
          document.getElementById('abCheck').click(); return null;`);
        const card = await app.until(`const m = document.getElementById('abMsg');
          return { message: m.hidden ? '' : m.textContent, status: document.getElementById('abStatus').textContent };`,
        (v) => v.message !== '');
        assert.deepEqual(card, {
          message: 'Version 2.0.0 is ready. Use Install now in the note at the bottom right.',
          status: ' \u00b7 Update available',
        });

        await app.eval(`const note = document.querySelector('#toasts .toast.update');
          [...note.querySelectorAll('button')].find((b) => b.textContent === 'Install now').click(); return null;`);
        const note = await app.until(`const note = document.querySelector('#toasts .toast.update');
          const [install, later] = note.querySelectorAll('.acts button');
          return { head: note.querySelector('b').textContent, foot: note.querySelector('.acts').previousElementSibling.textContent,
            install: install.textContent, disabled: install.disabled, later: !later.hidden };`,
        (v) => v.install === 'Try again', { timeoutMs: 30000 });
        assert.deepEqual(note, {
          head: 'Update 2.0.0 is ready',
          foot: `The update didn't install: ${c.text}. Nothing changed.`,
          install: 'Try again', disabled: false, later: true,
        });
        // xvfb-run keeps its own folder there too.
        assert.deepEqual(readdirSync(join(home, 'tmp')).filter((name) => !name.startsWith('xvfb-run.')), [],
          'a refused download leaves nothing behind');

        await server.stop();
        await app.eval(`document.getElementById('abCheck').click(); return null;`);
        const failed = await app.until(`const check = document.getElementById('abCheck');
          return { message: document.getElementById('abMsg').textContent, check: check.textContent,
            disabled: check.disabled, status: document.getElementById('abStatus').textContent };`,
        (v) => v.message.startsWith('Couldn'), { timeoutMs: 30000 });
        assert.deepEqual(failed, {
          message: "Couldn't reach the update server. Check your internet and try again.",
          check: 'Check for updates', disabled: false, status: ' \u00b7 Update available',
        });
      });
    } finally {
      await server.stop();
    }
  });
}
