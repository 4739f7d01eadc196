// Node benchmark of the drawing model on a fixed dataset: building the view of 200 drawings
// (projection of their points, extensions, labels, handles: what the painter and the hit test read)
// on a chart with 880 visible bars, and one hover hit test that tries all 200, each as a ratio to a
// baseline measured in the same run: projecting the 880 visible candles (x and the open, high, low
// and close heights of each), which every frame does anyway.
//   node bench/page/drawings-view.mjs [--rounds N] [--json]

import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'ui');
const { frameGeometry } = await import(join(ui, 'src', 'chart', 'geometry.js'));
const { drawingsView } = await import(join(ui, 'src', 'drawings', 'drawing-view.js'));
const { hitTest } = await import(join(ui, 'src', 'drawings', 'hit-test.js'));
const { fixPos } = await import(join(ui, 'src', 'drawings', 'shape-rules.js'));
const { DRAWING_TYPES, drawColors, isExtendable, toolOf } = await import(join(ui, 'src', 'drawings', 'tools.js'));
const { seededRandom } = await import(join(ui, 'tests', 'unit', 'support', 'bars.js'));
const { coordsFor } = await import(join(ui, 'tests', 'unit', 'support', 'drawing-coords.js'));

const args = process.argv.slice(2);
const roundsAt = args.indexOf('--rounds');
const ROUNDS = roundsAt >= 0 ? Number(args[roundsAt + 1]) : 300;
const asJson = args.includes('--json');

const TF_S = 300;
const VISIBLE = 880;
const DRAWINGS = 200;
const W = 1600;
const H = 900;

// 1,500 five-minute bars of regular sessions (9:30-16:00 New York, weekdays), the last session
// ending Wednesday 16 July 2025, so that drawings span nights and weekends.
function makeBars(n) {
  const days = [];
  for (let d = Date.parse('2025-07-16T09:30:00-04:00') / 1000; days.length * 78 < n; d -= 86400) {
    const wd = new Date(d * 1000).getUTCDay();
    if (wd !== 0 && wd !== 6) days.unshift(d);
  }
  const bars = [];
  let p = 5000;
  for (const open of days) {
    for (let k = 0; k < 78; k++) {
      const o = p;
      p += Math.sin(bars.length / 7) * 3 + (((bars.length * 7919) % 13) - 6) * 0.4;
      bars.push({ t: open + k * TF_S, o, h: Math.max(o, p) + 1, l: Math.min(o, p) - 1, c: p, v: 100 });
    }
  }
  return bars.slice(-n);
}

// The chart's coordinates at the slot width that puts VISIBLE bars left of the anchor.
function coords(bars) {
  const { G } = frameGeometry({ W, H, bars, slotW: 7, right: 0 });
  return coordsFor(bars, TF_S, { W, H, slotW: (G.anchor - 8) / (VISIBLE - 1) });
}

// Every type in turn, with points at seeded random times and prices in view (most between bars), a
// seventh of the extendable ones extended right and a fifth dashed.
function makeDrawings(C) {
  const rnd = seededRandom(12345);
  const { iFrom, iTo, lo, hi } = C.G;
  const point = () => ({ t: C.tOfIdx(iFrom + rnd() * (iTo - iFrom)), p: lo + rnd() * (hi - lo) });
  const out = [];
  for (let k = 0; k < DRAWINGS; k++) {
    const type = DRAWING_TYPES[k % DRAWING_TYPES.length];
    const pts = Array.from({ length: toolOf(type).points }, point);
    const d = { id: k + 1, type, color: drawColors[k % drawColors.length], pts };
    if (type === 'long' || type === 'short') fixPos(d);
    if (type === 'text') d.text = `note ${k}`;
    if (k % 7 === 0 && isExtendable(type)) d.ext = { l: false, r: true };
    if (k % 5 === 0) d.dash = 'dash';
    out.push(d);
  }
  return out;
}

let sink = 0;

function projectCandles(bars, C) {
  const { iFrom, iTo } = C.G;
  for (let i = iFrom; i <= iTo; i++) {
    const b = bars[i];
    sink += C.xOfIdx(i) + C.y(b.o) + C.y(b.h) + C.y(b.l) + C.y(b.c);
  }
}

// Median and 95th-percentile time of one call of each case in ms. The cases take turns within each
// round, so a slower stretch of the machine falls on all of them alike; each sample times `reps`
// calls of one case.
function measure(cases) {
  const samples = cases.map(() => []);
  for (let r = -20; r < ROUNDS; r++) {
    cases.forEach(({ fn, reps }, k) => {
      const t0 = performance.now();
      for (let i = 0; i < reps; i++) fn();
      if (r >= 0) samples[k].push((performance.now() - t0) / reps);
    });
  }
  return samples.map((s) => {
    s.sort((a, b) => a - b);
    return { median: s[s.length >> 1], p95: s[Math.floor(s.length * 0.95)] };
  });
}

const bars = makeBars(1500);
const C = coords(bars);
const drawings = makeDrawings(C);
const sel = drawings[4];
// A pointer in the free room right of the newest bar where no drawing lies, so the hit test tries
// every drawing: the first such height from the top.
const missX = C.G.anchor + 40;
let missY = 30;
while (hitTest(drawings, missX, missY, C)) missY += 1;
const miss = { x: missX, y: missY };

const [baseline, view, hit] = measure([
  { fn: () => projectCandles(bars, C), reps: 200 },
  { fn: () => { sink += drawingsView({ drawings, sel }, C).shapes.length; }, reps: 10 },
  { fn: () => { sink += hitTest(drawings, miss.x, miss.y, C) ? 1 : 0; }, reps: 50 },
]);

const report = {
  visible: C.G.iTo - C.G.iFrom + 1, drawings: drawings.length, rounds: ROUNDS,
  baseline, view, hit,
  ratios: { view: view.median / baseline.median, hit: hit.median / baseline.median },
};
if (sink === 42) console.log('');   // keeps the work observable
if (asJson) {
  console.log(JSON.stringify(report, null, 2));
} else {
  const ms = (s) => `${s.median.toFixed(4)} ms (p95 ${s.p95.toFixed(4)})`;
  console.log(`drawings: ${report.drawings} drawings on ${report.visible} visible bars, node ${process.version}, ${ROUNDS} rounds`);
  console.log(`baseline, projecting the visible candles   ${ms(baseline)}`);
  console.log(`drawing view (projection, labels, handles) ${ms(view)}  ratio ${report.ratios.view.toFixed(2)}`);
  console.log(`hover hit test over every drawing          ${ms(hit)}  ratio ${report.ratios.hit.toFixed(2)}`);
}
