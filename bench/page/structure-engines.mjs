// Benchmark of the gap, sweep, zone and break-and-retest engines, in node:
//   node bench/page/structure-engines.mjs [--ticks N] [--rounds R] [--json]
// First each engine's full run over 25,000 bars (from a fresh engine), beside a baseline measured
// in the same run: one plain pass over the same bars working out a 14-bar mean true range. Then
// live ticks: each tick moves the newest 1-minute bar (a new bar every 50 ticks) and the frame asks
// every engine for what it draws, with 880 bars in view; the per-tick cost of each engine at 1,000
// and at 25,000 bars, beside a baseline of the same frame done by full recomputation over 1,000
// bars (what a cache keyed on the newest bar would pay on every tick). Rounds alternate between
// the cases; the machine's load average is printed with the figures.

import os from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const analysis = join(here, '..', '..', 'ui', 'src', 'analysis');
const { createGapEngine, findGaps, gapsToDraw } = await import(join(analysis, 'fair-value-gaps.js'));
const { createSweepEngine, findSweeps } = await import(join(analysis, 'level-sweeps.js'));
const { createZoneEngine, zonesToDraw } = await import(join(analysis, 'supply-demand-zones.js'));
const { buildStructure } = await import(join(analysis, 'structure-engine.js'));
const { createStructureTracker } = await import(join(analysis, 'structure-tracker.js'));
const { seededRandom } = await import(join(here, '..', '..', 'ui', 'tests', 'unit', 'support', 'bars.js'));
const { benchArgs, median, timeTicks } = await import(join(here, 'support', 'live-ticks.mjs'));
const { walkBars } = await import(join(here, 'support', 'walk-bars.mjs'));

const { option, flag } = benchArgs();
const TICKS = option('--ticks', 10000);
const ROUNDS = option('--rounds', 9);
const asJson = flag('--json');
const BARS = 25000;
const SIZES = [1000, BARS];
const MOVE = { ticksPerBar: 50, spread: 2, grid: 0.25 };
const VISIBLE = 880;
const WARM_UP_ROUNDS = 3;
// Monday 2025-06-02 00:00 New York; 25,000 minutes later is Thursday 2025-06-19.
const START_S = Date.parse('2025-06-02T00:00:00-04:00') / 1000;

// `count` 1-minute bars (and as many hour bars).
const makeBars = (count, seed, stepS) => walkBars(count, seed, stepS, START_S);

// The levels record of the newest bar's day, around its first price.
function levelsAround(p) {
  return { pdh: p + 4, pdl: p - 4, pc: p, onh: p + 2.5, onl: p - 2.5, orh: p + 1, orl: p - 1, open: p, em: 10 };
}

function makeChart(count, seed) {
  const bars = makeBars(count, seed, 60);
  return {
    bars, hourBars: makeBars(count, seed + 1, 3600), levels: levelsAround(bars[count - 1].o), rand: seededRandom(seed + 2),
    version: 0, engines: null,
  };
}

const engines = () => ({
  gaps: createGapEngine(), sweeps: createSweepEngine(), zones: createZoneEngine(), structure: createStructureTracker(),
});

// What a frame asks of each engine; each returns a count so the work cannot be optimised away.
const now = (chart) => chart.bars[chart.bars.length - 1].t + 30;
const FRAME = {
  gaps: (chart, e) => {
    const n = chart.bars.length;
    return e.gaps.read(chart.bars, chart.version, n - VISIBLE, n - 1).length;
  },
  sweeps: (chart, e) => e.sweeps.read(chart.bars, chart.version, chart.levels).length,
  zones: (chart, e) => {
    const close = chart.bars[chart.bars.length - 1].c;
    return e.zones.read(chart.hourBars, chart.version, chart.hourBars.length, close).length;
  },
  structure: (chart, e) => {
    const input = { sym: 'ES', tf: '1', tfSec: 60, bars: chart.bars, version: chart.version, nowS: now(chart), volumeOf: (b) => b.v };
    return e.structure.read(input).reading.tests.length;
  },
};
const NAMES = Object.keys(FRAME);

// The same frame worked out from scratch, as without incremental engines.
function fullFrame(chart) {
  const { bars, hourBars } = chart;
  const n = bars.length;
  return gapsToDraw(findGaps(bars), n, n - VISIBLE, n - 1).length + findSweeps(bars, chart.levels).length
    + zonesToDraw(hourBars, hourBars.length, bars[n - 1].c).length + buildStructure(bars, n - 1, (b) => b.v).tests.length;
}

const settle = (chart) => {
  if (chart.engines) for (const name of NAMES) FRAME[name](chart, chart.engines);
};
const measure = (chart, ticks, work) => timeTicks(chart, ticks, work, MOVE, settle);
const allEngines = (chart) => NAMES.reduce((sum, name) => sum + FRAME[name](chart, chart.engines), 0);

const timeMs = (fn) => {
  const t0 = process.hrtime.bigint();
  const out = fn();
  return [Number(process.hrtime.bigint() - t0) / 1e6, out];
};

