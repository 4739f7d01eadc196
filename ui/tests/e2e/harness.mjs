// Shared end-to-end harness: builds the page into a temporary folder, serves it on 127.0.0.1,
// drives Debian's Chromium with playwright-core, and can put a recording fake of the desktop
// shell's bridge object into a page before its script runs.
//
//   const suite = await startSuite();           // once per test file: build, serve, launch
//   const page = await suite.newPage({ bridge: {...}, time: '2025-07-16T10:40:00-04:00' });
//   await page.goto(suite.url('probe.html'));
//   ...
//   await suite.close();
//
// Besides the real page (index.html) the folder holds probe.html, which loads the page's modules
// without starting them and hands them to the test as `window.probe`.
//
// With PEMOLA_E2E_COVERAGE=DIR every page records which parts of the scripts ran, and writes them
// to DIR beside the scripts' source maps, for scripts/page-coverage.mjs to fold.

import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const uiRoot = resolve(here, '..', '..');
const coverageDir = process.env.PEMOLA_E2E_COVERAGE;

export const CHROMIUM = '/usr/bin/chromium';
export const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  // Every context opens a browser window, and each window would start a renderer of its own for
  // the address bar's pop-ups, which nothing here shows: about a third of the browser's work. The
  // browser keeps only the last --disable-features it is given, so this one repeats the list that
  // playwright-core 1.61 passes before it.
  `--disable-features=${[
    'AvoidUnnecessaryBeforeUnloadCheckSync', 'BoundaryEventDispatchTracksNodeRemoval',
    'DestroyProfileOnBrowserClose', 'DialMediaRouteProvider', 'GlobalMediaControls', 'HttpsUpgrades',
    'LensOverlay', 'MediaRouter', 'PaintHolding', 'ThirdPartyStoragePartitioning', 'Translate',
    'AutoDeElevate', 'RenderDocument', 'OptimizationHints',
    'WebUIOmniboxPopup', 'WebUIOmniboxAimPopup',
  ].join(',')}`,
];

const PROBE_HTML = `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>probe</title><link rel="icon" href="data:,"></head>
<body><div id="app"></div><script src="/assets/probe.js"></script></body></html>
`;

// The page as the desktop build embeds it, plus the probe.
export async function buildPage() {
  const dir = mkdtempSync(join(tmpdir(), 'pemola-ui-'));
  const mapArgs = coverageDir ? ['--sourcemap'] : [];
  execFileSync(process.execPath, [join(uiRoot, 'build.mjs'), '--out', dir, ...mapArgs], { stdio: 'inherit' });
  await build({
    entryPoints: [join(here, 'probe-entry.js')],
    bundle: true,
    format: 'iife',
    target: ['es2022'],
    outfile: join(dir, 'assets', 'probe.js'),
    sourcemap: coverageDir ? 'external' : false,
    logLevel: 'warning',
  });
  writeFileSync(join(dir, 'probe.html'), PROBE_HTML);
  if (coverageDir) {
    mkdirSync(coverageDir, { recursive: true });
    for (const script of ['app.js', 'probe.js']) copyFileSync(join(dir, 'assets', `${script}.map`), join(coverageDir, `${script}.map`));
  }
  return dir;
}

// Coverage of the pages still open: each written once, before its page or context closes. A
// script's text is written once (named by its hash); the page's file names it.
const covered = new Set();
const written = new Set();
let coverageFiles = 0;
async function writeCoverage(page) {
  if (!covered.delete(page) || page.isClosed()) return;
  const scripts = await page.coverage.stopJSCoverage().catch(() => []);
  const ours = [];
  for (const { url, source, functions } of scripts) {
    if (!/\/assets\/(app|probe)\.js$/.test(url) && !source?.includes('sourceMappingURL=data:application/json')) continue;
    const hash = createHash('sha1').update(source).digest('hex');
    if (!written.has(hash)) {
      writeFileSync(join(coverageDir, `${hash}.source`), source);
      written.add(hash);
    }
    ours.push({ url, hash, functions });
  }
  if (ours.length) writeFileSync(join(coverageDir, `${process.pid}-${++coverageFiles}.json`), JSON.stringify(ours));
}
// The source maps of the scripts a test bundles itself: in the script, when coverage is asked for.
export const sourceMaps = coverageDir ? 'inline' : false;

// Makes close() of a page or context write its pages' coverage first.
function closingWritesCoverage(target, pages) {
  if (target.coverageWrapped) return;
  target.coverageWrapped = true;
  const close = target.close.bind(target);
  target.close = async (...a) => {
    for (const page of pages()) await writeCoverage(page);
    return close(...a);
  };
}

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml', '.woff2': 'font/woff2', '.woff': 'font/woff',
};

