// The four measurements of the application benchmark, each of the application and of the control
// in the same run: launch to the first painted chart, processor time with four live charts, a
// trade burst from the fake TWS timed from the wire to the screen, and memory over minutes.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { sleep } from '../../tests/smoke/driver.mjs';
import { startDisplay } from './display.mjs';
import { contextSwitches, cpuBetween, cpuByPid, memory, processTree, watchThreads } from './procs.mjs';
import {
  SYMBOLS, appListen, appLoaded, chartsReady, control, controlListen, copyHome, countBells, driven, installProbe, plain,
  removeHome, sessionEnv,
} from './runs.mjs';
import { burstFigures } from './figures.mjs';

// Candle-coloured pixels (on every second row) that make one painted chart on the screen.
const PAINTED_PIXELS = 300;
const SIM_PERIOD_MS = 250;

// Milliseconds from starting `begin` until the screen shows a chart; the run is stopped after.
async function timeToPaint(screen, begin) {
  for (let i = 0; i < 2000 && screen.candlePixels() >= PAINTED_PIXELS; i++) await sleep(5);
  const began = performance.now();
  const run = await begin();
  try {
    for (;;) {
      const at = performance.now();
      if (screen.candlePixels() >= PAINTED_PIXELS) return at - began;
      if (at - began > 60000) return NaN;
      await sleep(2);
    }
  } finally {
    await run.stop();
  }
}

export function startFakeTws(binary) {
  const proc = spawn(binary, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: proc.stdout })[Symbol.asyncIterator]();
  return {
    proc,
    nextLine: async () => (await lines.next()).value,
    stop: () => { proc.stdin.end(); proc.kill('SIGKILL'); },
  };
}

// Made-up prices (the history is computed at each start), broker prices from the fake TWS with the
// bar cache of an earlier run, and the control, which asks its own program for bars. With
// `bin.compare`, another build of the application takes its turns in the same rounds (a change
// against the build before it).
export async function launchPhase(ctx, rounds) {
  const { bin, template, env } = ctx;
  const fake = startFakeTws(bin.fake);
  const brokerHome = copyHome(template.home, { settings: { source: 'ibkr', port: Number(await fake.nextLine()) } });
  try {
    await fillBarCache(bin.app, brokerHome, env);
    const appRun = (from, binary = bin.app) => async () => {
      const home = copyHome(from);
      try {
        return await timeToPaint(ctx.display.screen, () => plain(binary, home, env));
      } finally {
        removeHome(home);
      }
    };
    const runs = {
      sim: appRun(template.home),
      broker: appRun(brokerHome),
      control: () => timeToPaint(ctx.display.screen, () => control(bin.control, template.geometry, env, ctx.controlHome)),
    };
    if (bin.compare) {
      runs.simCompare = appRun(template.home, bin.compare);
      runs.brokerCompare = appRun(brokerHome, bin.compare);
    }
    const order = Object.keys(runs);
    const times = Object.fromEntries(order.map((kind) => [kind, []]));
    // Round 0 warms the file cache and is left out.
    for (let round = 0; round <= rounds; round++) {
      for (let k = 0; k < order.length; k++) {
        const kind = order[(k + round) % order.length];
        const ms = await runs[kind]();
        if (round > 0) times[kind].push(ms);
      }
    }
    return times;
  } finally {
    fake.stop();
    removeHome(brokerHome);
  }
}

export async function fillBarCache(binary, home, env) {
  const app = await driven(binary, home, env);
  try {
    await appLoaded(app);
    await app.until(chartsReady, (ready) => ready === true, { timeoutMs: 60000 });
    await app.close('main');
    await app.waitExit();
  } finally {
    await app.stop();
  }
}

async function measureCpu(target, rootPid, xPid, warmupS, seconds) {
  await sleep(warmupS * 1000);
  await target.eval(`window.__probe.count(${SIM_PERIOD_MS}); return null;`);
  const before = cpuByPid(rootPid), xBefore = cpuByPid(xPid);
  const began = performance.now();
  await sleep(seconds * 1000);
  const after = cpuByPid(rootPid), xAfter = cpuByPid(xPid);
  const elapsedS = (performance.now() - began) / 1000;
  const used = cpuBetween(before, after);
  return {
    percent: (used.seconds / elapsedS) * 100,
    byName: Object.fromEntries(Object.entries(used.byName).map(([n, s]) => [n, (s / elapsedS) * 100])),
    xPercent: (cpuBetween(xBefore, xAfter).seconds / elapsedS) * 100,
    ticks: await target.eval('return window.__probe.counted();'),
  };
}

