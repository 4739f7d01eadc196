// Page benchmark: the chart frame and the tick path in headless Chromium, on a fixed dataset.
//   node bench/page/run.mjs [--frames N] [--json]
// Reports median and 95th-percentile frame times (ms) for one chart with 200 and 880 visible bars
// and for four charts (the largest of each also with both default scripts on), each as a full
// frame, a tick frame (cached layers), a tick frame that rescales the volume pane and a crosshair
// frame,
// beside a naive per-candle baseline measured in the same run; then ticks per second through the
// page's tick listeners with four charts open, back to back and sustained with frames painting;
// then the start-up of the whole page on the browser-preview back end with four charts.

import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const uiRoot = join(here, '..', '..', 'ui');
const require = createRequire(join(uiRoot, 'package.json'));
const { build } = require('esbuild');
const { startSuite } = await import(join(uiRoot, 'tests', 'e2e', 'harness.mjs'));

const args = process.argv.slice(2);
const framesAt = args.indexOf('--frames');
// Samples per case; each sample is the mean of 10 frames.
const FRAMES = framesAt >= 0 ? Number(args[framesAt + 1]) : 60;
const STARTS = 3;
// Long tasks of the page's main thread are watched for this long after the page starts.
const START_WATCH_MS = 15000;
// A Wednesday, 10:40 New York: the preview's made-up day is a full trading day.
const START_TIME = Date.parse('2025-07-16T10:40:00-04:00');
const asJson = args.includes('--json');

function stats(samples) {
  const s = [...samples].sort((a, b) => a - b);
  const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return { median: q(0.5), p95: q(0.95), n: s.length };
}

const MODES = ['naive', 'full', 'direct', 'tick', 'volume', 'hover'];
const fmt = (x) => x.toFixed(3).padStart(8);

const lab = (await build({
  entryPoints: [join(here, 'lab.js')], bundle: true, format: 'iife', target: ['es2022'], write: false,
  logLevel: 'warning',
})).outputFiles[0].text;

// The page's own start-up with a handle on its charts.
const startProbe = (await build({
  stdin: { contents: "import './main.js'; import { charts } from './shell/charts.js'; window.kit = { charts };",
    resolveDir: join(uiRoot, 'src'), sourcefile: 'start-probe.js' },
  bundle: true, format: 'iife', target: ['es2022'], write: false, logLevel: 'warning',
})).outputFiles[0].text;

// Runs in the page before its script: records the main thread's long tasks and the time at which
// every chart has painted candles.
function watchStart() {
  window.longTasks = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.longTasks.push([e.startTime, e.duration]);
  }).observe({ type: 'longtask', buffered: true });
  window.drawnAt = null;
  const poll = () => {
    const charts = window.kit?.charts;
    if (charts?.length === 4 && charts.every((c) => c.G)) window.drawnAt = performance.now();
    else requestAnimationFrame(poll);
  };
  requestAnimationFrame(poll);
}

// One start of the page with four charts on the preview back end: when all four show candles, the
// main thread's time in long tasks, the longest of them, and when the last one ended.
async function previewStart() {
  const context = await suite.newContext();
  try {
    const page = await context.newPage();
    await page.setViewportSize({ width: 1700, height: 1000 });
    await page.clock.setFixedTime(START_TIME);
    await page.route('**/assets/app.js', (route) =>
      route.fulfill({ body: startProbe, contentType: 'text/javascript; charset=utf-8' }));
    await page.goto(suite.url('probe.html'));
    await page.evaluate(() => {
      localStorage.clear();
      localStorage.setItem('qv.stacked1', 'true');
      localStorage.setItem('qv.layout', '"4"');
    });
    await page.addInitScript(watchStart);
    await page.goto(suite.url('index.html'));
    await page.waitForTimeout(START_WATCH_MS);
    return await page.evaluate(() => {
      const tasks = window.longTasks;
      return {
        drawnMs: window.drawnAt,
        blockedMs: tasks.reduce((sum, [, d]) => sum + d, 0),
        longestMs: tasks.reduce((m, [, d]) => Math.max(m, d), 0),
        busyUntilMs: tasks.reduce((m, [s, d]) => Math.max(m, s + d), 0),
      };
    });
  } finally {
    await context.close();
  }
}

