// The page's faces in Chromium: they are added before the body is parsed; with the style sheet's
// font files held back, the faces of ui/fonts.json are loaded when the page starts, and text
// measured then already has the widths it keeps once the files are in.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { startSuite } from './harness.mjs';
import { FONT_11, FONT_11_BOLD } from '../../src/chart/palette.js';

const FONTS = JSON.parse(readFileSync(new URL('../../fonts.json', import.meta.url), 'utf8'));
const SAMPLE = 'Pemola Chart · SPX 5m 6,012.25 −0.4%';

let suite;
before(async () => { suite = await startSuite(); });
after(async () => { await suite?.close(); });

// In the page, before its own script: whether the body was there when the first face was added;
// what is loaded at DOMContentLoaded, and the widths of the sample in the body's font and the
// charts' canvas fonts then.
function recordAtStart({ canvasFonts, sample }) {
  const add = FontFaceSet.prototype.add;
  FontFaceSet.prototype.add = function addFace(face) {
    window.bodyAtFirstFace ??= document.body !== null;
    return add.call(this, face);
  };
  document.addEventListener('DOMContentLoaded', () => {
    const ctx = document.createElement('canvas').getContext('2d');
    const widths = [getComputedStyle(document.body).font, ...canvasFonts].map((font) => {
      ctx.font = font;
      return ctx.measureText(sample).width;
    });
    window.atStart = {
      loaded: [...document.fonts].filter((f) => f.status === 'loaded').map((f) => `${f.family} ${f.weight}`),
      widths,
    };
  }, { once: true });
}

test('the faces of fonts.json are added before the body is parsed and are loaded when the page starts, its text measured in them', async () => {
  const page = await suite.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  await page.route('**/assets/*.woff*', async (route) => { await held; await route.continue(); });
  await page.addInitScript(recordAtStart, { canvasFonts: [FONT_11, FONT_11_BOLD], sample: SAMPLE });
  await page.goto(suite.url('index.html'), { waitUntil: 'domcontentloaded' });
  const atStart = await page.evaluate(() => window.atStart);
  release();
  assert.equal(await page.evaluate(() => window.bodyAtFirstFace), false);
  assert.deepEqual([...new Set(atStart.loaded)].sort(), FONTS.map((f) => `${f.family} ${f.weight}`).sort());

  // Once the style sheet's faces are in as well, the widths are those measured at the start.
  const atEnd = await page.evaluate(async ([fonts, sample]) => {
    await Promise.all([...document.fonts].map((f) => f.load()));
    const ctx = document.createElement('canvas').getContext('2d');
    return [getComputedStyle(document.body).font, ...fonts].map((font) => {
      ctx.font = font;
      return ctx.measureText(sample).width;
    });
  }, [[FONT_11, FONT_11_BOLD], SAMPLE]);
  assert.deepEqual(atStart.widths, atEnd);
  assert.deepEqual(errors, []);
});
