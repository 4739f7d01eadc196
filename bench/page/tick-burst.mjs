// Page benchmark: a burst of trades through the whole page (four one-minute futures charts on the
// browser-preview back end) in headless Chromium, delivered as the desktop shell delivers them: in
// batches, one task per batch, a batch holding every trade that came due since the last one. Reports
// the page's frames per second during the burst, the time the page spends per batch and per frame,
// how long after the burst the page falls idle, and with --profile the functions that took the
// most of the main thread.
//   node bench/page/tick-burst.mjs [--rate 20000] [--seconds 5] [--profile] [--no-bells] [--json]
// --no-bells switches the level bells off: the preview's levels can lie within the trades' range,
// and then the bells' notes and chimes are most of the page's work.

import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { benchArgs } from './support/live-ticks.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const uiRoot = join(here, '..', '..', 'ui');
const require = createRequire(join(uiRoot, 'package.json'));
const { build } = require('esbuild');
const { startSuite } = await import(join(uiRoot, 'tests', 'e2e', 'harness.mjs'));

const args = benchArgs();
const RATE = args.option('--rate', 20000);
const SECONDS = args.option('--seconds', 5);
const SYMBOLS = ['ES', 'NQ', 'YM', 'RTY'];
// A Wednesday, 10:40 New York: every chart is in its session.
const START_TIME = Date.parse('2025-07-16T10:40:00-04:00');

const probe = (await build({
  stdin: {
    contents: `import './main.js'; import { charts } from './shell/charts.js';
      import { deliverTick } from './core/events.js'; window.kit = { charts, deliverTick };`,
    resolveDir: join(uiRoot, 'src'), sourcefile: 'burst-probe.js',
  },
  bundle: true, format: 'iife', target: ['es2022'], write: false, logLevel: 'warning',
})).outputFiles[0].text;

// In the page: `rate` trades a second for `seconds`, round the four symbols, near each chart's last
// close on a quarter-point grid, sizes 1 to 5, as the benchmark's fake TWS sends them.
function burst({ rate, seconds, symbols }) {
  return new Promise((resolve) => {
    const last = Object.fromEntries(window.kit.charts.map((c) => [c.sym, c.bars[c.bars.length - 1].c]));
    const total = rate * seconds;
    const frames = [];
    const batches = [];
    let sent = 0;
    let framing = true;
    const onFrame = (t) => {
      frames.push(t);
      if (framing) requestAnimationFrame(onFrame);
    };
    requestAnimationFrame(onFrame);
    const channel = new MessageChannel();
    const start = performance.now();
    const send = () => {
      const now = performance.now();
      const due = Math.min(total, Math.floor(((now - start) / 1000) * rate) + 1);
      const t = Date.now();
      const began = performance.now();
      const count = due - sent;
      for (; sent < due; sent++) {
        const symbol = symbols[sent % symbols.length];
        const price = last[symbol] + 0.25 * (Math.floor(sent / 7) % 5);
        window.kit.deliverTick({ symbol, t, price, size: 1 + (sent % 5), side: sent % 3 - 1 });
      }
      batches.push([count, performance.now() - began]);
      if (sent < total) channel.port2.postMessage(0);
      else {
        const endedAt = performance.now();
        // Idle: the first frame after the burst whose gap from the one before is short again.
        setTimeout(() => {
          framing = false;
          resolve({ start, endedAt, frames, batches });
        }, 2000);
      }
    };
    channel.port1.onmessage = send;
    channel.port2.postMessage(0);
  });
}

const suite = await startSuite();
let result;
let profile = null;
try {
  const context = await suite.newContext();
  const page = await context.newPage();
  await page.setViewportSize({ width: 1410, height: 870 });
  await page.clock.setFixedTime(START_TIME);
  await page.route('**/assets/app.js', (route) =>
    route.fulfill({ body: probe, contentType: 'text/javascript; charset=utf-8' }));
  await page.goto(suite.url('probe.html'));
  await page.evaluate(({ symbols, bellsOff }) => {
    localStorage.clear();
    localStorage.setItem('qv.charts', JSON.stringify(symbols.map((sym) => ({ sym, tf: '1' }))));
    localStorage.setItem('qv.stacked1', 'true');
    localStorage.setItem('qv.layout', '"4"');
    if (bellsOff) localStorage.setItem('qv.bells', JSON.stringify({ pd: false, pdl: false, on: false, orb: false }));
  }, { symbols: SYMBOLS, bellsOff: args.flag('--no-bells') });
  await page.goto(suite.url('index.html'));
  await page.waitForFunction(() => window.kit?.charts?.length === 4 && window.kit.charts.every((c) => c.G && c.bars.length), null, { timeout: 60000 });
  await page.waitForTimeout(5000);
  const cdp = await context.newCDPSession(page);
  if (args.flag('--profile')) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    await cdp.send('Profiler.start');
  }
  result = await page.evaluate(burst, { rate: RATE, seconds: SECONDS, symbols: SYMBOLS });
  if (args.flag('--profile')) profile = (await cdp.send('Profiler.stop')).profile;
} finally {
  await suite.close();
}

const { start, endedAt, frames, batches } = result;
const during = frames.filter((t) => t >= start && t <= endedAt);
const gaps = during.slice(1).map((t, i) => t - during[i]).sort((a, b) => a - b);
const q = (xs, p) => xs[Math.min(xs.length - 1, Math.floor(p * xs.length))];
const batchMs = batches.map(([, ms]) => ms).sort((a, b) => a - b);
const batchSize = batches.map(([n]) => n).sort((a, b) => a - b);
const after = frames.filter((t) => t > endedAt);
const figures = {
  rate: RATE, seconds: SECONDS,
  framesPerS: during.length / ((endedAt - start) / 1000),
  frameGapMs: { median: q(gaps, 0.5), p99: q(gaps, 0.99) },
  batches: batches.length,
  batchSize: { median: q(batchSize, 0.5), p99: q(batchSize, 0.99) },
  batchMs: { median: q(batchMs, 0.5), p99: q(batchMs, 0.99), total: batchMs.reduce((s, x) => s + x, 0) },
  overrunMs: endedAt - start - SECONDS * 1000,
  firstFrameAfterMs: after.length ? after[0] - endedAt : null,
};

function topFunctions(p, n = 40) {
  const self = new Map();
  const byId = new Map(p.nodes.map((node) => [node.id, node]));
  const dt = new Map();
  for (let i = 0; i < p.samples.length; i++) dt.set(p.samples[i], (dt.get(p.samples[i]) ?? 0) + (p.timeDeltas[i] ?? 0));
  let total = 0;
  for (const [id, us] of dt) {
    const f = byId.get(id).callFrame;
    const key = `${f.functionName || '(anon)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}`;
    self.set(key, (self.get(key) ?? 0) + us);
    total += us;
  }
  return [...self].sort((a, b) => b[1] - a[1]).slice(0, n).map(([k, us]) => `${((us / total) * 100).toFixed(1).padStart(5)} %  ${(us / 1000).toFixed(0).padStart(6)} ms  ${k}`);
}

if (args.flag('--json')) console.log(JSON.stringify({ figures, top: profile && topFunctions(profile) }, null, 2));
else {
  console.log(JSON.stringify(figures));
  if (profile) console.log(topFunctions(profile).join('\n'));
}
