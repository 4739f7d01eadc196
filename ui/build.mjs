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

// Font files: family package, weight. Latin subset, WOFF2 and WOFF.
const fonts = [
  ['ibm-plex-sans', 400], ['ibm-plex-sans', 500], ['ibm-plex-sans', 600],
  ['ibm-plex-mono', 400], ['ibm-plex-mono', 500],
];
for (const [family, weight] of fonts) {
  for (const ext of ['woff2', 'woff']) {
    const name = `${family}-latin-${weight}-normal.${ext}`;
    copyFileSync(join(here, 'node_modules', '@fontsource', family, 'files', name), join(assets, name));
  }
}

await build({
  entryPoints: [join(here, 'src', 'main.js')],
  bundle: true,
  format: 'iife',
  target: ['es2022'],
  outfile: join(assets, 'app.js'),
  minify: true,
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