const suite = await startSuite();
const report = { frames: [], ticks: {}, start: [] };
try {
  const page = await suite.newPage();
  await page.setViewportSize({ width: 1700, height: 1000 });
  await page.goto(suite.url('probe.html'));
  await page.addScriptTag({ content: lab });
  const run = (fn, ...a) => page.evaluate(([f, a2]) => window.bench[f](...a2), [fn, a]);

  const cases = [
    { name: '1 chart, 200 bars', count: 1, w: 1600, h: 900, visible: 200 },
    { name: '1 chart, 880 bars', count: 1, w: 1600, h: 900, visible: 880 },
    { name: '4 charts, 80 bars each', count: 4, w: 800, h: 450, visible: 80 },
    { name: '4 charts, 380 bars each', count: 4, w: 800, h: 450, visible: 380 },
    { name: '1 chart, 880, 2 scripts', count: 1, w: 1600, h: 900, visible: 880, scripts: true },
    { name: '4 charts, 380, 2 scripts', count: 4, w: 800, h: 450, visible: 380, scripts: true },
  ];
  for (const c of cases) {
    await run('setup', c.count, c.w, c.h);
    if (c.scripts) await run('withScripts');
    const visible = await run('zoomTo', c.visible);
    const row = { name: c.name, visible };
    for (const mode of MODES) row[mode] = stats(await run('measure', mode, FRAMES));
    report.frames.push(row);
  }

  await run('setup', 4, 800, 450);
  await run('zoomTo', 380);
  const N = 200000;
  await run('tickThroughput', 20000);   // warm-up
  const ms = await run('tickThroughput', N);
  report.ticks.backToBack = { ticks: N, ms, perSecond: (N / ms) * 1000 };
  const sus = await run('sustained', 20000, 3);
  report.ticks.sustained = {
    asked: 20000, delivered: sus.delivered, perSecond: (sus.delivered / sus.elapsedMs) * 1000,
    frames: sus.paint.length, paint: stats(sus.paint),
  };
  report.dpr = await run('dpr');
  for (let k = 0; k < STARTS; k++) report.start.push(await previewStart());
  report.chromium = suite.browser.version();
} finally {
  await suite.close();
}

if (asJson) {
  console.log(JSON.stringify(report, null, 2));
} else {
  console.log(`Chromium ${report.chromium}, headless, software raster, device pixel ratio ${report.dpr}; ${FRAMES} samples of 10 frames each`);
  console.log('frame time in ms, median / p95 (all charts of the case together); ratios of medians to the naive baseline');
  console.log(`${'case'.padEnd(26)}${'visible'.padStart(9)}  ${MODES.map((m) => `${m.padStart(8)} med${' '.repeat(5)}p95`).join('')}`);
  for (const r of report.frames) {
    const cells = MODES.map((m) => `${fmt(r[m].median)} ${fmt(r[m].p95)}`).join('');
    console.log(`${r.name.padEnd(26)}${String(r.visible[0]).padStart(9)}  ${cells}`);
  }
  for (const r of report.frames) {
    const base = r.naive.median;
    console.log(`${r.name.padEnd(26)} full/naive ${(r.full.median / base).toFixed(2)}  tick/naive ${(r.tick.median / base).toFixed(3)}  tick/full ${(r.tick.median / r.full.median).toFixed(3)}`);
  }
  const t = report.ticks;
  console.log(`ticks through the listeners, 4 charts, back to back: ${Math.round(t.backToBack.perSecond).toLocaleString('en-US')}/s`);
  console.log(`sustained 20,000/s with frames painting for 3 s: ${Math.round(t.sustained.perSecond).toLocaleString('en-US')}/s delivered, `
    + `${t.sustained.frames} frames, paint median ${t.sustained.paint.median.toFixed(3)} ms, p95 ${t.sustained.paint.p95.toFixed(3)} ms`);
  const median = (key) => stats(report.start.map((r) => r[key] ?? Infinity)).median;
  console.log(`preview start-up, 4 charts, median of ${STARTS}: candles on every chart at ${median('drawnMs').toFixed(0)} ms, `
    + `main thread blocked ${median('blockedMs').toFixed(0)} ms in long tasks (longest ${median('longestMs').toFixed(0)} ms), `
    + `busy until ${median('busyUntilMs').toFixed(0)} ms`);
}
