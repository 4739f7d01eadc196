// Benchmark of the level, VWAP and EMA-trend engines under live ticks, in node:
//   node bench/page/indicator-ticks.mjs [--ticks N] [--rounds R] [--json]
// A chart of 1-minute bars over extended hours gets ticks that move its newest bar, with a new bar
// every 50 ticks; after each tick the three engines are brought up to date and the level lines and
// the share of the expected move are made, as a frame asks for them. Reports the cost of a tick at
// 1,000 and at 100,000 bars beside the baseline, one full recomputation of the three engines over
// 1,000 bars (what a cache keyed on the newest bar pays on every tick), measured in the same run,
// as medians over rounds that alternate between the sizes.

import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const analysis = join(here, '..', '..', 'ui', 'src', 'analysis');
const { createLevelEngine } = await import(join(analysis, 'level-status.js'));
const { createVwapEngine } = await import(join(analysis, 'vwap.js'));
const { createTrendEngine } = await import(join(analysis, 'ema-trend.js'));
const { emUsed, levelLines } = await import(join(analysis, 'level-lines.js'));
const { seededRandom } = await import(join(here, '..', '..', 'ui', 'tests', 'unit', 'support', 'bars.js'));
const { benchArgs, median, timeTicks } = await import(join(here, 'support', 'live-ticks.mjs'));

const { option, flag } = benchArgs();
const TICKS = option('--ticks', 20000);
const ROUNDS = option('--rounds', 9);
const asJson = flag('--json');
const MOVE = { ticksPerBar: 50, spread: 0.5 };
const BASELINE_TICKS = 200;
const SIZES = [1000, 100000];
// Tuesday 2025-07-15 00:00 New York.
const START_S = Date.parse('2025-07-15T00:00:00-04:00') / 1000;
const SHOW = { pw: true, pd: true, pdl: true, pc: true, on: true, orb: true, op: true, hl: true, em: true };

// A chart of `count` 1-minute bars ending at the newest one, its price moving around 5000, and a
// levels record around the newest close.
function makeChart(count, seed) {
  const rand = seededRandom(seed);
  const bars = [];
  let p = 5000;
  for (let i = 0; i < count; i++) {
    const o = p;
    p += (5000 - p) * 0.001 + (rand() - 0.5) * 2;
    bars.push({ t: START_S + i * 60, o, h: Math.max(o, p) + rand(), l: Math.min(o, p) - rand(), c: p, v: Math.floor(rand() * 1000) });
  }
  const c = bars[count - 1].c;
  const levels = {
    pdh: c + 3, pdl: c - 3, pc: c, onh: c + 2, onl: c - 2, orh: c + 1, orl: c - 1, open: c, hod: c + 4, lod: c - 4,
    pwh: c + 10, pwl: c - 10, em: 8, on_source: null,
  };
  return { bars, levels, rand, version: 0, engines: null };
}

function engines() {
  return { level: createLevelEngine(), vwap: createVwapEngine(), trend: createTrendEngine() };
}

// What a frame asks of the engines after a tick.
function frameWork(chart, e) {
  const opts = { version: chart.version, intraday: true, levels: chart.levels };
  const { range } = e.level.update(chart.bars, opts);
  e.vwap.update(chart.bars, opts);
  e.trend.update(chart.bars, opts);
  const input = { levels: chart.levels, range, show: SHOW, intraday: true, clean: false };
  return levelLines(input).length + (emUsed(input)?.pct ?? 0);
}

// Per-tick cost in µs of `ticks` ticks, the engines fresh for every tick or kept.
function measure(chart, ticks, fresh) {
  return timeTicks(chart, ticks, (c) => frameWork(c, fresh ? engines() : c.engines), MOVE, (c) => frameWork(c, c.engines));
}

const charts = SIZES.map((n, i) => {
  const chart = makeChart(n, 17 + i);
  chart.engines = engines();
  frameWork(chart, chart.engines);
  return chart;
});
const baseChart = makeChart(1000, 99);
baseChart.engines = engines();
frameWork(baseChart, baseChart.engines);

// Warm-up, then rounds that alternate between the cases.
for (const chart of charts) measure(chart, TICKS, false);
measure(baseChart, BASELINE_TICKS, true);
const samples = { baseline: [], ...Object.fromEntries(SIZES.map((n) => [n, []])), full100k: [] };
for (let r = 0; r < ROUNDS; r++) {
  samples.baseline.push(measure(baseChart, BASELINE_TICKS, true));
  charts.forEach((chart, i) => samples[SIZES[i]].push(measure(chart, TICKS, false)));
}
// One full recomputation at 100,000 bars, for scale.
samples.full100k.push(measure(charts[1], 3, true));

const baseline = median(samples.baseline);
const report = {
  node: process.version, ticks: TICKS, rounds: ROUNDS,
  baselineUs: baseline,
  tickUs: Object.fromEntries(SIZES.map((n) => [n, median(samples[n])])),
  fullAt100kUs: median(samples.full100k),
};
report.ratios = {
  tick1kToBaseline: report.tickUs[1000] / baseline,
  tick100kToBaseline: report.tickUs[100000] / baseline,
  tick100kTo1k: report.tickUs[100000] / report.tickUs[1000],
  full100kToBaseline: report.fullAt100kUs / baseline,
};
report.spread = Object.fromEntries(SIZES.map((n) => [n, [Math.min(...samples[n]), Math.max(...samples[n])]]));

if (asJson) {
  console.log(JSON.stringify(report, null, 2));
} else {
  const us = (x) => `${x.toFixed(2)} µs`;
  console.log(`level, VWAP and EMA-trend engines per tick, node ${report.node}; medians of ${ROUNDS} rounds of ${TICKS} ticks`);
  console.log(`baseline: full recomputation over 1,000 bars   ${us(baseline)}`);
  for (const n of SIZES) {
    const [lo, hi] = report.spread[n];
    console.log(`tick at ${n.toLocaleString('en-US').padStart(7)} bars   ${us(report.tickUs[n]).padStart(10)}  (rounds ${lo.toFixed(2)}–${hi.toFixed(2)})  `
      + `${report.ratios[n === 1000 ? 'tick1kToBaseline' : 'tick100kToBaseline'].toFixed(4)} × baseline`);
  }
  console.log(`tick at 100,000 / tick at 1,000 bars: ${report.ratios.tick100kTo1k.toFixed(2)}`);
  console.log(`full recomputation over 100,000 bars: ${report.ratios.full100kToBaseline.toFixed(0)} × baseline`);
}