// The control's feed: the application's symbols at the same moments of the period.
export function feedOf(ticks) {
  return Object.entries(ticks.symbols).map(([symbol, s]) => ({ symbol, offset_ms: s.offsetMs }));
}

async function appCpu(ctx, timing) {
  const { bin, template, env } = ctx;
  const home = copyHome(template.home);
  const app = await driven(bin.app, home, env);
  try {
    await appLoaded(app);
    await app.until(chartsReady, (ready) => ready === true, { timeoutMs: 60000 });
    await installProbe(app, appListen);
    return await measureCpu(app, app.proc.pid, ctx.display.pid, timing.warmupS, timing.seconds);
  } finally {
    await app.stop();
    removeHome(home);
  }
}

async function controlCpu(ctx, timing, feed) {
  const ctl = await control(ctx.bin.control, ctx.template.geometry, ctx.env, ctx.controlHome);
  try {
    await ctl.note((n) => n.note === 'loaded', 90000);
    await ctl.request('feed', { period_ms: SIM_PERIOD_MS, symbols: feed });
    await installProbe(ctl, controlListen);
    return await measureCpu(ctl, ctl.proc.pid, ctx.display.pid, timing.warmupS, timing.seconds);
  } finally {
    await ctl.stop();
  }
}

function meanOf(runs) {
  const mean = (pick) => runs.reduce((sum, r) => sum + pick(r), 0) / runs.length;
  const names = new Set(runs.flatMap((r) => Object.keys(r.byName)));
  return {
    percent: mean((r) => r.percent),
    xPercent: mean((r) => r.xPercent),
    byName: Object.fromEntries([...names].map((n) => [n, mean((r) => r.byName[n] ?? 0)])),
    ticks: runs[runs.length - 1].ticks,
  };
}

// Rounds of the application and the control in turns, so that both meet the same load of the
// machine; the control takes its feed from the application's latest run.
export async function cpuPhase(ctx, { warmupS, seconds, rounds }) {
  const timing = { warmupS, seconds };
  const app = [], ctl = [];
  for (let round = 0; round < rounds; round++) {
    if (round % 2 === 0) {
      app.push(await appCpu(ctx, timing));
      ctl.push(await controlCpu(ctx, timing, feedOf(app[app.length - 1].ticks)));
    } else {
      ctl.push(await controlCpu(ctx, timing, feedOf(app[app.length - 1].ticks)));
      app.push(await appCpu(ctx, timing));
    }
  }
  return { app: meanOf(app), control: meanOf(ctl), rounds: app.map((a, i) => ({ app: a.percent, control: ctl[i].percent })) };
}

// Polls the page until every symbol has as many ticks as were sent, or gives up after a while.
async function waitForAll(target, counts, timeoutMs) {
  const end = performance.now() + timeoutMs;
  while (performance.now() < end) {
    const seen = await target.eval('return window.__probe.seen();');
    if (Object.entries(counts).every(([s, n]) => (seen[s] ?? 0) >= n)) break;
    await sleep(100);
  }
  await sleep(300);
  return target.eval('return window.__probe.tracked();');
}

// The level bells the Key levels card shows switched on, switched off the way a user does it: at
// some hours the fake TWS's prices, which zigzag a point every few milliseconds, sit by a level
// whose bell is on by default and ring it hundreds of times a second (a note and a chime each),
// which halves the frame rate; at other hours nothing rings. Answers how many were switched off.
const quietBells = `const on = [...document.querySelectorAll('.side .bell[data-bell].on')];
  for (const b of on) b.click();
  if (document.querySelector('.side .bell[data-bell].on')) throw new Error('a level bell stayed on');
  return on.length;`;

// The quiet after a warm-up burst, before the measured one.
const AFTER_WARMUP_MS = 5000;

