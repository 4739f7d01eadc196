// The page's faces (fonts.json): the Latin subset of each package and weight, as WOFF2 and as WOFF,
// and the list the page's script carries (PAGE_FONTS) to make them when it starts: each face's
// family, weight, WOFF2 bytes (base64) and the address of its WOFF file.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

// [{ family, weight, woff2, woff }]: the files' names under /assets and their paths here.
export function fontFiles(uiDir) {
  const fonts = JSON.parse(readFileSync(join(uiDir, 'fonts.json'), 'utf8'));
  return fonts.map((font) => {
    const file = (ext) => {
      const name = `${font.package}-latin-${font.weight}-normal.${ext}`;
      return { name, path: join(uiDir, 'node_modules', '@fontsource', font.package, 'files', name) };
    };
    return { family: font.family, weight: font.weight, woff2: file('woff2'), woff: file('woff') };
  });
}

// The value of PAGE_FONTS, as esbuild's `define` takes it.
export function pageFontsDefine(files) {
  return JSON.stringify(files.map((f) => ({
    family: f.family,
    weight: f.weight,
    woff2: readFileSync(f.woff2.path).toString('base64'),
    woff: `/assets/${f.woff.name}`,
  })));
}
