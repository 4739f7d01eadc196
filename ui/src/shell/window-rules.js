// Detached windows' rules: ids, labels and URLs, what opening one stores and where it goes on the
// screen, and the detached windows found in storage. Pure: the clock, the random source, the
// screen and the storage's keys come in as arguments.

import { windowGeom } from '../core/pref-keys.js';

export const TITLE_SUFFIX = ' \u00b7 Pemola Chart';
export const LABEL_PREFIX = 'pop-';
export const DEFAULT_POP_SIZE = Object.freeze({ w: 1100, h: 680 });
export const POP_MIN_SIZE = Object.freeze({ w: 520, h: 320 });

// A window id is a storage key part and a window label part: letters, digits, "-" and "_", never
// a dot (which would split the per-window key names).
const WINDOW_ID = /^[A-Za-z0-9_-]{1,64}$/;

export const isWindowId = (id) => typeof id === 'string' && WINDOW_ID.test(id);

// The time in base 36 and up to three random base-36 characters.
export function makeWindowId(nowMs, random = Math.random) {
  return Math.floor(nowMs).toString(36) + Math.floor(random() * 36 ** 3).toString(36);
}

export const windowLabel = (id) => (isWindowId(id) ? LABEL_PREFIX + id : null);
export const windowUrl = (id) => `index.html?pop=${id}`;
export const popTitle = (symbol) => symbol + TITLE_SUFFIX;

// The page's window kind from its URL query: {detached, id}. A `pop` parameter that is not a sound
// id still makes a detached window (it must never act as the main window), with id null.
export function windowKind(search) {
  const pop = new URLSearchParams(search ?? '').get('pop');
  if (pop === null || pop === '') return { detached: false, id: null };
  return { detached: true, id: isWindowId(pop) ? pop : null };
}

// screen: {availWidth, availHeight, availLeft, availTop}, any of them unknown.
function available(screen) {
  const num = (v, d) => (Number.isFinite(v) ? v : d);
  return {
    w: num(screen?.availWidth, 1280), h: num(screen?.availHeight, 720),
    left: num(screen?.availLeft, 0), top: num(screen?.availTop, 0),
  };
}

// A window's size within the screen less 40 px, and its position when at least 120 by 60 px of
// its corner would be on the screen; else centred. → {width, height, x, y} or {width, height,
// center: true}.
export function fitWindowGeom(width, height, position, screen) {
  const a = available(screen);
  const fit = { width: Math.min(width, a.w - 40), height: Math.min(height, a.h - 40) };
  const p = position;
  const onScreen = p && Number.isFinite(p.x) && Number.isFinite(p.y) && p.x >= a.left - 20 && p.y >= a.top
    && p.x + 120 <= a.left + a.w && p.y + 60 <= a.top + a.h;
  return onScreen ? { ...fit, x: p.x, y: p.y } : { ...fit, center: true };
}

// The WindowGeom of window `win`: its place and its page area's size. zoom: how much larger the
// page's CSS px are than the units the window is made in (the page zoom of a desktop text scale);
// the sizes are turned into those units, or the window would reopen smaller by the zoom at each
// turn. The visual viewport's fractional size gives them back whole, where the rounded inner size
// could be a pixel off. The place is counted in those units already.
export function windowGeomOf(win, zoom) {
  const geom = { x: win.screenX, y: win.screenY, w: win.innerWidth, h: win.innerHeight };
  if (!(zoom > 0) || zoom === 1) return geom;
  const vv = win.visualViewport;
  const [w, h] = vv ? [vv.width * vv.scale, vv.height * vv.scale] : [geom.w, geom.h];
  return { ...geom, w: Math.round(w * zoom), h: Math.round(h * zoom) };
}

// The browser pop-up's features without the framework.
export function popFeatures(fit) {
  const place = fit.center ? '' : `,left=${fit.x},top=${fit.y}`;
  return `width=${fit.width},height=${fit.height}${place}`;
}

// Everything `openDetached` needs, for a configuration, its link mode and a stored geometry (any
// value: one that does not validate opens a default, centred window). → {id, label, url, title,
// keys (per-window names → values to store), drawingsOf (the symbol whose drawings are copied),
// fit}.
export function detachPlan({ config, linked, geom, nowMs, random, screen }) {
  const id = makeWindowId(nowMs, random);
  const g = windowGeom(geom);
  const fit = g ? fitWindowGeom(g.w, g.h, { x: g.x, y: g.y }, screen)
    : fitWindowGeom(DEFAULT_POP_SIZE.w, DEFAULT_POP_SIZE.h, null, screen);
  return {
    id, label: windowLabel(id), url: windowUrl(id), title: popTitle(config.sym),
    keys: { charts: [config], layout: '1', linked: !!linked }, drawingsOf: config.sym, fit,
  };
}

// ---- stored keys of detached windows ----

const STORE_PREFIX = 'qv.';

// Every stored key of one detached window begins with this (removed when it unloads).
export const windowKeyPrefix = (id) => `${STORE_PREFIX}pop.${id}.`;

const CHARTS_KEY = /^qv\.pop\.([^.]+)\.charts$/;
const WINDOW_KEY = /^qv\.pop\.([^.]+)\./;

// The stored keys of detached windows that are no longer open, given the labels of the windows
// open now. A window closed before its page had started never ran the clean-up that removes its
// keys. Its drawings are not among them: they stay until the main window starts again.
export function closedWindowKeys(keys, openLabels) {
  const open = new Set(openLabels);
  return keys.filter((key) => {
    const id = WINDOW_KEY.exec(key)?.[1];
    return id !== undefined && !open.has(LABEL_PREFIX + id);
  });
}

// The detached windows open now, from the storage's keys in their order and read(key) → the
// parsed value or undefined: [{charts, linked, geom?}], windows without charts left out.
export function collectPops(keys, read) {
  const pops = [];
  for (const key of keys) {
    const id = CHARTS_KEY.exec(key)?.[1];
    if (!isWindowId(id)) continue;
    const charts = read(key);
    if (!Array.isArray(charts) || !charts.length) continue;
    const prefix = windowKeyPrefix(id);
    const pop = { charts, linked: read(`${prefix}linked`) === true };
    const geom = read(`${prefix}geom`);
    if (geom !== undefined && geom !== null) pop.geom = geom;
    pops.push(pop);
  }
  return pops;
}
