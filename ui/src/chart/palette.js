// Canvas colours and font. The colours come from the style sheet's custom properties on the root
// element, read once when this module loads (the style sheet is in force before the script runs), so
// a token changed in the style sheet changes the canvas too. The values below stand in for a token
// the style sheet does not define, and under node.

// palette entry: [custom property, value when the property is missing]
const TOKENS = {
  bg: ['--bg', '#0f1216'],
  panel: ['--panel', '#171b21'],
  raised: ['--raised', '#222832'],
  sunken: ['--sunken', '#11151a'],
  line: ['--line', '#262c35'],
  lineStrong: ['--line-strong', '#2b323c'],
  grid: ['--grid', '#1c2129'],
  text: ['--text', '#e6e9ee'],
  muted: ['--muted', '#9aa3af'],
  soft: ['--soft', '#c9cfd8'],
  up: ['--up', '#4ade80'],
  down: ['--down', '#f0322e'],
  warn: ['--warn', '#fde68a'],
  accent: ['--accent', '#93b8ff'],
  vwap: ['--vwap', '#c4a7ff'],
  em: ['--em', '#93b8ff'],
  pd: ['--pd', '#fdba74'],
  on: ['--on', '#5eead4'],
  orb: ['--orb', '#7dd3fc'],
  pw: ['--pw', '#f0abfc'],
};

// Colours of the frame that are not tokens.
export const DOJI = '#f5f5f5';
export const TAG_UP = '#15803d';
export const SESSION_SHADE = 'rgba(0,0,0,0.22)';
export const EM_BAND = 'rgba(147,184,255,0.035)';
export const MARKER_LINE = 'rgba(201,207,216,0.45)';
export const TAG_TEXT = '#fff';
export const REPLAY_LABEL_TEXT = '#0f1216';

export const monoFont = '"IBM Plex Mono", ui-monospace, Consolas, monospace';
export const FONT_11 = `11px ${monoFont}`;
export const FONT_11_BOLD = `700 11px ${monoFont}`;
export const FONT_10 = `10px ${monoFont}`;

export const palette = { doji: DOJI, tagUp: TAG_UP };

// Bumped whenever the palette is read again, so cached layers painted with old colours go stale.
export let paletteVersion = 0;

export function loadPalette(root = globalThis.document?.documentElement) {
  let style = null;
  try {
    style = root && globalThis.getComputedStyle ? globalThis.getComputedStyle(root) : null;
  } catch {
    style = null;
  }
  for (const [key, [prop, fallback]] of Object.entries(TOKENS)) {
    const v = style ? style.getPropertyValue(prop).trim() : '';
    palette[key] = v || fallback;
  }
  alphaCache.clear();
  paletteVersion++;
  return palette;
}

const alphaCache = new Map();

// rgba() text of a six-digit hex colour at opacity a. Frames ask for the same few pairs over and
// over, so the texts are kept, by colour and then opacity (a key text made per ask would be garbage
// of its own).
export function withAlpha(hex, a) {
  let byAlpha = alphaCache.get(hex);
  if (byAlpha === undefined) {
    byAlpha = new Map();
    alphaCache.set(hex, byAlpha);
  }
  let out = byAlpha.get(a);
  if (out === undefined) {
    const h = hex.trim().replace(/^#/, '');
    const full = h.length === 3 ? h.replace(/./g, (c) => c + c) : h;
    const n = Number.parseInt(full.slice(0, 6), 16);
    out = Number.isFinite(n) ? `rgba(${(n >> 16) & 255},${(n >> 8) & 255},${n & 255},${a})` : hex;
    byAlpha.set(a, out);
  }
  return out;
}

loadPalette();
