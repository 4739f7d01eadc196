// The tick path of a chart with trade flow in headless Chromium: one ES chart of 1600 x 900 px at
// 200 visible five-minute bars (the page benchmark's lab), with the delta pane, big-trade bubbles
// and the session volume profile on, and with the three off. Each tick is a trade that goes into
// the window's trade flow and into the newest bar, as the page's tick listeners take it, and is
// followed by the chart's frame. The chart holds 1,500 bars or 100,000 (the same visible bars,
// older history before them); the settings take turns over rounds, so a loaded machine weighs on
// all alike. Ratios: the tick at 100,000 bars over the tick at 1,500 (flat when the tick path does
// not walk the history), and flow on over flow off.
//   node bench/page/flow-frames.mjs [--samples N] [--rounds R] [--json]

import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const uiRoot = join(here, '..', '..', 'ui');
const require = createRequire(join(uiRoot, 'package.json'));
const { build } = require('esbuild');
const { startSuite } = await import(join(uiRoot, 'tests', 'e2e', 'harness.mjs'));
const { benchArgs, median } = await import(join(here, 'support', 'live-ticks.mjs'));

const { option, flag } = benchArgs();
const SAMPLES = option('--samples', 30);
const ROUNDS = option('--rounds', 5);
const asJson = flag('--json');
const VISIBLE = 200;
const SIZES = [1500, 100000];
const FLOW_FLAGS = ['big', 'delta', 'svp'];

const entry = `
import './lab.js';
import { createTradeFlow } from '../../ui/src/analysis/trade-flow.js';
import { chartEnv } from '../../ui/src/chart/chart-env.js';

const TF_S = 300;
let flow = null;
let k = 0;

// The lab's chart with 'count' bars (older copies of its bars before them), a trade flow that
// has seen a trade every 2 s of the day so far and a big one every minute, and the clock pinned to
// the lab's last bar.
function prepare(count) {
  const c = window.bench.charts()[0];
  const bars = c.bars.slice(-1500);
  const older = [];
  for (let i = count - bars.length; i > 0; i--) older.push({ ...bars[i % bars.length], t: bars[0].t - i * TF_S });
  c.bars = older.concat(bars);
  const last = bars[bars.length - 1];
  chartEnv.now = () => (last.t + 280) * 1000;
  flow = createTradeFlow();
  chartEnv.flow = flow;
  const day = last.t - 37800;
  for (let t = day; t <= last.t; t += 2) {
    flow.onTick({ symbol: 'ES', t: t * 1000, price: last.o + ((t % 9) - 4) * 0.25, size: t % 60 === 0 ? 80 : 1 + (t % 5), side: t % 3 ? 1 : -1 });
  }
  c.frame.forget();
  c.draw();
  return { big: flow.bigTradesToday('ES', chartEnv.now() / 1000).length, delta: flow.spanDelta('ES', last.t, TF_S) };
}

function flowShown(on, flags) {
  const c = window.bench.charts()[0];
  for (const f of flags) c.show[f] = on;
  c.frame.forget();
  c.draw();
}

// Per-tick frame time in ms: n samples, each the mean of batch ticks with their frames.
function ticks(n, batch = 10) {
  const c = window.bench.charts()[0];
  const ctx = c.ctx;
  const samples = [];
  for (let s = 0; s < n + 2; s++) {
    const t0 = performance.now();
    for (let b = 0; b < batch; b++, k++) {
      const last = c.bars[c.bars.length - 1];
      const tick = { symbol: 'ES', t: (last.t + 1 + (k % 270)) * 1000 + (k % 1000), price: last.o + ((k % 5) - 2) * 0.25,
        size: k % 97 === 0 ? 70 : 1 + (k % 4), side: k % 2 ? 1 : -1 };
      flow.onTick(tick);
      c.onTick(tick);
      c.draw();
      ctx.getImageData(0, 0, 1, 1);
    }
    if (s >= 2) samples.push((performance.now() - t0) / batch);
  }
  c.raf = 0;
  return samples;
}

window.flowBench = { prepare, flowShown, ticks };
`;

const bundle = (await build({
  stdin: { contents: entry, resolveDir: here, sourcefile: 'flow-frames-entry.js' },
  bundle: true, format: 'iife', target: ['es2022'], write: false, logLevel: 'warning',
})).outputFiles[0].text;

const suite = await startSuite();
const cases = SIZES.flatMap((n) => [`${n} on`, `${n} off`]);
const medians = Object.fromEntries(cases.map((c) => [c, []]));
const report = { samples: SAMPLES, rounds: ROUNDS };
try {
  const page = await suite.newPage();
  await page.setViewportSize({ width: 1700, height: 1000 });
  await page.goto(suite.url('probe.html'));
  await page.addScriptTag({ content: bundle });
  const call = (obj, fn, ...a) => page.evaluate(([o, f, a2]) => window[o][f](...a2), [obj, fn, a]);
  for (let r = 0; r < ROUNDS; r++) {
    for (const n of r % 2 ? [...SIZES].reverse() : SIZES) {
      await call('bench', 'setup', 1, 1600, 900);
      report.flow = await call('flowBench', 'prepare', n);
      report.visible = (await call('bench', 'zoomTo', VISIBLE))[0];
      for (const on of r % 2 ? [false, true] : [true, false]) {
        await call('flowBench', 'flowShown', on, FLOW_FLAGS);
        medians[`${n} ${on ? 'on' : 'off'}`].push(median(await call('flowBench', 'ticks', SAMPLES)));
      }
    }
  }
  report.chromium = suite.browser.version();
} finally {
  await suite.close();
}

report.tickMs = Object.fromEntries(cases.map((c) => [c, median(medians[c])]));
report.range = Object.fromEntries(cases.map((c) => [c, [Math.min(...medians[c]), Math.max(...medians[c])]]));
const [small, large] = SIZES;
report.ratios = {
  onLargeToSmall: report.tickMs[`${large} on`] / report.tickMs[`${small} on`],
  offLargeToSmall: report.tickMs[`${large} off`] / report.tickMs[`${small} off`],
  onToOffSmall: report.tickMs[`${small} on`] / report.tickMs[`${small} off`],
  onToOffLarge: report.tickMs[`${large} on`] / report.tickMs[`${large} off`],
};

if (asJson) {
  console.log(JSON.stringify(report, null, 2));
} else {
  console.log(`Chromium ${report.chromium}, 1 ES chart 1600 x 900, ${report.visible} visible bars, ${report.flow.big} big trades today; medians over ${ROUNDS} rounds of ${SAMPLES} samples of 10 ticks with their frames`);
  console.log('flow on: delta pane, big-trade bubbles and session profile');
  for (const c of cases) {
    const [lo, hi] = report.range[c];
    const [n, state] = c.split(' ');
    console.log(`${Number(n).toLocaleString('en-US').padStart(7)} bars, flow ${state.padEnd(3)}: ${report.tickMs[c].toFixed(3)} ms per tick (rounds ${lo.toFixed(3)}-${hi.toFixed(3)})`);
  }
  const r = report.ratios;
  console.log(`tick at ${large.toLocaleString('en-US')} / at ${small.toLocaleString('en-US')} bars: flow on ${r.onLargeToSmall.toFixed(2)}, off ${r.offLargeToSmall.toFixed(2)}`);
  console.log(`flow on / off: ${r.onToOffSmall.toFixed(2)} at ${small.toLocaleString('en-US')} bars, ${r.onToOffLarge.toFixed(2)} at ${large.toLocaleString('en-US')}`);
}
