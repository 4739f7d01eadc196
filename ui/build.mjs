// Builds the page into one folder: index.html, one script, one style sheet, the logo and the
// ten font files. The desktop build embeds exactly these files; the browser tests serve them.
//   node build.mjs [--out DIR]        (default: dist/)
import { build } from 'esbuild';
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const outAt = args.indexOf('--out');
const out = resolve(outAt >= 0 ? args[outAt + 1] : join(here, 'dist'));
const assets = join(out, 'assets');
mkdirSync(assets, { recursive: true });

// The fonts (fonts.json, which the desktop build reads too): the Latin subset of each package and
// weight as WOFF2 and WOFF, and their @font-face rules ahead of the style sheet. The script carries
// the WOFF2 bytes as well (PAGE_FONTS, base64), to register the same faces when it starts
// (src/core/page-fonts.js).
const fonts = JSON.parse(readFileSync(join(here, 'fonts.json'), 'utf8'));
const fontFaces = [];
const fontBytes = [];
for (const font of fonts) {
  const file = (ext) => `${font.package}-latin-${font.weight}-normal.${ext}`;
  for (const ext of ['woff2', 'woff']) {
    copyFileSync(join(here, 'node_modules', '@fontsource', font.package, 'files', file(ext)), join(assets, file(ext)));
  }
  fontFaces.push(`@font-face{font-family:'${font.family}';font-weight:${font.weight};font-style:normal;font-display:swap;`
    + `src:url('/assets/${file('woff2')}') format('woff2'),url('/assets/${file('woff')}') format('woff')}`);
  fontBytes.push({ family: font.family, weight: font.weight, woff2: readFileSync(join(assets, file('woff2'))).toString('base64') });
}

await build({
  entryPoints: [join(here, 'src', 'main.js')],
  bundle: true,
  format: 'iife',
  target: ['es2022'],
  outfile: join(assets, 'app.js'),
  define: { PAGE_FONTS: JSON.stringify(fontBytes) },
  minify: true,
  legalComments: 'none',
  logLevel: 'warning',
});
await build({
  entryPoints: [join(here, 'src', 'style.css')],
  bundle: true,
  outfile: join(assets, 'app.css'),
  banner: { css: fontFaces.join('') },
  external: ['/assets/*'],
  minify: true,
  logLevel: 'warning',
});
copyFileSync(join(here, 'logo.svg'), join(assets, 'logo.svg'));
writeFileSync(join(out, 'index.html'), readFileSync(join(here, 'index.html')));
