// The real page on the browser-preview back end with four charts: candles on every canvas, live bars
// that follow the made-up ticks, and the feed watchdog with the preview's `down` and `stall` switches.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';
import { sourceMaps, startSuite } from './harness.mjs';
import { pass, routeShell, seed, settle } from './page-kit.mjs';

const here = dirname(fileURLToPath(import.meta.url));

// The page's own start-up, with a handle on its charts and on the live-bar environment, so the test
// can watch the restart requests go out.
const PROBE = `
import './main.js';
import { charts } from './shell/charts.js';
import { liveEnv } from './chart/live-bars.js';
window.kit = { charts, liveEnv };
`;

// A Wednesday, 10:40 New York: the regular session.
const NOW = '2025-07-16T10:40:00-04:00';
const CHARTS = [{ sym: 'ES', tf: '1' }, { sym: 'NQ', tf: '5' }, { sym: 'SPY', tf: '5' }, { sym: 'SPX', tf: '15' }];

let suite;
let probeJs;
before(async () => {
  suite = await startSuite();
  const out = await build({
    stdin: { contents: PROBE, resolveDir: join(here, '..', '..', 'src'), sourcefile: 'live-probe.js' },
    bundle: true, format: 'iife', target: ['es2022'], sourcemap: sourceMaps, write: false, logLevel: 'warning',
  });
  probeJs = out.outputFiles[0].text;
});
after(async () => { await suite?.close(); });

async function livePage(query = '') {
  const page = await suite.newPage({ time: NOW });
  await page.setViewportSize({ width: 1400, height: 860 });
  await routeShell(page, probeJs);
  await seed(page, suite.url('probe.html'), { 'qv.stacked1': true, 'qv.layout': '4', 'qv.charts': CHARTS });
  await page.goto(suite.url(`index.html${query}`));
  await page.evaluate(() => {
    window.restarts = [];
    const send = window.kit.liveEnv.restartFeed;
    window.kit.liveEnv.restartFeed = (symbol, why) => { window.restarts.push([symbol, why]); return send(symbol, why); };
  });
  await settle(page);
  await page.clock.runFor(100);
  await settle(page);
  return page;
}

const states = (page) => page.evaluate(() => window.kit.charts.map((c) => `${c.sym} ${c.feedState}`));

test('every chart draws its candles: the body of a candle in view has its colour', async () => {
  const page = await livePage();
  await page.clock.runFor(1000);
  const r = await page.evaluate(() => window.kit.charts.map((c) => {
    const G = c.G;
    if (!G) return { sym: c.sym, bars: c.bars.length, G: null };
    // The tallest body among the closed bars in view, sampled at a quarter, half and three quarters.
    let best = -1;
    for (let i = G.iFrom; i <= Math.min(G.iTo, c.bars.length - 2); i++) {
      if (best < 0 || Math.abs(c.bars[i].c - c.bars[i].o) > Math.abs(c.bars[best].c - c.bars[best].o)) best = i;
    }
    const b = c.bars[best];
    const x = Math.round(c.xOfIdx(best));
    const samples = [0.25, 0.5, 0.75].map((q) => {
      const y = Math.round(c.y(b.o + (b.c - b.o) * q));
      return [...c.ctx.getImageData(x, y, 1, 1).data];
    });
    return { sym: c.sym, bars: c.bars.length, G: true, up: b.c >= b.o, height: Math.abs(c.y(b.c) - c.y(b.o)), samples };
  }));
  const green = [0x4a, 0xde, 0x80, 255];
  const red = [0xf0, 0x32, 0x2e, 255];
  for (const c of r) {
    assert.ok(c.G, `${c.sym}: drawn with ${c.bars} bars`);
    assert.ok(c.height > 4, `${c.sym}: a body ${c.height} px tall`);
    const want = c.up ? green : red;
    const hits = c.samples.filter((s) => s.every((v, i) => v === want[i])).length;
    assert.ok(hits >= 2, `${c.sym}: ${JSON.stringify(c.samples)}`);
  }
  assert.deepEqual(page.pageErrors, []);
});

