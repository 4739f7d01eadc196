// Benchmark of the gap, sweep, zone and break-and-retest overlays as a chart's frame asks them, in
// node: node bench/page/structure-overlays.mjs [--ticks N] [--rounds R] [--json]
// A chart of 1-minute bars with all four overlays on gets live ticks (a new bar every 50 ticks);
// after each tick the frame input is made and the overlays' views brought up to date, as the frame
// does before painting. Reports the cost per tick at 1,000 and 25,000 bars with 880 bars in view,
// and how many ticks changed a view (each change repaints the chart's cached layer), beside a
// baseline measured in the same run: the same frame on the same 1,000 bars with every view built
// again on every tick, as views keyed on the newest bar would be. The frame input alone (the same
// chart without these overlays) is timed too, so that what the overlays add shows apart.

import os from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const ui = join(here, '..', '..', 'ui');
const { createInputMemo, frameInput } = await import(join(ui, 'src', 'chart', 'frame-input.js'));
const { OverlaySet, UNDER } = await import(join(ui, 'src', 'chart', 'overlay.js'));
const { breakRetest } = await import(join(ui, 'src', 'chart', 'overlays', 'break-retest.js'));
const { fairValueGaps } = await import(join(ui, 'src', 'chart', 'overlays', 'fair-value-gaps.js'));
const { levelSweeps } = await import(join(ui, 'src', 'chart', 'overlays', 'level-sweeps.js'));
const { supplyDemandZones } = await import(join(ui, 'src', 'chart', 'overlays', 'supply-demand.js'));
const { defaultShow } = await import(join(ui, 'src', 'core', 'show-flags.js'));
const { seededRandom } = await import(join(ui, 'tests', 'unit', 'support', 'bars.js'));
const { benchArgs, median, timeTicks } = await import(join(here, 'support', 'live-ticks.mjs'));
const { walkBars } = await import(join(here, 'support', 'walk-bars.mjs'));

const { option, flag } = benchArgs();
const TICKS = option('--ticks', 5000);
const ROUNDS = option('--rounds', 7);
const asJson = flag('--json');
const SIZES = [1000, 25000];
const MOVE = { ticksPerBar: 50, spread: 2, grid: 0.25 };
const BASELINE_TICKS = 500;
const OVERLAYS = [supplyDemandZones, fairValueGaps, levelSweeps, breakRetest];
// The chart's box and a slot width that shows about 880 bars.
const SIZE = { W: 1400, H: 800, dpr: 1 };
const SLOT_W = 1.45;
// Monday 2025-06-02 00:00 New York.
const START_S = Date.parse('2025-06-02T00:00:00-04:00') / 1000;

const makeBars = (count, seed, stepS) => walkBars(count, seed, stepS, START_S);

// The widget's fields the frame input reads; `version` is the bars' version.
function makeChart(count, seed, overlays = OVERLAYS) {
  const bars = makeBars(count, seed, 60);
  const p = bars[count - 1].o;
  const chart = {
    sym: 'ES', tf: '1', tfSec: 60, intraday: true, cmp: [], cb: { tested: () => {} }, clean: false,
    show: { ...defaultShow(), fvg: true, bnr: true, sd: true, sweep: true, svp: false },
    levels: { pdh: p + 4, pdl: p - 4, pc: p, onh: p + 2.5, onl: p - 2.5, orh: p + 1, orl: p - 1 },
    fills: [], hourBars: makeBars(Math.ceil(count / 60) + 200, seed + 1, 3600).map((b) => ({ ...b, t: b.t - 200 * 3600 })),
    replay: null, feedState: 'live', flash: null, hover: null, sel: null, pending: null, measure: null,
    slotW: SLOT_W, right: 0, yManual: null, barsVersion: 0, newestVersion: 0, countdown: () => '',
    overlays: new OverlaySet(overlays), memo: createInputMemo(), rand: seededRandom(seed + 2), changes: 0,
    get bars() { return bars; },
    get version() { return this.barsVersion; },
    set version(v) { this.barsVersion = v; },
  };
  return chart;
}

