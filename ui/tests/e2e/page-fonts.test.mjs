// The page's faces in Chromium: they are added before the body is parsed, the faces of
// ui/fonts.json and no others, loaded when the page starts without a font file fetched; a face
// whose bytes in the script are broken comes from its WOFF file, with the same widths; what the
// side panel shows beyond the faces' Latin subset is in a family list that names, next, an
// installed face holding it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { startSuite } from './harness.mjs';
import { oneChartPage, shellProbe } from './page-kit.mjs';
import { FONT_11, FONT_11_BOLD } from '../../src/chart/palette.js';

const FONTS = JSON.parse(readFileSync(new URL('../../fonts.json', import.meta.url), 'utf8'));
const SAMPLE = 'Pemola Chart · SPX 5m 6,012.25 −0.4%';

let suite;
let shellJs;
before(async () => { [suite, shellJs] = await Promise.all([startSuite(), shellProbe()]); });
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

// The widths of `sample` in the body's font and in each of `fonts`.
function widthsIn([fonts, sample]) {
  const ctx = document.createElement('canvas').getContext('2d');
  return [getComputedStyle(document.body).font, ...fonts].map((font) => {
    ctx.font = font;
    return ctx.measureText(sample).width;
  });
}

const fontFiles = (page) => {
  const asked = [];
  page.on('request', (r) => { if (/\.woff2?$/.test(r.url())) asked.push(r.url().split('/').pop()); });
  return asked;
};

test('the faces of fonts.json, and only they, are added before the body is parsed and are loaded when the page starts, no file fetched', async () => {
  const page = await suite.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const asked = fontFiles(page);
  await page.addInitScript(recordAtStart, { canvasFonts: [FONT_11, FONT_11_BOLD], sample: SAMPLE });
  await page.goto(suite.url('index.html'), { waitUntil: 'domcontentloaded' });
  const atStart = await page.evaluate(() => window.atStart);
  assert.equal(await page.evaluate(() => window.bodyAtFirstFace), false);
  assert.deepEqual(atStart.loaded.sort(), FONTS.map((f) => `${f.family} ${f.weight}`).sort());
  assert.equal(await page.evaluate(() => document.fonts.size), FONTS.length);

  await page.waitForLoadState('load');
  await page.evaluate(() => document.fonts.ready);
  assert.deepEqual(await page.evaluate(widthsIn, [[FONT_11, FONT_11_BOLD], SAMPLE]), atStart.widths);
  assert.deepEqual(asked, []);
  assert.deepEqual(errors, []);
});

test('a face whose bytes in the script are broken comes from its WOFF file, and text measures the same', async () => {
  const widths = async (page) => {
    await page.goto(suite.url('index.html'));
    await page.waitForFunction((n) => document.fonts.size === n && [...document.fonts].every((f) => f.status === 'loaded'), FONTS.length);
    return page.evaluate(widthsIn, [[FONT_11, FONT_11_BOLD], SAMPLE]);
  };
  const good = await widths(await suite.newPage());

  const page = await suite.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const asked = fontFiles(page);
  // The first face of the list (the body's) with its bytes' first characters changed.
  await page.route('**/assets/app.js', async (route) => {
    const res = await route.fetch();
    route.fulfill({ response: res, body: (await res.text()).replace(/(woff2: ?")d09GMg/, '$1AAAAAA') });
  });
  const broken = await widths(page);
  const first = FONTS[0];
  assert.deepEqual(asked, [`${first.package}-latin-${first.weight}-normal.woff`]);
  // Chromium gives the family of a face made from an address in quotes.
  const faces = await page.evaluate(() => [...document.fonts].map((f) => `${f.family.replaceAll('"', '')} ${f.weight} ${f.status}`));
  assert.deepEqual(faces.sort(), FONTS.map((f) => `${f.family} ${f.weight} loaded`).sort());
  assert.deepEqual(broken, good);
  assert.deepEqual(errors, []);
});

// The code points of the Latin subset the page's faces carry, as [first, last] pairs: the
// unicode-range of the subset's rule in each face's package.
function latinSubset(pkg) {
  const css = readFileSync(new URL(`../../node_modules/@fontsource/${pkg}/400.css`, import.meta.url), 'utf8');
  const range = new RegExp(`${pkg}-latin-400-normal \\*/[^}]*unicode-range:\\s*([^;]+);`).exec(css)[1];
  return range.split(',').map((part) => {
    const [first, last = first] = part.trim().replace(/^U\+/i, '').split('-');
    return [parseInt(first, 16), parseInt(last, 16)];
  });
}

// Whether fontconfig has a face of `family` that holds `codePoint`.
function installedWith(family, codePoint) {
  const out = execFileSync('fc-list', [`:family=${family}:charset=${codePoint.toString(16)}`, 'family']).toString();
  return out.trim() !== '';
}

// Each character the side panel shows outside `subset`, with the font-family list of its element.
function shownBeyond(subset) {
  const inSubset = (c) => subset.some(([first, last]) => c >= first && c <= last);
  const found = new Map();
  const walk = document.createTreeWalker(document.querySelector('.side'), NodeFilter.SHOW_TEXT);
  for (let node = walk.nextNode(); node; node = walk.nextNode()) {
    const el = node.parentElement;
    if (!el || el.getClientRects().length === 0) continue;
    for (const ch of node.data) {
      if (/\s/.test(ch) || inSubset(ch.codePointAt(0))) continue;
      found.set(`${ch} ${el.tagName.toLowerCase()}.${el.className}`, { ch, families: getComputedStyle(el).fontFamily });
    }
  }
  return [...found.values()];
}

test("each mark the side panel shows beyond the faces' Latin subset comes from an installed face named next after the page's face", async () => {
  const subsets = [...new Set(FONTS.map((f) => f.package))].map(latinSubset);
  const subset = subsets[0];
  for (const other of subsets) assert.deepEqual(other, subset);
  const page = await oneChartPage(suite, shellJs, {});
  const shown = await page.evaluate(shownBeyond, subset);
  for (const ch of ['\u25bd', '\u25c6', '\u25b2']) assert.ok(shown.some((s) => s.ch === ch), `${ch} is not shown`);
  const pageFaces = new Set(FONTS.map((f) => f.family));
  for (const { ch, families } of shown) {
    const [first, second] = families.split(',').map((f) => f.trim().replaceAll('"', ''));
    assert.ok(pageFaces.has(first), `${ch}: ${families}`);
    assert.ok(second && installedWith(second, ch.codePointAt(0)), `${ch}: ${families}`);
  }
});
