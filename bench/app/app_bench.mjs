// The application benchmark: the real application under Xvfb against a bare WebKitGTK window (the
// control, control.html in pemola-control-window) of the same size whose four canvases take the same
// updates, measured in the same run and reported as ratios to the control. Figures only: nothing
// here passes or fails.
//   node bench/app/app_bench.mjs [--phases launch,cpu,burst,memory] [--rounds 5] [--warmup 20]
//     [--cpu-rounds 3] [--cpu-seconds 30] [--burst-rate 20000] [--burst-seconds 10] [--minutes 5]
//     [--memory-source sim|tws] [--json file] [--compare other-pemola-chart] [--burst-bells]
//     [--burst-warmup 0]
// The burst switches the application's level bells off unless --burst-bells is given (phases.mjs,
// quietBells); the report says which. --burst-warmup S sends both sides an unmeasured burst of S
// seconds at the same rate, then 5 s of quiet, before the measured one: without it the measured
// burst is the first time the application's page runs its tick code (a trader's page has run it
// all day), while the control has a few lines to compile.
// --minutes 60 gives the hour-long memory run; --memory-source tws runs the application in it on
// the fake TWS that trades instead of made-up prices (the control keeps its made-up updates).
// Needs the build's pemola-chart, the bench targets and the fake TWS that trades
// (PEMOLA_BUILD_DIR, default build/), Xvfb and dbus-daemon.
import { mkdtempSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDisplay, startSessionBus } from './display.mjs';
import { report } from './figures.mjs';
import { burstPhase, cpuPhase, defaultFeed, feedOf, launchPhase, memoryPhase } from './phases.mjs';
import { prepareTemplate, removeHome, sessionEnv } from './runs.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const build = resolve(process.env.PEMOLA_BUILD_DIR || join(here, '..', '..', 'build'));
const bin = {
  app: join(build, 'pemola-chart'),
  control: join(build, 'bench', 'app', 'pemola-control-window'),
  fake: join(build, 'bench', 'app', 'pemola-fake-tws-burst'),
  trades: join(build, 'pemola-fake-tws-trades'),
};

const args = process.argv.slice(2);
// Another build of the application whose launch is measured in the same rounds, and whose burst
// runs after the control's.
if (args.includes('--compare')) bin.compare = resolve(args[args.indexOf('--compare') + 1]);
const option = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const options = {
  phases: option('--phases', 'launch,cpu,burst,memory').split(','),
  rounds: Number(option('--rounds', 5)),
  warmupS: Number(option('--warmup', 20)),
  cpuRounds: Number(option('--cpu-rounds', 3)),
  cpuSeconds: Number(option('--cpu-seconds', 30)),
  burstRate: Number(option('--burst-rate', 20000)),
  burstSeconds: Number(option('--burst-seconds', 10)),
  minutes: Number(option('--minutes', 5)),
  memorySource: option('--memory-source', 'sim'),
  burstBells: args.includes('--burst-bells'),
  burstWarmupS: Number(option('--burst-warmup', 0)),
};
const jsonFile = option('--json', null);

const bus = await startSessionBus();
const display = await startDisplay();
const ctx = { bin, bus, display, env: sessionEnv(display.display, bus.address),
  controlHome: mkdtempSync(join(tmpdir(), 'pemola-control-window-')) };
const results = { when: new Date().toISOString(), options, load: {} };
const progress = (text) => process.stderr.write(`${new Date().toISOString().slice(11, 19)} ${text}\n`);
// Runs a phase when it is asked for, noting the machine's load (other work on it slows both sides).
async function phase(name, run) {
  if (!options.phases.includes(name)) return;
  progress(name);
  const before = loadavg()[0];
  results[name] = await run();
  results.load[name] = [before, loadavg()[0]];
}
try {
  progress('preparing the application\'s home');
  ctx.template = await prepareTemplate(bin.app, ctx.env);
  results.geometry = ctx.template.geometry;
  await phase('launch', () => launchPhase(ctx, options.rounds));
  await phase('cpu', () => cpuPhase(ctx, { warmupS: options.warmupS, seconds: options.cpuSeconds, rounds: options.cpuRounds }));
  await phase('burst', () => burstPhase(ctx, { rate: options.burstRate, seconds: options.burstSeconds, bells: options.burstBells, warmupS: options.burstWarmupS }));
  await phase('memory', () => memoryPhase(ctx, {
    minutes: options.minutes,
    feed: results.cpu ? feedOf(results.cpu.app.ticks) : defaultFeed(),
    source: options.memorySource,
    progress,
  }));
} finally {
  if (ctx.template) removeHome(ctx.template.home);
  removeHome(ctx.controlHome);
  display.stop();
  bus.stop();
}

if (jsonFile) writeFileSync(jsonFile, JSON.stringify(results, null, 2));
console.log(report(results));