// One frame's overlay work after a tick; rebuild: every view built again (the baseline).
function frame(chart, rebuild) {
  chart.newestVersion++;
  const input = frameInput(chart, chart.memo, SIZE, { nowMs: (chart.bars.at(-1).t + 30) * 1000, nowPerf: 0 });
  chart.overlays.activate(input);
  if (rebuild) chart.overlays.forget();
  if (chart.overlays.update(input, UNDER)) chart.changes++;
  return input.G.iTo - input.G.iFrom;
}

const charts = SIZES.map((n, i) => makeChart(n, 30 + i));
const bare = SIZES.map((n, i) => makeChart(n, 30 + i, []));
const baseChart = makeChart(1000, 30);
for (const c of [...charts, ...bare, baseChart]) frame(c, false);
const settle = (c) => frame(c, false);

const samples = { baseline: [], ...Object.fromEntries(SIZES.flatMap((n) => [[n, []], [`input${n}`, []]])) };
const changed = Object.fromEntries(SIZES.map((n) => [n, 0]));
for (let r = -1; r < ROUNDS; r++) {
  const base = timeTicks(baseChart, BASELINE_TICKS, (c) => frame(c, true), MOVE, settle);
  const ticks = charts.map((c) => {
    c.changes = 0;
    const us = timeTicks(c, TICKS, (ch) => frame(ch, false), MOVE, settle);
    return [us, c.changes - 1];
  });
  const inputs = bare.map((c) => timeTicks(c, TICKS, (ch) => frame(ch, false), MOVE, settle));
  if (r < 0) continue;
  samples.baseline.push(base);
  inputs.forEach((us, i) => samples[`input${SIZES[i]}`].push(us));
  ticks.forEach(([us, n], i) => {
    samples[SIZES[i]].push(us);
    changed[SIZES[i]] += n;
  });
}

const ratio = (a, b) => median(a.map((x, r) => x / b[r]));
const report = {
  node: process.version, load: os.loadavg()[0], ticks: TICKS, rounds: ROUNDS, visible: frame(charts[1], false) + 1,
  baselineUs: median(samples.baseline),
  tickUs: Object.fromEntries(SIZES.map((n) => [n, median(samples[n])])),
  inputOnlyUs: Object.fromEntries(SIZES.map((n) => [n, median(samples[`input${n}`])])),
  toBaseline: Object.fromEntries(SIZES.map((n) => [n, ratio(samples[n], samples.baseline)])),
  large1kRatio: ratio(samples[SIZES[1]], samples[SIZES[0]]),
  viewChangesPerTick: Object.fromEntries(SIZES.map((n) => [n, changed[n] / (TICKS * ROUNDS)])),
};

if (asJson) {
  console.log(JSON.stringify(report, null, 2));
} else {
  const r = report;
  console.log(`gap, sweep, zone and break-and-retest overlays per tick, node ${r.node}, load ${r.load.toFixed(1)}; medians of ${ROUNDS} rounds of ${TICKS} ticks, ${r.visible} bars in view`);
  console.log(`baseline: every view built on every tick, 1,000 bars   ${r.baselineUs.toFixed(2)} µs`);
  for (const n of SIZES) {
    console.log(`tick at ${n.toLocaleString('en-US').padStart(6)} bars   ${r.tickUs[n].toFixed(2).padStart(8)} µs  ${r.toBaseline[n].toFixed(3)} × baseline  `
      + `(frame input alone ${r.inputOnlyUs[n].toFixed(2)} µs)  views changed on ${(100 * r.viewChangesPerTick[n]).toFixed(1)} % of ticks`);
  }
  console.log(`tick at 25,000 / tick at 1,000 bars: ${r.large1kRatio.toFixed(2)}`);
}
