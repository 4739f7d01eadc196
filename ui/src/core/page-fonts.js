// The page's own faces (ui/fonts.json), made by the script when it starts: each from the WOFF2
// bytes the build puts into it, shown with swap while loading, and from its WOFF file should those
// bytes fail. A face made from bytes is loaded at once, so the page's first style and layout
// already find IBM Plex. The style sheet has no @font-face rules: while a rule's file was still
// coming, WebKit measured every size and weight in use with a stand-in face (on Linux a fontconfig
// match for `serif` each) and with each other family of the lists (the Windows names, system-ui,
// the generic family), most of them misses, some 60–100 ms before the first chart could paint.

// [{ family, weight, woff2 (base64), woff (the WOFF file's address) }], put in by the build
// (build.mjs, font-files.mjs); absent when a test bundles the page's modules itself without it.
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

// Adds one face per entry of `fonts` to the document's font set; the faces added. A face whose
// bytes do not make a font (at once or once parsed) leaves the set for the same face from its WOFF
// file, which loads at once.
export function addPageFonts(fonts = BUILT_IN, doc = globalThis.document, FontFaceType = globalThis.FontFace) {
  if (!doc?.fonts || typeof FontFaceType !== 'function') return [];
  return fonts.map((font) => {
    const descriptors = { weight: String(font.weight), style: 'normal', display: 'swap' };
    const fromFile = () => {
      const face = new FontFaceType(font.family, `url('${font.woff}') format('woff')`, descriptors);
      doc.fonts.add(face);
      face.load().catch(() => {});
      return face;
    };
    let face;
    try {
      face = new FontFaceType(font.family, bytesOf(font.woff2), descriptors);
    } catch {
      return fromFile();
    }
    if (face.status === 'error') return fromFile();
    doc.fonts.add(face);
    face.loaded?.catch(() => {
      doc.fonts.delete(face);
      fromFile();
    });
    return face;
  });
}

// At import, before any other module of the page has run: main.js imports this module first, ahead
// of the palette, whose reading of the style tokens is the page's first style resolution.
addPageFonts();
