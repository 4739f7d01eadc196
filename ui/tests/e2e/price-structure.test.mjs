// Gaps, sweeps, zones and break-and-retest lines on the real page in Chromium: each mark is on the
// canvas where its overlay's view puts it (the preview's bars), and a break tested on the newest
// closed bar reaches the shell's `tested` callback once.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { buildStructure } from '../../src/analysis/structure-engine.js';
import { bar, timed, zigzag } from '../unit/support/price-paths.js';
import { startSuite } from './harness.mjs';
import { oneChartPage, shellProbe } from './page-kit.mjs';

// A Wednesday, 10:40 New York: the regular session.
const WEDNESDAY = '2025-07-16T10:40:00-04:00';

let suite;
let shellJs;
before(async () => {
  [suite, shellJs] = await Promise.all([startSuite(), shellProbe()]);
});
after(async () => { await suite?.close(); });

const shellPage = ({ storage, bridge, time = WEDNESDAY }) => oneChartPage(suite, shellJs, { storage, bridge, time });

// Sets show flags of the first chart and lets it paint.
async function showFlags(page, flags) {
  await page.evaluate((f) => {
    const c = window.shell.charts[0];
    Object.assign(c.show, f);
    c.schedule();
  }, flags);
  await page.clock.runFor(50);
}

// In the page: a point inside one drawn item of each overlay, from its view, and the canvas pixel
// there. The points lie right of the newest candle where the item runs to the right edge.
function samplePoints() {
  const c = window.shell.charts[0];
  const views = Object.fromEntries(c.overlays.entries.filter((e) => e.view).map((e) => [e.overlay.name, e.view]));
  const right = 8 + c.G.cw - c.G.prof;
  const points = {};
  // The middle of the part of a box inside the plot, or null when too little of it shows.
  const inside = (b) => {
    const top = Math.max(b.top, 30);
    const bottom = Math.min(b.top + b.height, 30 + c.G.ch);
    return bottom - top > 2 ? [right - 3, (top + bottom) / 2] : null;
  };
  const zone = views['supply and demand']?.bands.map(inside).find(Boolean);
  if (zone) points.zone = zone;
  const gap = views['fair value gaps']?.boxes.filter((b) => b.open).map(inside).find(Boolean);
  if (gap) points.gap = gap;
  const mark = views.sweeps?.marks[0];
  if (mark) points.sweep = [mark.x, mark.y];
  const line = views['break and retest']?.lines.at(-1);
  if (line) {
    // Near the right edge, on a dash of a dashed line.
    const period = line.look.dash.reduce((a, b) => a + b, 0);
    const x = period ? line.x0 + period * Math.floor((right - 4 - line.x0) / period) + 1 : right - 3;
    points.line = [x, line.y];
  }
  const r = devicePixelRatio;
  const at = ([x, y]) => [...c.ctx.getImageData(Math.round(x * r), Math.floor(y * r), 1, 1).data];
  return Object.fromEntries(Object.entries(points).map(([k, p]) => [k, { p, px: at(p) }]));
}

test('gaps, zones, sweeps and break-and-retest lines are painted where their views say', async () => {
  const page = await shellPage({ storage: { 'qv.charts': [{ sym: 'ES', tf: '5' }] } });
  await showFlags(page, { fvg: true, bnr: true, sd: true, sweep: true });
  const on = await page.evaluate(samplePoints);
  for (const what of ['zone', 'gap', 'sweep', 'line']) assert.ok(on[what], `the preview's bars give a ${what}: ${JSON.stringify(on)}`);

  // Each flag off takes its own mark off the canvas, at the same point.
  const flags = { zone: 'sd', gap: 'fvg', sweep: 'sweep', line: 'bnr' };
  for (const [what, flag] of Object.entries(flags)) {
    await showFlags(page, { [flag]: false });
    const px = await page.evaluate(([x, y]) => {
      const c = window.shell.charts[0];
      const r = devicePixelRatio;
      return [...c.ctx.getImageData(Math.round(x * r), Math.floor(y * r), 1, 1).data];
    }, on[what].p);
    assert.notDeepEqual(px, on[what].px, `${what}: the pixel at ${on[what].p} changes with ${flag}`);
    await showFlags(page, { [flag]: true });
  }
  assert.deepEqual(page.pageErrors, []);
});

// One-minute bars from 10:00: an uptrend whose HH line (bar 14) breaks clear at 21, is retested at
// 22 and tested at 23, the newest bar, which closes at 10:24.
function testedAt23(t0) {
  const bars = zigzag([100, 105, 101, 106, 103, 106]);
  const cont = buildStructure(bars, bars.length).tests[0];
  const near = (h, l, cl) => bar(cont.p + h * cont.zone, cont.p + l * cont.zone, cont.p + cl * cont.zone);
  bars.push(near(2, 1.2, 1.5), near(2, 0.8, 0.9), near(2, 1.2, 1.5));
  return timed(bars, t0, 60);
}

test('a break tested on the newest closed bar reaches the shell\'s callback once', async () => {
  const t0 = Date.parse('2025-07-16T10:00:00-04:00') / 1000;
  const page = await shellPage({
    time: (t0 + 24 * 60) * 1000 + 500,
    storage: { 'qv.charts': [{ sym: 'ES', tf: '1' }] },
    bridge: { replies: { history: { value: testedAt23(t0) } } },
  });
  await page.evaluate(() => {
    window.told = [];
    window.shell.charts[0].cb.tested = (chart, line) => window.told.push([window.shell.charts.indexOf(chart), line.kind, line.i, line.state]);
  });
  await showFlags(page, { bnr: true });
  // Frames go on: the countdown every second, a resize, the flag off and on again.
  await page.clock.runFor(3000);
  await page.setViewportSize({ width: 1200, height: 800 });
  await page.clock.runFor(200);
  await showFlags(page, { bnr: false });
  await showFlags(page, { bnr: true });
  assert.deepEqual(await page.evaluate(() => window.told), [[0, 'cont', 14, 'tested']]);
  assert.deepEqual(page.pageErrors, []);
});
