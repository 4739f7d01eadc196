// The real application started the way a desktop launcher, a service or a user's shell may start
// it: with standard error closed, with a folder variable that is not an absolute path, with a low
// limit on open files.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { App, homeWithSimSource, withApp } from './driver.mjs';

// Runs the executable with standard error closed: the next file the application opens takes its
// number, and a line meant for standard error must not go there.
const stderrClosed = ['sh', '-c', 'exec 2>&- "$@"', 'sh'];

test('with standard error closed the application loads its page, writes its diagnostics nowhere and ends with 0', async () => {
  // The earlier product's folder holds a link that leads nowhere: copying it fails, and start-up
  // writes a line about it to standard error, after the display connection has been opened.
  const home = mkdtempSync(join(tmpdir(), 'pemola-home-'));
  const old = join(home, '.config', 'com.pemola.tarnelchart');
  mkdirSync(old, { recursive: true });
  writeFileSync(join(old, 'settings.json'),
    JSON.stringify({ source: 'sim', host: '127.0.0.1', port: 7496, client_id: 21 }, null, 2));
  symlinkSync(join(home, 'nothing-here'), join(old, 'broken-link'));
  await withApp({ home, launcher: stderrClosed }, async (app) => {
    await app.loaded('main');
    assert.equal((await app.eval("return await pemola.invoke('get_settings')")).source, 'sim');
    await app.close('main');
    assert.equal((await app.waitExit()).code, 0);
  });
});

// A folder variable that is not an absolute path counts as not set, for the settings, the bar cache
// and the page's own storage alike: nothing is written below the working folder, and what the page
// stored is there again when the application is started from another folder.
test('with a relative XDG_DATA_HOME the page keeps its storage under ~/.local/share, whatever the working folder', async () => {
  const home = homeWithSimSource();
  const env = { XDG_DATA_HOME: 'relative/data' };
  const [first, second] = [1, 2].map(() => mkdtempSync(join(tmpdir(), 'pemola-cwd-')));
  let app = await new App({ home, env, cwd: first }).start();
  try {
    await app.loaded('main');
    await app.eval(`localStorage.setItem('qv.env-test', 'kept'); return null;`);
    await app.close('main');
    assert.equal((await app.waitExit()).code, 0);
    await app.stop();
    assert.deepEqual(readdirSync(first), []);
    assert.ok(existsSync(join(home, '.local', 'share', 'com.pemola.chart', 'webview')));

    app = await new App({ home, env, cwd: second }).start();
    await app.loaded('main');
    assert.equal(await app.eval(`return localStorage.getItem('qv.env-test')`), 'kept');
  } finally {
    await app.stop();
    app.cleanup();
    for (const folder of [first, second]) rmSync(folder, { recursive: true, force: true });
  }
});

// Each window takes a few more open files (its web view's connections and shared memory), and the
// web view ends the whole process when it cannot open one. A low soft limit under a higher hard
// one, as a shell's `ulimit -Sn` leaves it, is no reason to stop at the first detached window.
test('under a soft limit of 32 open files detached windows open and the application ends with 0', () =>
  withApp({ home: homeWithSimSource(), launcher: ['sh', '-c', 'ulimit -Sn 32 && exec "$@"', 'sh'] }, async (app) => {
    await app.loaded('main');
    for (const id of [1, 2, 3]) {
      await app.eval(`await pemola.window.create('pop-${id}', { url: 'index.html?pop=${id}' }); return true;`);
      await app.loaded(`pop-${id}`);
    }
    assert.deepEqual((await app.windows()).sort(), ['main', 'pop-1', 'pop-2', 'pop-3']);
    await app.close('main');
    assert.equal((await app.waitExit()).code, 0);
  }));
