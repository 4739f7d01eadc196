import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { withApp } from './driver.mjs';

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
