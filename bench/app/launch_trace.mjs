// Where the application's launch time goes: one run at a time on the benchmark's display, with the
// test driver's notes of each command call and reply timed as they arrive, the page's navigation
// timing and any performance marks a measurement build sets, and each change of the screen up to
// the first painted chart. Made-up prices, or with --broker the benchmark's fake TWS (started before
// the timed runs, as in the launch phase) and a bar cache filled by an earlier run. Times in ms
// after spawn.
// With --shots DIR, each change of the screen is kept as DIR/run<N>-<ms>.png.
//   node bench/app/launch_trace.mjs [--runs 3] [--broker] [--shots DIR]
import { writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { Worker, isMainThread, parentPort, workerData } from 'node:worker_threads';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { sleep } from '../../tests/smoke/driver.mjs';
import { Screen, screenPng, startDisplay, startSessionBus } from './display.mjs';
import { fillBarCache, startFakeTws } from './phases.mjs';
import { copyHome, driven, prepareTemplate, removeHome, sessionEnv } from './runs.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const build = resolve(process.env.PEMOLA_BUILD_DIR || join(here, '..', '..', 'build'));
const args = process.argv.slice(2);
const runs = Number(args.includes('--runs') ? args[args.indexOf('--runs') + 1] : 3);
const broker = args.includes('--broker');
const shots = args.includes('--shots') ? args[args.indexOf('--shots') + 1] : null;
const PAINTED_PIXELS = 300;

// The screen is watched on a thread of its own, so that reading it never holds up the driver's
// socket (the application writes its notes with blocking writes).
if (!isMainThread) {
  const screen = new Screen(workerData.screenPath);
  let lastSum = -1;
  for (;;) {
    const pixels = screen.candlePixels();
    const at = Date.now() - workerData.spawnedAt;
    let sum = 0;
    for (let i = 0; i < screen.pixels.length; i += 97) sum = (sum * 31 + screen.pixels[i]) >>> 0;
    if (sum !== lastSum) {
      parentPort.postMessage({ event: [at, 'screen', `changed, ${pixels} candle pixels`] });
      if (workerData.shots) writeFileSync(join(workerData.shots, `run${workerData.run}-${at}.png`), screenPng(screen));
    }
    lastSum = sum;
    if (pixels >= PAINTED_PIXELS || at > 90000) {
      parentPort.postMessage({ event: [at, 'SCREEN', 'painted'], painted: pixels >= PAINTED_PIXELS ? at : NaN });
      break;
    }
    await sleep(2);
  }
  process.exit(0);
}

const bus = await startSessionBus();
const display = await startDisplay();
const env = sessionEnv(display.display, bus.address);
const template = await prepareTemplate(join(build, 'pemola-chart'), env);
const fake = broker ? startFakeTws(join(build, 'bench', 'app', 'pemola-fake-tws-burst')) : null;
let from = template.home;
try {
  if (fake) {
    from = copyHome(template.home, { settings: { source: 'ibkr', port: Number(await fake.nextLine()) } });
    await fillBarCache(join(build, 'pemola-chart'), from, env);
  }
  for (let run = 0; run < runs; run++) {
    while (display.screen.candlePixels() >= PAINTED_PIXELS) await sleep(5);
    const home = copyHome(from);
    const spawnedAt = Date.now();
    const events = [];
    const app = driven(join(build, 'pemola-chart'), home, env);
    let paintAt = NaN;
    const started = await (async () => {
      const a = await app;
      const receive = a.receive.bind(a);
      a.receive = (m) => {
        if (m.note === 'invoke' || m.note === 'reply') events.push([Date.now() - spawnedAt, m.note, m.command, m.note === 'invoke' ? m.args : (m.body ?? '').length]);
        else if (m.note) events.push([Date.now() - spawnedAt, m.note, m.label]);
        receive(m);
      };
      return a;
    })();
    const watcher = new Worker(new URL(import.meta.url), { workerData: { screenPath: display.screenPath, spawnedAt, shots, run: run + 1 } });
    const painted = new Promise((res) => watcher.on('message', (m) => {
      events.push(m.event);
      if (m.painted !== undefined) res(m.painted);
    }));
    paintAt = await painted;
    await watcher.terminate();
    await sleep(1500);
    const marks = await started.eval(`return { origin: performance.timeOrigin,
      nav: (() => { const n = performance.getEntriesByType('navigation')[0]; return n ? { start: 0, responseEnd: n.responseEnd, domInteractive: n.domInteractive, load: n.loadEventEnd } : null; })(),
      marks: performance.getEntriesByType('mark').map((m) => [m.name, m.startTime]) };`);
    const offset = marks.origin - spawnedAt;
    for (const [name, t] of marks.marks) events.push([Math.round(t + offset), 'mark', name]);
    if (marks.nav) for (const [name, t] of Object.entries(marks.nav)) events.push([Math.round(t + offset), 'nav', name]);
    events.sort((a, b) => a[0] - b[0]);
    console.log(`run ${run + 1}: load ${loadavg()[0].toFixed(1)}, painted at ${paintAt} ms`);
    for (const e of events) if (e[0] <= paintAt + 200) console.log('  ' + e.map((x) => (typeof x === 'object' ? JSON.stringify(x) : x)).join(' '));
    await started.stop();
    removeHome(home);
  }
} finally {
  fake?.stop();
  if (from !== template.home) removeHome(from);
  removeHome(template.home);
  display.stop();
  bus.stop();
}
