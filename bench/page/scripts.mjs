// Script engine benchmark under node, on a fixed dataset of 25,000 bars.
//   node bench/page/scripts.mjs [--runs N] [--json]
// Reports the median time to run each default script and the new-script example over all bars,
// beside a hand-written baseline computing the same series in plain loops, the two measured in
// turn within one run so that a busy machine slows both alike; then
// the cost of one live tick with both default scripts on a chart: the tick moves the newest close,
// so the next frame's evaluation misses the cache and runs both scripts again, against a frame
// that hits the cache; and the memory the cache holds after many ticks (one slot per script).

import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';

const here = dirname(fileURLToPath(import.meta.url));
const scripts = join(here, '..', '..', 'ui', 'src', 'scripts');
const { runScript } = await import(join(scripts, 'engine.js'));
const { CACHE_LIMIT, createScriptCache, scriptsFor } = await import(join(scripts, 'script-cache.js'));
const { defaultScripts, newScriptSource } = await import(join(scripts, 'default-scripts.js'));

const args = process.argv.slice(2);
const runsAt = args.indexOf('--runs');
const RUNS = runsAt >= 0 ? Number(args[runsAt + 1]) : 300;
const WARM_UP = 200;
const asJson = args.includes('--json');
const BARS = 25000;

function dataset() {
  let s = 12345;
  const rand = () => ((s = (s * 1103515245 + 12345) % 2147483648) / 2147483648);
  let p = 4500;
  return Array.from({ length: BARS }, (_, i) => {
    const o = p;
    p += (rand() - 0.5) * 4;
    const c = Math.round(p * 4) / 4;
    return { t: 1700000000 + i * 60, o, h: Math.max(o, c) + rand(), l: Math.min(o, c) - rand(), c, v: Math.round(rand() * 5000) };
  });
}

// The same outputs written as plain loops: what the scripts would cost as built-in indicators.
function ema(x, len) {
  const k = 2 / (len + 1);
  const out = new Float64Array(x.length);
  let avg = NaN;
  for (let i = 0; i < x.length; i++) out[i] = avg = Number.isNaN(avg) ? x[i] : x[i] * k + avg * (1 - k);
  return out;
}
function rsi(x, len) {
  const out = new Float64Array(x.length);
  let g = 0;
  let l = 0;
  for (let i = 0; i < x.length; i++) {
    const d = i === 0 ? 0 : x[i] - x[i - 1];
    g = i === 0 ? 0 : (d > 0 ? d : 0) / len + g * (1 - 1 / len);
    l = i === 0 ? 0 : (d < 0 ? -d : 0) / len + l * (1 - 1 / len);
    out[i] = l === 0 ? 100 : 100 - 100 / (1 + g / l);
  }
  return out;
}
function bands(x, len) {
  const basis = new Float64Array(x.length).fill(NaN);
  const upper = new Float64Array(x.length).fill(NaN);
  const lower = new Float64Array(x.length).fill(NaN);
  for (let i = len - 1; i < x.length; i++) {
    let sum = 0;
    for (let j = i - len + 1; j <= i; j++) sum += x[j];
    const m = sum / len;
    let sq = 0;
    for (let j = i - len + 1; j <= i; j++) sq += (x[j] - m) * (x[j] - m);
    const dev = 2 * Math.sqrt(sq / len);
    basis[i] = m;
    upper[i] = m + dev;
    lower[i] = m - dev;
  }
  return [basis, upper, lower];
}
function closes(bars) {
  const out = new Float64Array(bars.length);
  for (let i = 0; i < bars.length; i++) out[i] = bars[i].c;
  return out;
}
const baselines = {
  'EMA cross': (bars) => { const c = closes(bars); return [ema(c, 9), ema(c, 21)]; },
  RSI: (bars) => [rsi(closes(bars), 14)],
  'My indicator': (bars) => bands(closes(bars), 20),
};

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

