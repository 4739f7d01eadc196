// Page benchmark of the tick path in the real application under Xvfb: ticks per second from the
// tick channel to the page's `tick` listeners, against a baseline that hands the same payloads
// straight to the event emitter (the forwarder's last step), measured in the same run. Every tick
// is checked off by its number, so a lost one shows.
//   node bench/broker/page_ticks.mjs [--ticks N] [--rounds R] [--json]
// Needs the build's pemola-chart-tick-flood (PEMOLA_BUILD_DIR, default build/) and xvfb-run.

import { mkdirSync, mkdtempSync, renameSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const build = resolve(process.env.PEMOLA_BUILD_DIR || join(here, '..', '..', 'build'));
process.env.PEMOLA_BINARY = join(build, 'bench', 'broker', 'pemola-chart-tick-flood');
const { App } = await import(join(here, '..', '..', 'tests', 'smoke', 'driver.mjs'));

const args = process.argv.slice(2);
const option = (name, fallback) => (args.includes(name) ? Number(args[args.indexOf(name) + 1]) : fallback);
const TICKS = option('--ticks', 200000);
const ROUNDS = option('--rounds', 3);
const asJson = args.includes('--json');

// The simulated source, so that the application makes no broker connection of its own.
const home = mkdtempSync(join(tmpdir(), 'pemola-bench-'));
mkdirSync(join(home, '.config', 'com.pemola.chart'), { recursive: true });
writeFileSync(join(home, '.config', 'com.pemola.chart', 'settings.json'),
  JSON.stringify({ source: 'sim', host: '127.0.0.1', port: 7496, client_id: 21 }));
const requestFile = join(home, 'flood-request');

const app = await new App({ home, env: { PEMOLA_TICK_FLOOD: requestFile } }).start();
const results = { ticks: TICKS, rounds: [] };
try {
  await app.loaded('main');
  await app.eval(`
    window.__bench = null;
    await pemola.listen('tick', (e) => {
      const p = e.payload, b = window.__bench;
      if (p.symbol !== 'BENCH' || !b) return;
      const now = performance.now();
      if (b.count === 0) b.first = now;
      b.last = now;
      b.count++;
      if (p.t >= 0 && p.t < b.seen.length && !b.seen[p.t]) { b.seen[p.t] = 1; b.distinct++; }
    });
    return null;`);

  async function measure(mode) {
    await app.eval(`window.__bench = { count: 0, distinct: 0, first: 0, last: 0, start: performance.now(),
      seen: new Uint8Array(${TICKS}) }; return null;`);
    writeFileSync(requestFile + '.tmp', `${mode} ${TICKS}\n`);
    renameSync(requestFile + '.tmp', requestFile);
    const end = Date.now() + 120000;
    let b;
    do {
      await new Promise((r) => setTimeout(r, 100));
      b = await app.eval('const b = window.__bench; return { count: b.count, distinct: b.distinct, first: b.first, last: b.last, start: b.start };');
    } while (b.count < TICKS && Date.now() < end);
    // A short grace period shows duplicates, if any.
    await new Promise((r) => setTimeout(r, 300));
    b = await app.eval('const b = window.__bench; return { count: b.count, distinct: b.distinct, first: b.first, last: b.last, start: b.start };');
    const seconds = (b.last - b.start) / 1000;
    return { mode, received: b.count, lost: TICKS - b.distinct, per_second: Math.round(TICKS / seconds), seconds };
  }

  // The order alternates between rounds, so that neither side always runs on a fresher page.
  for (let round = 0; round < ROUNDS; round++) {
    let direct, channel;
    if (round % 2 === 0) {
      direct = await measure('direct');
      channel = await measure('channel');
    } else {
      channel = await measure('channel');
      direct = await measure('direct');
    }
    results.rounds.push({ direct, channel, ratio: channel.per_second / direct.per_second });
  }
} finally {
  await app.stop();
  app.cleanup();
}

if (asJson) {
  console.log(JSON.stringify(results, null, 2));
} else {
  console.log(`ticks per round: ${TICKS}; page listeners in the real application (WebKitGTK, Xvfb)`);
  for (const [i, r] of results.rounds.entries()) {
    const line = (m) => `${m.mode.padEnd(8)} ${String(m.per_second).padStart(9)} ticks/s  received ${m.received}  lost ${m.lost}`;
    console.log(`round ${i + 1}: ${line(r.direct)}`);
    console.log(`         ${line(r.channel)}   channel/direct ${r.ratio.toFixed(2)}`);
  }
}
