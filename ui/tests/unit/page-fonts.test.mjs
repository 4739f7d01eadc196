import { test } from 'node:test';
import assert from 'node:assert/strict';
import { addPageFonts } from '../../src/core/page-fonts.js';

const DESCRIPTORS = (weight) => ({ weight, style: 'normal', display: 'swap' });

// A stand-in for the engine's FontFace: `fail` says how a face made from bytes fails, if it does
// (`throws` in the constructor, `error` at once, `rejects` once parsed); faces from a file load.
function faceType(fail) {
  const settled = [];
  class Face {
    constructor(family, source, descriptors) {
      Object.assign(this, { family, source, descriptors, status: 'unloaded', loads: 0 });
      const bytes = typeof source !== 'string';
      if (bytes && fail === 'throws') throw new SyntaxError('not a font');
      if (bytes && fail === 'error') this.status = 'error';
      this.loaded = bytes && fail === 'rejects'
        ? new Promise((_, reject) => settled.push(() => reject(new Error('not a font'))))
        : Promise.resolve(this);
    }

    load() {
      this.loads++;
      return this.loaded;
    }
  }
  return { Face, parse: () => settled.splice(0).forEach((fn) => fn()) };
}

function fontSet() {
  const faces = new Set();
  return { faces, add: (f) => faces.add(f), delete: (f) => faces.delete(f) };
}

const BYTES = Uint8Array.from({ length: 300 }, (_, i) => (i * 37 + 11) & 255);
const FONTS = [
  { family: 'IBM Plex Sans', weight: 500, woff2: Buffer.from(BYTES).toString('base64'), woff: '/assets/sans-500.woff' },
  { family: 'IBM Plex Mono', weight: 400, woff2: Buffer.from(BYTES.subarray(0, 7)).toString('base64'), woff: '/assets/mono-400.woff' },
];

// A face gets exactly the file's bytes and the faces' descriptors, whether the engine decodes
// base64 natively or the page does it itself.
test('each face is made from its bytes and added to the document', async (t) => {
  const run = () => {
    const fonts = fontSet();
    const faces = addPageFonts(FONTS, { fonts }, faceType(null).Face);
    assert.deepEqual([...fonts.faces], faces);
    assert.deepEqual(faces.map((f) => [f.family, [...f.source], f.descriptors]), [
      ['IBM Plex Sans', [...BYTES], DESCRIPTORS('500')],
      ['IBM Plex Mono', [...BYTES.subarray(0, 7)], DESCRIPTORS('400')],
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

// Bytes that make no font leave the document with the same face from its WOFF file, loading.
const failures = [
  { name: 'the engine refuses the bytes outright', fail: 'throws' },
  { name: 'the face is in error as soon as it is made', fail: 'error' },
  { name: 'the bytes fail once parsed', fail: 'rejects' },
];
for (const c of failures) {
  test(`the WOFF file stands in when ${c.name}`, async () => {
    const fonts = fontSet();
    const { Face, parse } = faceType(c.fail);
    addPageFonts(FONTS, { fonts }, Face);
    parse();
    await new Promise((resolve) => setImmediate(resolve));
    assert.deepEqual([...fonts.faces].map((f) => [f.family, f.source, f.descriptors, f.loads]), [
      ['IBM Plex Sans', "url('/assets/sans-500.woff') format('woff')", DESCRIPTORS('500'), 1],
      ['IBM Plex Mono', "url('/assets/mono-400.woff') format('woff')", DESCRIPTORS('400'), 1],
    ]);
  });
}

test('text that is no base64 falls back to the WOFF file as well', () => {
  const fonts = fontSet();
  addPageFonts([{ ...FONTS[0], woff2: '%%%' }], { fonts }, faceType(null).Face);
  assert.deepEqual([...fonts.faces].map((f) => f.source), ["url('/assets/sans-500.woff') format('woff')"]);
});
