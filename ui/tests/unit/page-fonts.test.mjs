import { test } from 'node:test';
import assert from 'node:assert/strict';
import { addPageFonts } from '../../src/core/page-fonts.js';

// A face gets exactly the file's bytes and the style sheet's descriptors, whether the engine
// decodes base64 natively or the page does it itself.
test('each face is made from its bytes and added to the document', async (t) => {
  const bytes = Uint8Array.from({ length: 300 }, (_, i) => (i * 37 + 11) & 255);
  const fonts = [
    { family: 'IBM Plex Sans', weight: 500, woff2: Buffer.from(bytes).toString('base64') },
    { family: 'IBM Plex Mono', weight: 400, woff2: Buffer.from(bytes.subarray(0, 7)).toString('base64') },
  ];
  class Face {
    constructor(family, source, descriptors) {
      Object.assign(this, { family, source, descriptors });
    }
  }
  const run = () => {
    const added = [];
    const faces = addPageFonts(fonts, { fonts: { add: (f) => added.push(f) } }, Face);
    assert.deepEqual(added, faces);
    assert.deepEqual(faces.map((f) => [f.family, [...f.source], f.descriptors]), [
      ['IBM Plex Sans', [...bytes], { weight: '500', style: 'normal', display: 'swap' }],
      ['IBM Plex Mono', [...bytes.subarray(0, 7)], { weight: '400', style: 'normal', display: 'swap' }],
    ]);
  };
  const native = Object.getOwnPropertyDescriptor(Uint8Array, 'fromBase64');
  const withNative = (fn) => {
    Object.defineProperty(Uint8Array, 'fromBase64', { value: fn, configurable: true, writable: true });
  };
  try {
    await t.test('decoded by the engine', () => {
      withNative(native?.value ?? ((s) => new Uint8Array(Buffer.from(s, 'base64'))));
      run();
    });
    await t.test('decoded by the page', () => {
      delete Uint8Array.fromBase64;
      run();
    });
  } finally {
    if (native) Object.defineProperty(Uint8Array, 'fromBase64', native);
    else delete Uint8Array.fromBase64;
  }
});
