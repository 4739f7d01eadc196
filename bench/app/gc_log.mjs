// The JavaScript heap of the application's page and of the control window over minutes with four
// live charts: both run with the web engine's collector log (JSC_logGC, which the web process
// inherits), side by side as in the memory phase, and each collection of the page's heap is listed
// with its time, its kind (E young, F full) and the heap's size before and after it. A heap whose
// size after full collections rises keeps something; one that stays flat there but grows after
// young collections is promoting garbage that only a full collection takes back. Figures only.
//   node bench/app/gc_log.mjs [--minutes 12] [--full-only] [--out /tmp/gc]
// The application makes every collection of its page's heap a full one (JSC_useGenerationalGC=0),
// so the size after each is its live heap; --full-only does the same for the control window. The
// two logs are kept as <out>.app.log and <out>.control.log.
import { mkdtempSync, openSync, readFileSync, statSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { sleep } from '../../tests/smoke/driver.mjs';
import { startDisplay, startSessionBus } from './display.mjs';
import { memory } from './procs.mjs';
import { control, copyHome, plain, prepareTemplate, removeHome, sessionEnv, SYMBOLS } from './runs.mjs';

const SIM_PERIOD_MS = 250;
// The page's start-up (history, first frames) is left out of the slopes.
const SETTLED_MIN = 2;
const args = process.argv.slice(2);
const option = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const minutes = Number(option('--minutes', 12));
const out = resolve(option('--out', join(mkdtempSync(join(tmpdir(), 'pemola-gc-')), 'gc')));
const build = resolve(process.env.PEMOLA_BUILD_DIR || 'build');
const gcEnv = { JSC_logGC: '1', ...(args.includes('--full-only') ? { JSC_useGenerationalGC: '0' } : {}) };
const logs = { app: `${out}.app.log`, control: `${out}.control.log` };

// Each collection of the largest heap in a log: {at (byte offset of its end), kind, beforeMb, afterMb}.
// The web process also holds small heaps of its own; the page's is the one that reaches the most.
function collections(text) {
  const heaps = new Map();
  let offset = 0;
  for (const line of text.split('\n')) {
    offset += line.length + 1;
    const m = /^\[GC<(0x[0-9a-f]+)>: (.*)$/.exec(line);
    if (!m) continue;
    const heap = heaps.get(m[1]) ?? { list: [], open: null };
    heaps.set(m[1], heap);
    const start = /START \w ([\d.]+)kb => (\w)\w*Collection/.exec(m[2]);
    if (start) heap.open = { kind: start[2], beforeMb: Number(start[1]) / 1024 };
    const end = /=> ([\d.]+)kb, p=.*END\]/.exec(m[2]);
    if (end && heap.open) {
      heap.list.push({ at: offset, ...heap.open, afterMb: Number(end[1]) / 1024 });
      heap.open = null;
    }
  }
  const peak = (h) => Math.max(0, ...h.list.map((c) => c.beforeMb));
  return [...heaps.values()].sort((a, b) => peak(b) - peak(a))[0]?.list ?? [];
}

function slopePerMinute(points) {
  if (points.length < 3) return NaN;
  const n = points.length;
  const mx = points.reduce((s, [x]) => s + x, 0) / n;
  const my = points.reduce((s, [, y]) => s + y, 0) / n;
  return points.reduce((s, [x, y]) => s + (x - mx) * (y - my), 0) / points.reduce((s, [x]) => s + (x - mx) ** 2, 0);
}

const size = (file) => { try { return statSync(file).size; } catch { return 0; } };
const bus = await startSessionBus();
const display = await startDisplay();
const second = await startDisplay();
const controlHome = mkdtempSync(join(tmpdir(), 'pemola-control-window-'));
const env = sessionEnv(display.display, bus.address);
const template = await prepareTemplate(join(build, 'pemola-chart'), env);
const home = copyHome(template.home);
const app = plain(join(build, 'pemola-chart'), home, { ...env, ...gcEnv }, { stderr: openSync(logs.app, 'w') });
const ctl = await control(join(build, 'bench', 'app', 'pemola-control-window'), template.geometry,
  { ...sessionEnv(second.display, bus.address), ...gcEnv }, controlHome, { stderr: openSync(logs.control, 'w') });
// The logs' lengths at each minute mark, to put a time on each collection.
const marks = { app: [], control: [] };
const samples = [];
const load = [loadavg()[0]];
try {
  await ctl.note((n) => n.note === 'loaded', 90000);
  const feed = SYMBOLS.map((symbol, i) => ({ symbol, offset_ms: Math.round((i * SIM_PERIOD_MS) / SYMBOLS.length) }));
  await ctl.request('feed', { period_ms: SIM_PERIOD_MS, symbols: feed });
  const began = performance.now();
  for (let minute = 0.25; minute <= minutes; minute += 0.25) {
    await sleep(began + minute * 60000 - performance.now());
    for (const side of ['app', 'control']) marks[side].push([minute, size(logs[side])]);
    if (minute % 1 === 0) {
      const a = memory(app.pid);
      const c = memory(ctl.proc.pid);
      const web = (m) => m.byName?.WebKitWebProces?.rssMb ?? NaN;
      samples.push({ minute, app: a.rssMb, control: c.rssMb, appWeb: web(a), controlWeb: web(c) });
    }
  }
} finally {
  await app.stop();
  await ctl.stop();
  second.stop();
  display.stop();
  bus.stop();
  removeHome(home);
  removeHome(template.home);
  removeHome(controlHome);
}
load.push(loadavg()[0]);

console.log(`${minutes} min, control ${gcEnv.JSC_useGenerationalGC ? 'with full collections only' : 'as shipped'}, load ${load.map((l) => l.toFixed(1)).join(' → ')}`);
console.log(`resident MB (app/control) by minute: ${samples.map((s) => `${s.minute}:${s.app.toFixed(0)}/${s.control.toFixed(0)}`).join(' ')}`);
console.log(`web process resident MB (app/control) by minute: ${samples.map((s) => `${s.minute}:${s.appWeb.toFixed(0)}/${s.controlWeb.toFixed(0)}`).join(' ')}`);
for (const side of ['app', 'control']) {
  const timeOf = (at) => marks[side].find(([, length]) => length >= at)?.[0] ?? NaN;
  const list = collections(readFileSync(logs[side], 'latin1')).map((c) => ({ ...c, minute: timeOf(c.at) }))
    .filter((c) => !Number.isNaN(c.minute));
  const full = list.filter((c) => c.kind === 'F');
  console.log(`\n${side}: ${list.length} collections (${full.length} full) of the page's heap, minute kind before→after MB:`);
  console.log(list.map((c) => `${c.minute.toFixed(2)} ${c.kind} ${c.beforeMb.toFixed(0)}→${c.afterMb.toFixed(1)}`).join(' | '));
  const settled = list.filter((c) => c.minute >= SETTLED_MIN);
  const afterFull = slopePerMinute(settled.filter((c) => c.kind === 'F').map((c) => [c.minute, c.afterMb]));
  const afterAny = slopePerMinute(settled.map((c) => [c.minute, c.afterMb]));
  console.log(`from minute ${SETTLED_MIN}: size after full collections ${afterFull.toFixed(2)} MB/min, after any ${afterAny.toFixed(2)} MB/min`);
}
console.log(`\nlogs: ${logs.app} ${logs.control}`);
