// Builds the page into one folder: index.html, one script, one style sheet, the logo and the
// ten font files. The desktop build embeds exactly these files; the browser tests serve them.
//   node build.mjs [--out DIR] [--sourcemap]        (default: dist/; the map goes beside the script)
import { build } from 'esbuild';
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { fontFiles, pageFontsDefine } from './font-files.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const outAt = args.indexOf('--out');
const out = resolve(outAt >= 0 ? args[outAt + 1] : join(here, 'dist'));
const sourcemap = args.includes('--sourcemap') ? 'external' : false;
const assets = join(out, 'assets');
mkdirSync(assets, { recursive: true });

// The fonts (fonts.json): the WOFF2 and WOFF file of each face, which the script makes from the
// WOFF2 bytes it carries (PAGE_FONTS) and, should those fail, from the WOFF file
// (src/core/page-fonts.js). The style sheet has no @font-face rules of its own.
const fonts = fontFiles(here);
for (const font of fonts) {
  for (const file of [font.woff2, font.woff]) copyFileSync(file.path, join(assets, file.name));
}

await build({
  entryPoints: [join(here, 'src', 'main.js')],
  bundle: true,
  format: 'iife',
  target: ['es2022'],
  outfile: join(assets, 'app.js'),
  define: { PAGE_FONTS: pageFontsDefine(fonts) },
  minify: true,
  sourcemap,
  legalComments: 'none',
  logLevel: 'warning',
});
await build({
  entryPoints: [join(here, 'src', 'style.css')],
  bundle: true,
  outfile: join(assets, 'app.css'),
  external: ['/assets/*'],
  minify: true,
  logLevel: 'warning',
});
copyFileSync(join(here, 'logo.svg'), join(assets, 'logo.svg'));
writeFileSync(join(out, 'index.html'), readFileSync(join(here, 'index.html')));
