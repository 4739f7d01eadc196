// Chart frames with drawings in headless Chromium: one chart of 1600 x 900 px at 880 visible bars
// (the page benchmark's lab), with no drawings and with 200 (every type in turn, seeded, each
// within 60 bars and a fifth of the price range, some extended or dashed), each as a full frame (every layer painted afresh), a tick frame
// (the cached layers stand) and a crosshair frame; and a crosshair frame driven by real pointer
// moves on the canvas (the move handler, its hit test of every drawing for the pointer cursor, and
// the frame it asks for). Ratios are to the frame without drawings in the same run.
//   node bench/page/drawings-frame.mjs [--samples N] [--json]

import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const uiRoot = join(here, '..', '..', 'ui');
const require = createRequire(join(uiRoot, 'package.json'));
const { build } = require('esbuild');
const { startSuite } = await import(join(uiRoot, 'tests', 'e2e', 'harness.mjs'));

const args = process.argv.slice(2);
const samplesAt = args.indexOf('--samples');
const SAMPLES = samplesAt >= 0 ? Number(args[samplesAt + 1]) : 60;
const asJson = args.includes('--json');
const VISIBLE = 880;
const DRAWINGS = 200;

// Runs in the page beside the lab: fills the chart's symbol with drawings and moves the pointer.
const entry = `
import './lab.js';
import { drawingsOf, saveDrawings } from '../../ui/src/drawings/drawings-store.js';
import { fixPos } from '../../ui/src/drawings/shape-rules.js';
import { DRAWING_TYPES, drawColors, isExtendable, toolOf } from '../../ui/src/drawings/tools.js';

function fill(n) {
  const c = window.bench.charts()[0];
  const list = drawingsOf(c.sym);
  list.length = 0;
  let seed = 12345;
  const rnd = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
  const { iFrom, iTo, lo, hi } = c.G;
  // Each drawing as a trader draws one: from a random bar and price, its other points within 60
  // bars and a fifth of the price range.
  const near = (i0, p0) => ({ t: c.tOfIdx(i0 + rnd() * 60), p: p0 + (rnd() - 0.5) * 0.2 * (hi - lo) });
  for (let k = 0; k < n; k++) {
    const type = DRAWING_TYPES[k % DRAWING_TYPES.length];
    const i0 = iFrom + rnd() * (iTo - iFrom - 60);
    const p0 = lo + (0.1 + 0.8 * rnd()) * (hi - lo);
    const pts = [{ t: c.tOfIdx(i0), p: p0 }];
    while (pts.length < toolOf(type).points) pts.push(near(i0, p0));
    const d = { id: k + 1, type, color: drawColors[k % drawColors.length], pts };
    if (type === 'long' || type === 'short') fixPos(d);
    if (type === 'text') d.text = 'note ' + k;
    if (k % 7 === 0 && isExtendable(type)) d.ext = { l: false, r: true };
    if (k % 5 === 0) d.dash = 'dash';
    list.push(d);
  }
  saveDrawings(c.sym);
  c.draw();
}

// Pointer moves over the plot, each followed by the frame it asked for as the page draws it;
// samples of 'batch' moves.
function pointerMoves(n, batch = 10) {
  const c = window.bench.charts()[0];
  const r = c.canvas.getBoundingClientRect();
  const samples = [];
  let k = 0;
  for (let s = 0; s < n + 2; s++) {
    const t0 = performance.now();
    for (let b = 0; b < batch; b++, k++) {
      const init = { clientX: r.left + 100 + (k % 900), clientY: r.top + 120 + (k % 400), bubbles: true, pointerId: 1 };
      c.canvas.dispatchEvent(new PointerEvent('pointermove', init));
      window.bench.runFrame();
      c.ctx.getImageData(0, 0, 1, 1);
      c.pointerCanvas.getContext('2d').getImageData(0, 0, 1, 1);
    }
    if (s >= 2) samples.push((performance.now() - t0) / batch);
  }
  c.canvas.dispatchEvent(new PointerEvent('pointerleave', { bubbles: true, pointerId: 1 }));
  window.bench.runFrame();
  return samples;
}

window.drawBench = { fill, pointerMoves };
`;

const bundle = (await build({
  stdin: { contents: entry, resolveDir: here, sourcefile: 'drawings-frame-entry.js' },
  bundle: true, format: 'iife', target: ['es2022'], write: false, logLevel: 'warning',
})).outputFiles[0].text;

function stats(samples) {
  const s = [...samples].sort((a, b) => a - b);
  const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return { median: q(0.5), p95: q(0.95), n: s.length };
}

const MODES = ['full', 'tick', 'hover'];
const suite = await startSuite();
const report = { samples: SAMPLES, rows: [] };
try {
  const page = await suite.newPage();
  await page.setViewportSize({ width: 1700, height: 1000 });
  await page.goto(suite.url('probe.html'));
  await page.addScriptTag({ content: bundle });
  const lab = (fn, ...a) => page.evaluate(([f, a2]) => window.bench[f](...a2), [fn, a]);
  const kit = (fn, ...a) => page.evaluate(([f, a2]) => window.drawBench[f](...a2), [fn, a]);
  await lab('setup', 1, 1600, 900);
  report.visible = (await lab('zoomTo', VISIBLE))[0];
  for (const n of [0, DRAWINGS]) {
    await kit('fill', n);
    const row = { drawings: n };
    for (const mode of MODES) row[mode] = stats(await lab('measure', mode, SAMPLES));
    row.pointer = stats(await kit('pointerMoves', SAMPLES));
    report.rows.push(row);
  }
  report.chromium = suite.browser.version();
} finally {
  await suite.close();
}

if (asJson) {
  console.log(JSON.stringify(report, null, 2));
} else {
  const cols = [...MODES, 'pointer'];
  console.log(`Chromium ${report.chromium}, headless; 1 chart 1600 x 900, ${report.visible} visible bars; ${SAMPLES} samples of 10 frames`);
  console.log(`frame time in ms, median / p95; pointer = a real pointer move and the frame it asks for`);
  console.log(`${'drawings'.padEnd(10)}${cols.map((m) => `${m.padStart(10)} med      p95`).join('')}`);
  const f = (x) => x.toFixed(3).padStart(8);
  for (const r of report.rows) console.log(`${String(r.drawings).padEnd(10)}${cols.map((m) => `  ${f(r[m].median)} ${f(r[m].p95)}`).join('')}`);
  const [base, with200] = report.rows;
  console.log(`ratio 200 drawings / none (medians): ${cols.map((m) => `${m} ${(with200[m].median / base[m].median).toFixed(2)}`).join('  ')}`);
}
