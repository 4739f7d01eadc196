import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { inflateSync } from 'node:zlib';
import { activeChartReady, homeWithSimSource, withApp } from './driver.mjs';

// Reads a PNG's size and inflates its pixel data: throws unless it is a whole, decodable picture.
function decodePng(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10]);
  let at = 8;
  let width = 0, height = 0, colourType = 0;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      colourType = body[9];
    }
    if (type === 'IDAT') data.push(body);
    at += 12 + length;
  }
  const channels = colourType === 6 ? 4 : 3;
  const pixels = inflateSync(Buffer.concat(data));
  assert.equal(pixels.length, height * (1 + width * channels));
  return { width, height };
}

test('save_snapshot from the page writes a real PNG into Pictures/Pemola Chart', () =>
  withApp({}, async (app) => {
    await app.loaded('main');
    const path = await app.eval(`
      const canvas = document.createElement('canvas');
      canvas.width = 64; canvas.height = 48;
      const g = canvas.getContext('2d');
      g.fillStyle = '#E8590C'; g.fillRect(0, 0, 64, 48);
      const data = canvas.toDataURL('image/png').split(',')[1];
      return await pemola.invoke('save_snapshot', { name: 'ES 5m 2026-12-13.png', data, place: 'pictures', dir: null });`);
    assert.equal(path, join(app.home, 'Pictures', 'Pemola Chart', 'ES5m2026-12-13.png'));
    assert.deepEqual(decodePng(readFileSync(path)), { width: 64, height: 48 });

    const bad = await app.eval(`try { await pemola.invoke('save_snapshot', { name: 'x.png', data: 'abc' }); return 'saved'; }
      catch (e) { return e.message; }`);
    assert.notEqual(bad, 'saved');
    const gone = await app.eval(`try { await pemola.invoke('show_snapshot', { path: '/nowhere/x.png' }); return 'shown'; }
      catch (e) { return e.message; }`);
    assert.equal(gone, "That snapshot isn't there any more");
  }));

test('a snapshot of a chart taken from its button is a PNG of the chart size in the chosen folder', () =>
  withApp({ home: homeWithSimSource() }, async (app) => {
    const folder = mkdtempSync(join(tmpdir(), 'pemola-shots-'));
    try {
      await app.loaded('main', 60000);
      await app.until(activeChartReady, (ready) => ready, { timeoutMs: 30000 });
      const size = await app.eval(`
        localStorage.setItem('qv.snapPlace', JSON.stringify('folder'));
        localStorage.setItem('qv.snapDir', JSON.stringify(${JSON.stringify(folder)}));
        const box = document.querySelector('#charts .chartbox.active');
        box.querySelector('[data-a="snap"]').click();
        document.querySelector('.snapmenu button').click();
        const r = box.getBoundingClientRect();
        return { w: Math.round(r.width * devicePixelRatio), h: Math.round((r.height + 26) * devicePixelRatio) };`);
      // The note comes once the picture is in place; before that the folder can hold the writer's
      // temporary file.
      const note = await app.until(`return document.querySelector('#toasts .snapnote')?.textContent ?? null`, (t) => t !== null);
      assert.match(note, new RegExp(`Snapshot saved to ${folder}`));
      const files = readdirSync(folder);
      assert.equal(files.length, 1);
      assert.match(files[0], /^SPX-5m-\d{4}-\d\d-\d\d-\d{4}\.png$/);
      const png = decodePng(readFileSync(join(folder, files[0])));
      assert.deepEqual({ w: png.width, h: png.height }, size);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  }));

// A file-size limit (ulimit -f, a service's LimitFSIZE) makes a longer write fail; the process
// must live on to tell the page, rather than end on the signal the kernel sends with the failure.
test('a snapshot larger than the file-size limit is refused with the system\u2019s text and the application lives on', () =>
  withApp({ home: homeWithSimSource() }, async (app) => {
    await app.loaded('main');
    execFileSync('prlimit', ['--pid', String(app.pid()), '--fsize=65536']);
    // The picture is made in the page: a script that carried it would pass the limit itself on its
    // way from the application to the web view. "AAAA" is three zero bytes.
    const save = (bytes) => app.eval(`try {
        return await pemola.invoke('save_snapshot', { name: 'limit.png', data: 'AAAA'.repeat(${bytes / 3}), place: 'pictures' });
      } catch (e) { return 'error: ' + e.message; }`);
    assert.equal(await save(3 * 40000), 'error: File too large');
    // Still answering, and a picture within the limit is saved.
    assert.equal(await save(3 * 1000), join(app.home, 'Pictures', 'Pemola Chart', 'limit.png'));
    assert.equal(readFileSync(join(app.home, 'Pictures', 'Pemola Chart', 'limit.png')).length, 3000);
  }));
