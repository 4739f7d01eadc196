// The page's own faces (ui/fonts.json), registered from their bytes when the script starts. A face
// made from bytes is loaded at once, so the page's first style and layout already find IBM Plex.
// The style sheet's @font-face rules fetch the same files from /assets, but only once the first
// layout asks for them; until they were in, WebKit measured every size and weight in use with each
// of the other families of the lists (the Windows names, system-ui, the generic family), and on
// Linux each of those is a fontconfig match of its own, most of them misses: some 60–100 ms before
// the first chart could paint. The families, weights and files are the style sheet's, so the page
// looks the same; once the style sheet's faces have loaded they are the ones used.

// [{ family, weight, woff2 (base64) }], put in by the build (build.mjs); absent when a test bundles
// the page's modules itself, which then uses the style sheet's faces alone.
/* global PAGE_FONTS */
const BUILT_IN = typeof PAGE_FONTS === 'undefined' ? [] : PAGE_FONTS;

// Uint8Array.fromBase64 decodes natively; the loop is for engines without it (about 100 KB in all,
// a few ms of the script's start in a cold loop).
function bytesOf(base64) {
  if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(base64);
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

// Adds one face per entry of `fonts` to the document's font set; the faces added.
export function addPageFonts(fonts = BUILT_IN, doc = globalThis.document, FontFaceType = globalThis.FontFace) {
  if (!doc?.fonts || typeof FontFaceType !== 'function') return [];
  return fonts.map((font) => {
    const face = new FontFaceType(font.family, bytesOf(font.woff2),
      { weight: String(font.weight), style: 'normal', display: 'swap' });
    doc.fonts.add(face);
    return face;
  });
}

// At import, before any other module of the page has run: main.js imports this module first, ahead
// of the palette, whose reading of the style tokens is the page's first style resolution.
addPageFonts();
