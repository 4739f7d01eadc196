// Chart frames with key levels, the VWAP and trend candles in headless Chromium: one chart of
// 1600 x 900 px at 880 visible bars (the page benchmark's lab, whose charts carry a Levels record),
// with those drawings on and with them all off, each as a tick frame (a tick moves the newest bar;
// the cached layers stand) and a full frame (every layer painted afresh). The two settings take
// turns over rounds, so a loaded machine weighs on both alike; ratios are on / off.
//   node bench/page/indicator-frames.mjs [--samples N] [--rounds R] [--json]

import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const uiRoot = join(here, '..', '..', 'ui');
const require = createRequire(join(uiRoot, 'package.json'));
const { build } = require('esbuild');
const { startSuite } = await import(join(uiRoot, 'tests', 'e2e', 'harness.mjs'));

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? Number(args[at + 1]) : fallback;
};
const SAMPLES = option('--samples', 30);
const ROUNDS = option('--rounds', 5);
const asJson = args.includes('--json');
const VISIBLE = 880;
const MODES = ['tick', 'full'];
// The show flags of the key levels, their tests, the VWAP and its marks, and trend candles.
const FLAGS = ['pd', 'pdl', 'pc', 'on', 'orb', 'em', 'op', 'hl', 'pw', 'rn', 'lvl', 'vwap', 'vwx', 'trend'];

const entry = `
import './lab.js';
function indicators(on, flags) {
  const c = window.bench.charts()[0];
  for (const f of flags) c.show[f] = on;
  c.frame.forget();
  c.draw();
}
window.indicatorBench = { indicators };
`;

const bundle = (await build({
  stdin: { contents: entry, resolveDir: here, sourcefile: 'indicator-frames-entry.js' },
  bundle: true, format: 'iife', target: ['es2022'], write: false, logLevel: 'warning',
})).outputFiles[0].text;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};

const suite = await startSuite();
const medians = { on: { tick: [], full: [] }, off: { tick: [], full: [] } };
const report = { samples: SAMPLES, rounds: ROUNDS };
try {
  const page = await suite.newPage();
  await page.setViewportSize({ width: 1700, height: 1000 });
  await page.goto(suite.url('probe.html'));
  await page.addScriptTag({ content: bundle });
  const lab = (fn, ...a) => page.evaluate(([f, a2]) => window.bench[f](...a2), [fn, a]);
  const set = (on) => page.evaluate(([o, flags]) => window.indicatorBench.indicators(o, flags), [on, FLAGS]);
  await lab('setup', 1, 1600, 900);
  report.visible = (await lab('zoomTo', VISIBLE))[0];
  for (let r = 0; r < ROUNDS; r++) {
    for (const on of r % 2 ? [false, true] : [true, false]) {
      await set(on);
      for (const mode of MODES) medians[on ? 'on' : 'off'][mode].push(median(await lab('measure', mode, SAMPLES)));
    }
  }
  report.chromium = suite.browser.version();
} finally {
  await suite.close();
}

for (const mode of MODES) {
  report[mode] = {
    on: median(medians.on[mode]), off: median(medians.off[mode]),
    onRange: [Math.min(...medians.on[mode]), Math.max(...medians.on[mode])],
  };
  report[mode].ratio = report[mode].on / report[mode].off;
}

if (asJson) {
  console.log(JSON.stringify(report, null, 2));
} else {
  console.log(`Chromium ${report.chromium}, 1 chart 1600 x 900, ${report.visible} visible bars; medians over ${ROUNDS} rounds of ${SAMPLES} samples of 10 frames`);
  for (const mode of MODES) {
    const m = report[mode];
    console.log(`${mode.padEnd(5)} frame: levels, VWAP and trend candles on ${m.on.toFixed(3)} ms (rounds ${m.onRange[0].toFixed(3)}-${m.onRange[1].toFixed(3)}), off ${m.off.toFixed(3)} ms, on / off ${m.ratio.toFixed(2)}`);
  }
}