// a and b run in turn; the median time of each and the ratio of the medians.
function compare(a, b, runs) {
  for (let i = 0; i < WARM_UP; i++) {
    a(i);
    b(i);
  }
  const ta = [];
  const tb = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    a(i);
    const t1 = performance.now();
    b(i);
    const t2 = performance.now();
    ta.push(t1 - t0);
    tb.push(t2 - t1);
  }
  return { aMs: median(ta), bMs: median(tb), ratio: median(ta) / median(tb) };
}

const bars = dataset();
const report = { bars: BARS, runs: RUNS, node: process.version, scripts: [] };
const sources = { 'EMA cross': defaultScripts[0].src, RSI: defaultScripts[1].src, 'My indicator': newScriptSource };
for (const [name, src] of Object.entries(sources)) {
  const m = compare(() => runScript(src, bars), () => baselines[name](bars), RUNS);
  report.scripts.push({ name, engineMs: m.aMs, baselineMs: m.bMs, ratio: m.ratio, steps: runScript(src, bars).steps });
}

// A chart with both default scripts on; each tick replaces the newest bar with a new close.
const list = defaultScripts.map((s) => ({ ...s, on: true }));
const chart = { sym: 'ES', tf: '1', bars: [...bars] };
const cache = createScriptCache();
const on = (s) => s.on;
let close = bars[BARS - 1].c;
const tick = (i) => {
  close += i % 2 ? 0.25 : -0.5;
  chart.bars[BARS - 1] = { ...chart.bars[BARS - 1], c: close };
  scriptsFor(cache, list, chart, on);
};
const frame = () => scriptsFor(cache, list, chart, on);
const plainTick = () => {
  baselines['EMA cross'](chart.bars);
  baselines.RSI(chart.bars);
};
const miss = compare(tick, plainTick, RUNS);
const hit = compare(frame, tick, RUNS);
report.tick = { missMs: miss.aMs, baselineMs: miss.bMs, ratio: miss.ratio, hitMs: hit.aMs, hitRatio: hit.ratio };

const filled = createScriptCache();
for (let i = 0; i < CACHE_LIMIT / list.length; i++) {
  close += 0.25;
  chart.bars[BARS - 1] = { ...chart.bars[BARS - 1], c: close };
  scriptsFor(filled, list, chart, on);
}
const buffers = new Set();
for (const { outcome } of filled.values()) for (const p of outcome.result?.plots ?? []) buffers.add(p.data.buffer);
report.tick.ticks = CACHE_LIMIT / list.length;
report.tick.cacheEntries = filled.size;
report.tick.cacheMB = [...buffers].reduce((a, b) => a + b.byteLength, 0) / 1e6;

if (asJson) {
  console.log(JSON.stringify(report, null, 2));
} else {
  console.log(`node ${report.node}, ${BARS.toLocaleString('en-US')} bars, median of ${RUNS} runs`);
  console.log(`${'script'.padEnd(14)}${'engine ms'.padStart(11)}${'plain ms'.padStart(11)}${'ratio'.padStart(8)}${'steps'.padStart(11)}`);
  for (const s of report.scripts) {
    console.log(`${s.name.padEnd(14)}${s.engineMs.toFixed(3).padStart(11)}${s.baselineMs.toFixed(3).padStart(11)}${s.ratio.toFixed(2).padStart(8)}${String(s.steps).padStart(11)}`);
  }
  const t = report.tick;
  console.log(`tick with EMA cross and RSI on: ${t.missMs.toFixed(3)} ms (both scripts run again), plain loops ${t.baselineMs.toFixed(3)} ms, ratio ${t.ratio.toFixed(2)}`);
  console.log(`frame without a tick (cache hit): ${(t.hitMs * 1000).toFixed(1)} µs, ratio to a tick ${t.hitRatio.toFixed(4)}`);
  console.log(`cache after ${t.ticks} ticks: ${t.cacheEntries} entries, ${t.cacheMB.toFixed(1)} MB of plot series held`);
}