test('the newest bar follows the ticks and the next minute opens a bar', async () => {
  const page = await livePage();
  const look = () => page.evaluate(() => {
    const c = window.kit.charts[0];
    const i = c.bars.length - 1;
    const x = Math.round(c.xOfIdx(i));
    return { n: c.bars.length, last: { ...c.bars[i] }, column: [...c.ctx.getImageData(x, 0, 1, c.canvas.height).data].join(',') };
  });
  // The first ticks open the 10:40 bar.
  await page.clock.runFor(1000);
  const before = await look();
  assert.equal(before.last.t, Date.parse(NOW) / 1000);
  const seen = new Set([before.column]);
  const closes = new Set([before.last.c]);
  for (let k = 0; k < 8; k++) {
    await page.clock.runFor(2000);
    const now = await look();
    seen.add(now.column);
    closes.add(now.last.c);
    assert.equal(now.n, before.n, 'still the 10:40 bar');
    assert.equal(now.last.t, before.last.t);
  }
  assert.ok(closes.size > 1, 'the close moved');
  assert.ok(seen.size > 1, 'and so did its candle on the canvas');
  const last = (await look()).last;
  assert.ok(last.v > before.last.v, 'volume grew');
  assert.ok(last.h >= before.last.h && last.l <= before.last.l);

  await pass(page, 44000);
  const later = await look();
  assert.equal(later.n, before.n + 1);
  assert.equal(later.last.t, before.last.t + 60);
  assert.deepEqual(await states(page), ['ES live', 'NQ live', 'SPY live', 'SPX live']);
});

test('down: the chart of the symbol shows the down state and asks for no restart', async () => {
  const page = await livePage('?down=ES');
  assert.deepEqual(await states(page), ['ES live', 'NQ live', 'SPY live', 'SPX live']);
  await page.clock.runFor(1500);
  const s = await page.evaluate(() => {
    const c = window.kit.charts[0];
    return { state: c.feedState, why: c.feedDown.get('ES') };
  });
  assert.deepEqual(s, { state: 'down', why: 'Lost TWS' });
  // No ticks come; the down record keeps winning over the quiet rule.
  await pass(page, 60000);
  assert.deepEqual(await states(page), ['ES down', 'NQ live', 'SPY live', 'SPX live']);
  assert.deepEqual(await page.evaluate(() => window.restarts), []);
});

// A dot whose look changes every frame keeps the web view repainting 60 times a second for as long
// as it blinks, which is all weekend when TWS is away: a quarter of a processor core in WebKitGTK.
// It takes the 1 s ease-in-out fade to 0.35 and back at every eighth of the cycle and holds it.
test('down: the blinking dot shows the fade at each eighth of its cycle, eight looks and nothing between', async () => {
  const page = await livePage('?down=ES');
  await page.clock.runFor(1500);
  const looks = await page.evaluate(() => {
    const dot = document.querySelector('.chartbox .legend .fdot.down');
    const [blink] = dot.getAnimations();
    blink.pause();
    // The smooth fade, for comparison: the browser's own ease-in-out between the same looks.
    const fade = document.body.appendChild(document.createElement('i')).animate(
      [{ opacity: 1, easing: 'ease-in-out' }, { opacity: 0.35, easing: 'ease-in-out' }, { opacity: 1 }],
      { duration: 1000 });
    fade.pause();
    const at = (animation, element, ms) => {
      animation.currentTime = ms;
      return Number(getComputedStyle(element).opacity);
    };
    let changes = 0;
    for (let ms = 5, last = at(blink, dot, 0); ms < 1000; ms += 5) {
      const now = at(blink, dot, ms);
      if (now !== last) changes++;
      last = now;
    }
    const eighths = [0, 1, 2, 3, 4, 5, 6, 7].map((k) => {
      const ms = k * 125;
      return { dot: at(blink, dot, ms + 60), smooth: at(fade, fade.effect.target, ms), end: at(blink, dot, ms + 124) };
    });
    return { changes, eighths };
  });
  assert.equal(looks.changes, 7);
  assert.equal(looks.eighths[4].dot, 0.35);
  for (const { dot, smooth, end } of looks.eighths) {
    assert.ok(Math.abs(dot - smooth) < 0.005, `${dot} against the fade's ${smooth}`);
    assert.equal(end, dot);
  }
});

test('stall: after 30 s without a price in the session the chart turns quiet and restarts the feed once', async () => {
  const page = await livePage('?stall=ES');
  // The made-up ticks stop 3 s after the page started.
  await pass(page, 30000);
  assert.deepEqual(await states(page), ['ES live', 'NQ live', 'SPY live', 'SPX live']);
  await page.clock.runFor(5000);
  assert.deepEqual(await states(page), ['ES quiet', 'NQ live', 'SPY live', 'SPX live']);
  const restarts = await page.evaluate(() => window.restarts);
  assert.equal(restarts.length, 1);
  assert.equal(restarts[0][0], 'ES');
  assert.match(restarts[0][1], /^no price for 3[0-2]s with the market open$/);
  // The next restart waits 120 s.
  await pass(page, 100000);
  assert.equal((await page.evaluate(() => window.restarts)).length, 1);
  await pass(page, 25000);
  assert.equal((await page.evaluate(() => window.restarts)).length, 2);
  assert.deepEqual(page.pageErrors, []);
});