// Full runs over 25,000 bars.
function meanTrueRange(bars) {
  const tr = new Float64Array(bars.length);
  const atr = new Float64Array(bars.length);
  for (let k = 0; k < bars.length; k++) {
    const b = bars[k];
    const pc = k ? bars[k - 1].c : b.c;
    tr[k] = Math.max(b.h - b.l, Math.abs(b.h - pc), Math.abs(b.l - pc));
    let sum = 0;
    const from = Math.max(0, k - 13);
    for (let j = from; j <= k; j++) sum += tr[j];
    atr[k] = sum / (k - from + 1);
  }
  return atr.length;
}
const big = makeChart(BARS, 17);
const FULL = {
  baseline: () => meanTrueRange(big.bars),
  gaps: () => FRAME.gaps(big, engines()),
  sweeps: () => FRAME.sweeps(big, engines()),
  zones: () => FRAME.zones(big, engines()),
  structure: () => buildStructure(big.bars, BARS, (b) => b.v).tests.length,
};
// Each round times the baseline and every engine back to back. A full run lasts a few ms, so on a
// busy machine single runs can take many times longer; beside the median the best run is given,
// and the ratio to the baseline is that of the best runs.
const fullSamples = Object.fromEntries(Object.keys(FULL).map((k) => [k, []]));
for (let r = 0; r < WARM_UP_ROUNDS + ROUNDS; r++) {
  for (const [name, fn] of Object.entries(FULL)) {
    const [ms] = timeMs(fn);
    if (r >= WARM_UP_ROUNDS) fullSamples[name].push(ms);
  }
}

// Live ticks: a round of ticks lasts long enough to average the machine's hiccups out; ratios are
// taken within a round, and their median reported.
const charts = SIZES.map((n, i) => {
  const chart = makeChart(n, 30 + i);
  chart.engines = engines();
  settle(chart);
  return chart;
});
const baseChart = makeChart(1000, 99);
const BASELINE_TICKS = 100;
for (let r = 0; r < WARM_UP_ROUNDS; r++) {
  for (const chart of charts) measure(chart, TICKS, allEngines);
  measure(baseChart, BASELINE_TICKS, fullFrame);
}
const tickSamples = { baseline: [] };
for (const n of SIZES) for (const name of [...NAMES, 'all']) tickSamples[`${name}@${n}`] = [];
for (let r = 0; r < ROUNDS; r++) {
  tickSamples.baseline.push(measure(baseChart, BASELINE_TICKS, fullFrame));
  charts.forEach((chart, i) => {
    for (const name of NAMES) tickSamples[`${name}@${SIZES[i]}`].push(measure(chart, TICKS, (c) => FRAME[name](c, c.engines)));
    tickSamples[`all@${SIZES[i]}`].push(measure(chart, TICKS, allEngines));
  });
}
// What the structure engine pays when a bar closes: one reading of the newest 800 closed bars.
const closeSamples = [];
for (let r = 0; r < ROUNDS; r++) closeSamples.push(timeMs(() => buildStructure(big.bars, BARS, (b) => b.v))[0] * 1000);

const ratio = (a, b) => median(a.map((x, r) => x / b[r]));
const report = {
  node: process.version, load: os.loadavg()[0], cores: os.cpus().length, bars: BARS, ticks: TICKS, rounds: ROUNDS,
  full: Object.fromEntries(Object.entries(fullSamples).map(([k, xs]) => [k, {
    ms: median(xs), bestMs: Math.min(...xs), toBaseline: Math.min(...xs) / Math.min(...fullSamples.baseline),
  }])),
  tickBaselineUs: median(tickSamples.baseline),
  tick: Object.fromEntries([...NAMES, 'all'].map((name) => {
    const small = tickSamples[`${name}@${SIZES[0]}`];
    const large = tickSamples[`${name}@${SIZES[1]}`];
    return [name, {
      us1k: median(small), us25k: median(large), best25k: Math.min(...large),
      large1kRatio: ratio(large, small), toBaseline: ratio(large, tickSamples.baseline),
    }];
  })),
  structureOnBarCloseUs: median(closeSamples),
};

if (asJson) {
  console.log(JSON.stringify(report, null, 2));
} else {
  const r = report;
  console.log(`gap, sweep, zone and structure engines, node ${r.node}, load ${r.load.toFixed(1)} on ${r.cores} cores; medians of ${ROUNDS} rounds`);
  console.log(`full run over ${BARS.toLocaleString('en-US')} bars (fresh engine)        median ms    best ms  best × baseline`);
  for (const [name, f] of Object.entries(r.full)) {
    const label = name === 'baseline' ? 'baseline: 14-bar mean true range' : name;
    console.log(`  ${label.padEnd(34)}${f.ms.toFixed(3).padStart(14)}${f.bestMs.toFixed(3).padStart(11)}${f.toBaseline.toFixed(2).padStart(12)}`);
  }
  console.log(`per tick (${TICKS} ticks a round, ${VISIBLE} bars in view)  µs at 1,000  µs at 25,000  (best)  25,000/1,000  × baseline`);
  for (const [name, t] of Object.entries(r.tick)) {
    console.log(`  ${name.padEnd(34)}${t.us1k.toFixed(2).padStart(12)}${t.us25k.toFixed(2).padStart(14)}${t.best25k.toFixed(2).padStart(8)}`
      + `${t.large1kRatio.toFixed(2).padStart(14)}${t.toBaseline.toFixed(4).padStart(12)}`);
  }
  console.log(`  baseline: the frame recomputed in full over 1,000 bars: ${r.tickBaselineUs.toFixed(1)} µs`);
  console.log(`structure reading when a bar closes (800 bars): ${r.structureOnBarCloseUs.toFixed(1)} µs`);
}
