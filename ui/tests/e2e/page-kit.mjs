// Helpers of the page, layout and chart-widget tests.
//
// Two probes, each one script bundled from the page's own modules:
//   shellProbe   the real start-up (main.js) plus window.shell, a handle on the shell's modules;
//                served in place of /assets/app.js, so the page is the real one with a handle
//                (its faces too)
//   widgetProbe  the chart widget alone, not started (window.cv); added to probe.html
// The gate holds back the fake bridge's replies to chosen commands until a test lets them go.

import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';
import { fontFiles, pageFontsDefine } from '../../font-files.mjs';
import { sourceMaps } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const src = join(here, '..', '..', 'src');
// The page's faces as the build puts them into its script.
const pageFonts = pageFontsDefine(fontFiles(join(here, '..', '..')));

async function bundle(contents) {
  const out = await build({
    stdin: { contents, resolveDir: src, sourcefile: 'probe.js' },
    bundle: true,
    format: 'iife',
    target: ['es2022'],
    define: { PAGE_FONTS: pageFonts },
    sourcemap: sourceMaps,
    write: false,
    logLevel: 'warning',
  });
  return out.outputFiles[0].text;
}

export function shellProbe() {
  return bundle(`
    import './main.js';
    import * as charts from './shell/charts.js';
    import * as layout from './shell/layout.js';
    import * as toasts from './shell/toasts.js';
    import * as snapshotMenu from './shell/snapshot-menu.js';
    import { composeSnapshotOf } from './shell/snapshots.js';
    import * as resubscribe from './shell/resubscribe.js';
    import * as detached from './shell/detached.js';
    import { fitTopBar } from './shell/top-fit.js';
    import { deliverTick } from './core/events.js';
    import { tradeFlow } from './shell/trade-flow.js';
    window.shell = { ...charts, ...layout, ...toasts, ...snapshotMenu, ...resubscribe, ...detached, fitTopBar, deliverTick, tradeFlow, composeSnapshotOf };
  `);
}

export function widgetProbe() {
  return bundle(`
    import { ChartView } from './chart/chart-view.js';
    import { chartEnv } from './chart/chart-env.js';
    import { startBridge } from './core/bridge.js';
    import { previewBackend } from './preview/preview-backend.js';
    startBridge(globalThis, previewBackend);
    window.cv = { ChartView, chartEnv };
  `);
}

// Runs in the page after the fake bridge: window.gate.hold is the set of commands whose replies wait;
// window.gate.pending the waiting calls in order, each {command, args}; gate.release(i, reply) lets
// the i-th go with {value} or {error}, or with the fake bridge's own reply when none is given.
function gateScript() {
  const fake = window.pemola;
  const invoke = fake.invoke.bind(fake);
  const gate = { hold: new Set(), pending: [] };
  gate.release = (i, reply) => {
    const p = gate.pending[i];
    if (!p || p.done) throw new Error(`no waiting call ${i}`);
    p.done = true;
    if (reply && 'error' in reply) p.reject(new Error(reply.error));
    else if (reply && 'value' in reply) p.resolve(JSON.parse(JSON.stringify(reply.value)));
    else p.resolve(invoke(p.command, p.args));
  };
  fake.invoke = function gated(command, args) {
    if (!gate.hold.has(command)) return arguments.length > 1 ? invoke(command, args) : invoke(command);
    // Recorded like every call; its reply is not used.
    const ret = arguments.length > 1 ? invoke(command, args) : invoke(command);
    ret.catch?.(() => {});
    return new Promise((resolve, reject) => gate.pending.push({ command, args, resolve, reject }));
  };
  window.gate = gate;
}

export async function addGate(page) {
  await page.addInitScript(gateScript);
}

// Serves the shell probe in place of the page's script.
export async function routeShell(page, probeJs) {
  await page.route('**/assets/app.js', (route) =>
    route.fulfill({ body: probeJs, contentType: 'text/javascript; charset=utf-8' }));
}

export const invokes = (page) =>
  page.evaluate(() => window.fakeBridge.calls.filter((c) => c.op === 'invoke')
    .map((c) => (c.args ? [c.command, c.args] : [c.command])));

// Lets the page's promise chains run without moving the pinned clock: each evaluation is a task of
// its own, and the replies of the fake bridge settle as microtasks before the next task.
export async function settle(page) {
  for (let i = 0; i < 3; i++) await page.evaluate(() => null);
}

// Lets the page run its next rendering update (a size observation of the document marks it), then
// the tasks queued after it.
export async function rendered(page) {
  await page.evaluate(() => new Promise((resolve) => {
    const seen = new ResizeObserver(() => {
      seen.disconnect();
      resolve();
    });
    seen.observe(document.documentElement);
  }));
  await settle(page);
}

// Lets page time pass in whole steps instead of frame by frame: at each step every timer that falls due
// fires once and one animation frame runs, so once-a-second checks keep their pace while minutes of a
// live page cost a few dozen frames instead of thousands.
export async function pass(page, ms, stepMs = 1000) {
  for (let left = ms; left > 0; left -= stepMs) await page.clock.fastForward(Math.min(stepMs, left));
  await settle(page);
}

// Polls (without moving the page's pinned clock) until `read` answers something `accept` takes.
export async function until(read, accept) {
  for (let i = 0; i < 300; i++) {
    const value = await read();
    if (accept(value)) return value;
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error('gave up waiting');
}

// Fresh storage with these items (values as JSON) for the page's next start.
export async function seed(page, url, items) {
  await page.goto(url);
  await page.evaluate((seedItems) => {
    localStorage.clear();
    for (const [k, v] of Object.entries(seedItems)) localStorage.setItem(k, JSON.stringify(v));
  }, items);
}

export const bar = (t, c, v = 100) => ({ t, o: c, h: c + 1, l: c - 1, c, v });

// The real page (the shell probe) in Chromium, 1400 x 860, one chart in the layout, started from
// these stored items and painted: `storage` adds to or overrides the one-chart layout.
export async function oneChartPage(suite, probeJs, { storage = {}, bridge, time }) {
  const page = await suite.newPage({ bridge, time });
  await page.setViewportSize({ width: 1400, height: 860 });
  await routeShell(page, probeJs);
  await seed(page, suite.url('probe.html'), { 'qv.stacked1': true, 'qv.layout': '1', ...storage });
  await page.goto(suite.url('index.html'));
  await settle(page);
  await page.clock.runFor(100);
  await settle(page);
  await page.clock.runFor(100);
  return page;
}

// An init script: every audio context the page makes (window.audioLog.contexts) and the frequency
// of every tone it starts (window.audioLog.tones).
export function audioProbe() {
  const Real = window.AudioContext;
  window.audioLog = { contexts: [], tones: [] };
  window.AudioContext = class extends Real {
    constructor(...args) {
      super(...args);
      window.audioLog.contexts.push(this);
    }
    createOscillator() {
      const osc = super.createOscillator();
      const start = osc.start.bind(osc);
      osc.start = (when) => {
        window.audioLog.tones.push(osc.frequency.value);
        start(when);
      };
      return osc;
    }
  };
}