// A static server for one folder on 127.0.0.1, on a port the system picks.
export async function serve(dir) {
  const root = resolve(dir);
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = normalize(join(root, path === '/' ? 'index.html' : path));
    if (!file.startsWith(root + sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = readFileSync(file);
      res.writeHead(200, { 'content-type': CONTENT_TYPES[extname(file)] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return { origin, close: () => new Promise((ok) => server.close(ok)) };
}

// Playwright gives every launch a fresh user-data-dir of its own and removes it afterwards.
export function launchBrowser() {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
}

// One browser for several test processes, which connect to its endpoint (wsEndpoint()).
export function launchBrowserServer() {
  return chromium.launchServer({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
}

// The recording fake of the shell's bridge object `pemola`. In the page, `window.fakeBridge` holds:
//   calls   every operation in order: {op: 'invoke', command, argCount, args} (args as JSON would
//           carry them, left out when no argument object was passed), {op: 'listen', event, id}, {op: 'unlisten', id}, {op: 'window.create', label,
//           options}, {op: 'window.setTitle', title}, {op: 'window.close'}, {op: 'window.requestAttention'},
//           {op: 'window.labels'}
//   open     the labels the shell answers as its open windows: the page's own and every one it
//           created; a test takes one out to stand for a window the shell has destroyed
//   emit(event, payload)   delivers the envelope {event, payload} to the page's listeners
//   replies  command -> {value} or {error: text} (rejects with an Error) or {rawError: any} (rejects
//           with that value as is) or {throws: text} (invoke throws before answering)
function fakeBridgeScript({ replies, label }) {
  const calls = [];
  const handlers = new Map();
  let nextId = 1;
  const json = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
  const record = (entry) => { calls.push(entry); return Promise.resolve(null); };
  window.fakeBridge = {
    calls,
    replies,
    open: [label],
    emit(event, payload) {
      for (const h of [...handlers.values()]) if (h.event === event) h.handler({ event, payload, id: h.id });
    },
  };
  window.pemola = {
    invoke(command, args) {
      const call = { op: 'invoke', command, argCount: arguments.length };
      if (arguments.length > 1) call.args = json(args);
      calls.push(call);
      const r = window.fakeBridge.replies[command];
      if (r && 'throws' in r) throw new Error(r.throws);
      if (r && 'error' in r) return Promise.reject(new Error(r.error));
      if (r && 'rawError' in r) return Promise.reject(r.rawError);
      if (r && 'value' in r) return Promise.resolve(json(r.value));
      return Promise.resolve(command === 'plugin:app|version' ? '1.0.8' : null);
    },
    listen(event, handler) {
      const id = nextId++;
      handlers.set(id, { event, handler, id });
      calls.push({ op: 'listen', event, id });
      return Promise.resolve(id);
    },
    unlisten(id) {
      handlers.delete(id);
      calls.push({ op: 'unlisten', id });
    },
    window: {
      label,
      create: (l, options) => {
        window.fakeBridge.open.push(l);
        return record({ op: 'window.create', label: l, options: json(options) });
      },
      setTitle: (title) => record({ op: 'window.setTitle', title }),
      close: () => record({ op: 'window.close' }),
      requestAttention: () => record({ op: 'window.requestAttention' }),
      labels: () => record({ op: 'window.labels' }).then(() => [...window.fakeBridge.open]),
    },
  };
}

// How long before a pinned time the page's clock is installed (nothing of the page runs before the
// pause, since the page is not loaded yet).
const CLOCK_LEAD_MS = 60_000;

export async function startSuite() {
  // run-all.mjs builds the page and starts a browser once for every file it runs; each file still
  // makes its own contexts, and closing the suite closes them and leaves that browser running.
  const shared = process.env.PEMOLA_E2E_PAGE;
  const dir = shared || await buildPage();
  const server = await serve(dir);
  const endpoint = process.env.PEMOLA_E2E_BROWSER;
  const browser = endpoint ? await chromium.connect(endpoint) : await launchBrowser();
  const contexts = [];
  return {
    browser,
    origin: server.origin,
    url: (path) => `${server.origin}/${path}`,
    // A page in a fresh context (own storage), or in `context` when given. Options:
    //   bridge: {replies, label}  put the fake bridge in before the page's script runs
    //   time: ISO text or ms      pin the clock there, paused; move it with page.clock.runFor
    //   errors: []                collects the page's console errors
    //   scale: number             the device pixel ratio of a fresh context
    // Uncaught errors of the page land in page.pageErrors.
    async newPage({ bridge, time, context, errors, scale } = {}) {
      let ctx = context;
      if (!ctx) {
        ctx = await browser.newContext(scale ? { deviceScaleFactor: scale } : {});
        contexts.push(ctx);
      }
      const page = await ctx.newPage();
      if (coverageDir) {
        await page.coverage.startJSCoverage({ resetOnNavigation: false, reportAnonymousScripts: true });
        covered.add(page);
        closingWritesCoverage(page, () => [page]);
        closingWritesCoverage(ctx, () => ctx.pages());
      }
      if (bridge) await page.addInitScript(fakeBridgeScript, { replies: bridge.replies ?? {}, label: bridge.label ?? 'main' });
      if (time !== undefined) {
        const ms = typeof time === 'number' ? time : Date.parse(time);
        // The installed clock runs until it is paused: start it well before the pinned time, so that
        // a slow machine never finds the time already past when the pause comes.
        await page.clock.install({ time: ms - CLOCK_LEAD_MS });
        await page.clock.pauseAt(ms);
      }
      if (errors) page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
      page.pageErrors = [];
      page.on('pageerror', (e) => page.pageErrors.push(e));
      return page;
    },
    async newContext() {
      const ctx = await browser.newContext();
      contexts.push(ctx);
      return ctx;
    },
    async close() {
      for (const page of [...covered]) await writeCoverage(page);
      for (const c of contexts) await c.close().catch(() => {});
      await browser.close();
      await server.close();
      if (!shared) rmSync(dir, { recursive: true, force: true });
    },
  };
}
