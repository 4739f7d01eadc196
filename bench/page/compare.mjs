// The page benchmark's frame cases for two trees in one run: this tree's lab.js and another tree's
// (an older checkout), each in a page of its own in one browser, one sample of ten frames of each in
// turn, so that both see the same load on a shared machine. Reports the medians and the tenth
// percentiles (on a busy machine the low end shows the work itself best) and their ratios.
//   node bench/page/compare.mjs --before DIR [--samples N] [--cases 1x200,1x880,4x80,4x380]
//                               [--modes full,tick,volume,hover] [--plain]
// DIR is the root of the other tree; its bench/page/lab.js must offer setup, zoomTo and measure.
// --plain asks this tree's charts for only what the first chart widget drew (an older lab ignores it).

import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..');
const require = createRequire(join(root, 'ui', 'package.json'));
const { build } = require('esbuild');
const { startSuite } = await import(join(root, 'ui', 'tests', 'e2e', 'harness.mjs'));

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(`--${name}`);
  return at >= 0 ? args[at + 1] : fallback;
};
const before = option('before', null);
if (!before) {
  console.error('usage: node bench/page/compare.mjs --before DIR [--samples N] [--cases ...] [--modes ...]');
  process.exit(2);
}
const SAMPLES = Number(option('samples', 40));
const CASES = option('cases', '1x200,1x880,4x80,4x380').split(',');
const MODES = option('modes', 'full,tick,volume,hover').split(',');
const PLAIN = args.includes('--plain');

// case: charts, width, height, visible bars (as in run.mjs)
const SPEC = { '1x200': [1, 1600, 900, 200], '1x880': [1, 1600, 900, 880], '4x80': [4, 800, 450, 80], '4x380': [4, 800, 450, 380] };

const quantile = (samples, q) => [...samples].sort((a, b) => a - b)[Math.floor(q * samples.length)];

// Every frame is followed by the browser's style and layout pass, left out of its time, as this
// tree's lab does it (render-step.js); an older lab gets it added to its measure().
const FRAME_END = 'flush();\n    }\n    const dt = (performance.now() - t0) / batch;';
const RENDER_STEP = `\nimport { renderStep, takeUntimed } from ${JSON.stringify(join(here, 'render-step.js'))};\n`;
const withRenderStep = {
  name: 'render step',
  setup(b) {
    b.onLoad({ filter: /bench[\\/]page[\\/]lab\.js$/ }, async (args) => {
      const text = await readFile(args.path, 'utf8');
      if (text.includes('renderStep();')) return { contents: text, loader: 'js' };
      if (!text.includes(FRAME_END)) throw new Error(`${args.path}: measure() is not as expected`);
      const frameEnd = 'flush();\n      renderStep();\n    }\n    const dt = (performance.now() - t0 - takeUntimed()) / batch;';
      return { contents: RENDER_STEP + text.replace(FRAME_END, frameEnd), loader: 'js' };
    });
  },
};

// The probe page, cross-origin isolated: the page's clock then counts in steps of 5 us instead of
// 0.1 ms, fine enough to take the render step out of a frame's time.
async function openProbe(page) {
  await page.route('**/probe.html', async (route) => {
    const response = await route.fetch();
    const headers = {
      ...response.headers(), 'cross-origin-opener-policy': 'same-origin', 'cross-origin-embedder-policy': 'require-corp',
    };
    await route.fulfill({ response, headers });
  });
  await page.goto(suite.url('probe.html'));
}

async function labOf(tree) {
  const out = await build({
    entryPoints: [join(tree, 'bench', 'page', 'lab.js')], bundle: true, format: 'iife', target: ['es2022'],
    write: false, logLevel: 'warning', plugins: [withRenderStep],
  });
  return out.outputFiles[0].text;
}

const trees = { before: resolve(before), after: root };
const suite = await startSuite();
const rows = [];
try {
  const pages = {};
  for (const [name, tree] of Object.entries(trees)) {
    const page = await suite.newPage();
    await page.setViewportSize({ width: 1700, height: 1000 });
    await openProbe(page);
    await page.addScriptTag({ content: await labOf(tree) });
    pages[name] = page;
  }
  for (const c of CASES) {
    for (const mode of MODES) {
      const samples = { before: [], after: [] };
      for (const page of Object.values(pages)) {
        await page.evaluate(([[count, w, h, visible], plain]) => {
          window.bench.setup(count, w, h, plain);
          window.bench.zoomTo(visible);
        }, [SPEC[c], PLAIN]);
      }
      for (let k = 0; k < SAMPLES; k++) {
        // Each tree goes first every other time.
        for (const name of k % 2 ? ['before', 'after'] : ['after', 'before']) {
          const [s] = await pages[name].evaluate((m) => window.bench.measure(m, 1), mode);
          samples[name].push(s);
        }
      }
      rows.push({ c, mode, samples });
    }
  }
} finally {
  await suite.close();
}
console.log(`frame time in ms of ${SAMPLES} samples of 10 frames each, the two trees in turn: median, and tenth percentile`);
const cell = (r, q) => {
  const b = quantile(r.samples.before, q);
  const a = quantile(r.samples.after, q);
  return `before ${b.toFixed(3).padStart(7)}  after ${a.toFixed(3).padStart(7)}  ${(a / b).toFixed(2)}`;
};
for (const r of rows) console.log(`${r.c.padEnd(6)} ${r.mode.padEnd(7)} ${cell(r, 0.5)}   |   ${cell(r, 0.1)}`);
