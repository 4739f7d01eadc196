// The application started again while it runs: on the same data folders the running copy comes to
// the front and the new start ends; on other folders both run.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { App, homeWithSimSource } from './driver.mjs';

test('a second start on the same folders brings the running window to the front and ends', async () => {
  const home = homeWithSimSource();
  const first = new App({ home });
  const second = new App({ home, socket: join(home, 'second.sock') });
  const third = new App({ home, socket: join(home, 'third.sock') });
  try {
    await first.start();
    await first.loaded();
    // It may end before the driver has connected to it.
    await second.start().catch(() => {});
    const end = await second.waitExit(30000);
    assert.equal(end.code, 0, second.stderr);
    await first.note((n) => n.note === 'shown' && n.label === 'main');
    assert.deepEqual(await first.windows(), ['main']);
    assert.equal(await first.eval('return document.title;'), 'Pemola Chart by Pemola Technologies');

    // Once the first copy has ended, a new start runs on the folders.
    await first.close();
    assert.equal((await first.waitExit()).code, 0, first.stderr);
    // A copy that ends leaves no socket behind in the user's data folder.
    assert.equal(existsSync(join(home, '.local', 'share', 'com.pemola.chart', '.instance.sock')), false);
    await third.start();
    await third.loaded();
    assert.deepEqual(await third.windows(), ['main']);
  } finally {
    for (const app of [first, second, third]) if (app.proc) await app.stop();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
});

test('copies on different data folders run side by side', async () => {
  const homes = [homeWithSimSource(), homeWithSimSource()];
  const apps = homes.map((home) => new App({ home }));
  try {
    for (const app of apps) await app.start();
    for (const app of apps) await app.loaded();
    for (const app of apps) assert.deepEqual(await app.windows(), ['main']);
    assert.equal(apps[0].notes.some((n) => n.note === 'shown'), false);
  } finally {
    for (const app of apps) {
      await app.stop();
      app.cleanup();
    }
  }
});