async function appBurst(ctx, binary, { rate, seconds, bells, warmupS }) {
  const { bin, template, env } = ctx;
  const fake = startFakeTws(bin.fake);
  const home = copyHome(template.home, { settings: { source: 'ibkr', port: Number(await fake.nextLine()) } });
  const app = await driven(binary, home, env);
  try {
    await appLoaded(app);
    await app.until(chartsReady, (ready) => ready === true, { timeoutMs: 60000 });
    await sleep(2000);
    await installProbe(app, appListen);
    const bellsOff = bells ? 0 : await app.eval(quietBells);
    if (warmupS > 0) {
      fake.proc.stdin.write(`burst ${rate} ${warmupS} ${SYMBOLS.join(',')}\n`);
      await fake.nextLine();
      await sleep(AFTER_WARMUP_MS);
    }
    await countBells(app);
    await app.eval('window.__probe.track(); return null;');
    const pid = app.proc.pid;
    const web = processTree(pid).find((p) => p.name.startsWith('WebKitWebProces'));
    const threads = web ? watchThreads(web.pid) : null;
    const before = { cpu: cpuByPid(pid), switches: contextSwitches(pid) };
    fake.proc.stdin.write(`burst ${rate} ${seconds} ${SYMBOLS.join(',')}\n`);
    const { sent } = JSON.parse(await fake.nextLine());
    const counts = Object.fromEntries(Object.entries(sent).map(([s, list]) => [s, list.length]));
    const tracked = await waitForAll(app, counts, 60000);
    // From the burst's start until every tick reached the page, plus the waits' last 300 ms.
    const used = { cpu: cpuBetween(before.cpu, cpuByPid(pid)), switches: contextSwitches(pid) - before.switches };
    const webThreadsS = threads?.stop() ?? {};
    const heard = await app.eval('return window.__bellsHeard();');
    return { ...burstFigures(tracked, sent), cpuS: used.cpu.byName, switches: used.switches, webThreadsS, bellsOff, heard };
  } finally {
    await app.stop();
    fake.stop();
    removeHome(home);
  }
}

// The application, the control and, with `bin.compare`, the other build, one after the other.
// With `bells` false the application's level bells are switched off for the burst (quietBells).
// With `warmupS` above 0 each side first takes an unmeasured burst of that many seconds.
export async function burstPhase(ctx, { rate, seconds, bells, warmupS = 0 }) {
  const { bin, template, env } = ctx;
  const result = {};
  result.app = await appBurst(ctx, bin.app, { rate, seconds, bells, warmupS });
  const ctl = await control(bin.control, template.geometry, env, ctx.controlHome);
  try {
    await ctl.note((n) => n.note === 'loaded', 90000);
    await sleep(2000);
    await installProbe(ctl, controlListen);
    if (warmupS > 0) {
      await ctl.request('burst', { rate, seconds: warmupS, symbols: SYMBOLS });
      await ctl.note((n) => n.note === 'burst-done');
      // The measured burst's end is the next such note.
      ctl.notes = ctl.notes.filter((n) => n.note !== 'burst-done');
      await sleep(AFTER_WARMUP_MS);
    }
    await ctl.eval('window.__probe.track(); return null;');
    await ctl.request('burst', { rate, seconds, symbols: SYMBOLS });
    await ctl.note((n) => n.note === 'burst-done');
    const per = Math.floor((rate * seconds) / SYMBOLS.length);
    const counts = Object.fromEntries(SYMBOLS.map((s, i) => [s, per + (i < (rate * seconds) % SYMBOLS.length ? 1 : 0)]));
    result.control = burstFigures(await waitForAll(ctl, counts, 60000));
  } finally {
    await ctl.stop();
  }
  if (bin.compare) result.compare = await appBurst(ctx, bin.compare, { rate, seconds, bells, warmupS });
  return result;
}

// The application without its test driver and the control side by side, each on a display of its
// own, sampled every 30 s. `source` 'tws' runs the application on the fake TWS that trades (a
// trade every 20 ms on each chart, history for every request) instead of made-up prices: the
// back end's part of the memory then moves with broker replies as in a trader's day.
export async function memoryPhase(ctx, { minutes, feed, source, progress }) {
  const { bin, template } = ctx;
  const second = await startDisplay();
  const tws = source === 'tws' ? startFakeTws(bin.trades) : null;
  const home = copyHome(template.home, tws ? { settings: { source: 'ibkr', port: Number(await tws.nextLine()) } } : {});
  const app = plain(bin.app, home, ctx.env);
  const ctl = await control(bin.control, template.geometry, sessionEnv(second.display, ctx.bus.address), ctx.controlHome);
  const samples = [];
  try {
    await ctl.note((n) => n.note === 'loaded', 90000);
    await ctl.request('feed', { period_ms: SIM_PERIOD_MS, symbols: feed });
    const began = performance.now();
    for (let minute = 0.5; minute <= minutes; minute += 0.5) {
      await sleep(began + minute * 60000 - performance.now());
      samples.push({ minute, app: memory(app.pid), control: memory(ctl.proc.pid) });
      progress?.(JSON.stringify(samples[samples.length - 1]));
    }
  } finally {
    await app.stop();
    await ctl.stop();
    tws?.stop();
    second.stop();
    removeHome(home);
  }
  return samples;
}

export const defaultFeed = () =>
  SYMBOLS.map((symbol, i) => ({ symbol, offset_ms: Math.round((i * SIM_PERIOD_MS) / SYMBOLS.length) }));
