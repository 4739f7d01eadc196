// The real application started the way a desktop launcher, a service or a user's shell may start
// it: with standard error closed, with unusual folder variables.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { withApp } from './driver.mjs';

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
