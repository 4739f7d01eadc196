// Charts as a trader meets them: the real page in Chromium redraws every chart when its box changes
// size, with no price arriving (the preview on a Sunday, index and stock charts in regular hours
// only); a chart squeezed narrow and widened again keeps its newest bar at the live edge; bad
// numbers from the back end leave the charts drawn; messages sit on a readable panel; text cached
// before the page's fonts arrived is painted again once they have.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite } from './harness.mjs';
import { bar, pass, rendered, routeShell, seed, settle, shellProbe } from './page-kit.mjs';

// A Sunday, New York, before the futures open: no index or stock trades (their ticks fall outside
// the regular hours), no futures trades.
const SUNDAY = '2025-07-13T17:00:00-04:00';
const WEDNESDAY = '2025-07-16T10:40:00-04:00';
const QUIET = [{ sym: 'SPX', tf: '5' }, { sym: 'SPY', tf: '5' }, { sym: 'NDX', tf: '1' }, { sym: 'QQQ', tf: '15' }];

let suite;
let shellJs;
before(async () => {
  [suite, shellJs] = await Promise.all([startSuite(), shellProbe()]);
});
after(async () => { await suite?.close(); });

// The real page with a handle on its shell (window.shell), started on `storage`.
async function shellPage({
  storage, bridge, time = SUNDAY, viewport = { width: 1400, height: 860 }, beforeStart, waitUntil = 'load',
}) {
  const page = await suite.newPage({ bridge, time });
  page.warnings = [];
  page.on('console', (m) => { if (m.type() === 'warning') page.warnings.push(m.text()); });
  await page.setViewportSize(viewport);
  await routeShell(page, shellJs);
  await seed(page, suite.url('probe.html'), { 'qv.stacked1': true, ...storage });
  if (beforeStart) await beforeStart(page);
  await page.goto(suite.url('index.html'), { waitUntil });
  await settle(page);
  await page.clock.runFor(20);
  await settle(page);
  await page.clock.runFor(20);
  return page;
}

// Each chart's box and canvas sizes and its frame's width, in device pixels where they are.
const sizes = (page) => page.evaluate(() => window.shell.charts.map((c) => ({
  box: [Math.round(c.box.clientWidth * devicePixelRatio), Math.round(c.box.clientHeight * devicePixelRatio)],
  canvas: [c.canvas.width, c.canvas.height],
  pointer: [c.pointerCanvas.width, c.pointerCanvas.height],
  drawnW: c.G?.W ?? null,
  boxW: c.box.clientWidth,
})));

test('a resize redraws every chart, with no price arriving', async () => {
  const page = await shellPage({ storage: { 'qv.layout': '4', 'qv.charts': QUIET, 'qv.show': { eth: false } } });
  const drawn = await sizes(page);
  for (const s of drawn) {
    assert.deepEqual(s.canvas, s.box);
    assert.equal(s.drawnW, s.boxW);
  }
  const frames = () => page.evaluate(() => window.shell.charts.map((c) => c.G));
  const before = await frames();
  // Nothing moves on a Sunday: the next frames leave every chart's frame as it was, and then no
  // chart asks for another.
  // Every face of the page loaded first, so that no late font asks the charts for a frame.
  await page.evaluate(async () => {
    await Promise.all([...document.fonts].map((face) => face.load()));
    await document.fonts.ready;
  });
  await page.clock.runFor(2000);
  assert.deepEqual(await frames(), before, 'no price arrived');
  assert.deepEqual(await page.evaluate(() => window.shell.charts.map((c) => c.raf)), [0, 0, 0, 0]);

  await page.setViewportSize({ width: 1000, height: 700 });
  // The size observers repaint at once, without waiting for an animation frame.
  await page.waitForFunction((was) => window.shell.charts.every((c, k) => c.G && c.G.W !== was[k]), before.map((G) => G.W),
    { polling: 50, timeout: 5000 });
  const resized = await sizes(page);
  for (const [k, s] of resized.entries()) {
    assert.notDeepEqual(s.box, drawn[k].box);
    assert.deepEqual(s.canvas, s.box, `chart ${k}: the canvas follows its box`);
    assert.deepEqual(s.pointer, s.box, `chart ${k}: so does the pointer canvas`);
    assert.equal(s.drawnW, s.boxW, `chart ${k}: and the frame was drawn at the new size`);
  }
  assert.deepEqual(page.pageErrors, []);
});

test('a chart squeezed narrow and widened again keeps its newest bar at the live edge', async () => {
  const page = await shellPage({
    time: WEDNESDAY, viewport: { width: 700, height: 600 },
    storage: { 'qv.layout': '2', 'qv.charts': [{ sym: 'ES', tf: '1' }, { sym: 'NQ', tf: '1' }] },
  });
  const edge = () => page.evaluate(() => {
    const c = window.shell.charts[0];
    return { right: c.right, newestX: c.xOfIdx(c.bars.length - 1), anchor: c.G.anchor, cw: c.G.cw, n: c.bars.length };
  });
  const drag = async (share) => {
    const s = await page.evaluate(() => {
      const b = document.querySelector('.splitter.v').getBoundingClientRect();
      const g = document.getElementById('charts').getBoundingClientRect();
      return { x: b.left + b.width / 2, y: b.top + 40, left: g.left, width: g.width };
    });
    await page.mouse.move(s.x, s.y);
    await page.mouse.down();
    await page.mouse.move(s.left + s.width * share, s.y, { steps: 4 });
    await page.mouse.up();
    await page.clock.runFor(20);
  };
  const start = await edge();
  assert.equal(start.right, 0);
  await drag(0.05);
  const narrow = await edge();
  assert.ok(narrow.cw < 78, `a plot narrower than the free room right of the anchor: ${narrow.cw}`);
  // A minute passes while it is narrow: new bars open.
  await pass(page, 60_000);
  await drag(0.5);
  await pass(page, 60_000);
  const wide = await edge();
  assert.ok(wide.n > start.n, 'new bars came');
  assert.equal(wide.right, 0, 'back at the live edge');
  assert.equal(wide.newestX, wide.anchor);
  assert.deepEqual(page.pageErrors, []);
});

test('bad numbers from the back end leave the chart drawn with a sane scale', async () => {
  const now = Date.parse(WEDNESDAY) / 1000;
  const good = Array.from({ length: 40 }, (_, i) => bar(now - (40 - i) * 60, 5000 + i));
  const broken = [
    ...good.slice(0, 10),
    { t: now - 2000, o: null, h: 5010, l: 4990, c: 5000, v: 1 },
    { t: now - 1990, o: 'NaN', h: 5010, l: 4990, c: 5000, v: 1 },
    { t: now - 1980, o: 5000, h: '5010', l: 4990, c: 5000, v: 1 },
    { t: now - 1970, o: 5000, h: 5010, l: 4990, c: 5000 },
    { t: null, o: 5000, h: 5010, l: 4990, c: 5000, v: 1 },
    null,
    ...good.slice(10),
  ];
  const page = await shellPage({
    time: WEDNESDAY,
    storage: { 'qv.layout': '1', 'qv.charts': [{ sym: 'ES', tf: '1' }] },
    bridge: {
      replies: {
        history: { value: broken },
        get_levels: { value: { pdh: '5100', pdl: null, pc: 4950, onh: 'high', open: 5010, em: 12, on_source: 5 } },
        fills: { value: [{ t: 'today', buy: true, qty: 1, price: 5001, what: 'ES' }, { t: now - 600, buy: false, qty: 1, price: 5020, what: 'ES' }] },
      },
    },
  });
  await page.evaluate((t) => {
    for (const price of [null, 'abc', -5, 0]) window.fakeBridge.emit('tick', { symbol: 'ES', t, price, size: 1, side: 0 });
    window.fakeBridge.emit('tick', { symbol: 'ES', t: null, price: 5030, size: 1, side: 0 });
    window.fakeBridge.emit('tick', { symbol: 'ES', t, price: 5039.5, size: 'x', side: 0 });
  }, Date.parse(WEDNESDAY));
  await page.clock.runFor(20);
  const r = await page.evaluate(() => {
    const c = window.shell.charts[0];
    return { n: c.bars.length, G: c.G, last: c.bars.at(-1), levels: c.levels, fills: c.fills.length };
  });
  assert.equal(r.n, 41, 'the 40 good bars and the bar a good tick opened');
  assert.ok(r.G && r.G.lo > 4900 && r.G.hi < 5100, `scale ${r.G?.lo}..${r.G?.hi}`);
  assert.deepEqual([r.last.c, r.last.v], [5039.5, 0]);
  assert.deepEqual([r.levels.pdh, r.levels.pdl, r.levels.pc, r.levels.onh, r.levels.on_source], [null, null, 4950, null, null]);
  assert.equal(r.fills, 1);
  assert.deepEqual(page.pageErrors, []);
  const notes = page.warnings.filter((w) => w.startsWith('back end sent'));
  assert.equal(notes.length, 4, notes.join('\n'));
  for (const what of ['bars', 'ticks', 'fills', 'key levels']) assert.ok(notes.some((w) => w.includes(what)), what);
});

test('a message over cached candles sits on a panel that keeps it readable', async () => {
  const now = Date.parse(WEDNESDAY) / 1000;
  const cached = Array.from({ length: 200 }, (_, i) => bar(now - (200 - i) * 60, 5000 + (i % 7)));
  const page = await shellPage({
    time: WEDNESDAY,
    storage: { 'qv.layout': '1', 'qv.charts': [{ sym: 'ES', tf: '1' }] },
    bridge: { replies: { cached: { value: cached }, history: { error: 'IBKR history for ES: no market data permissions' } } },
  });
  await rendered(page);
  const r = await page.evaluate(() => {
    const c = window.shell.charts[0];
    const m = c.msgEl;
    const style = getComputedStyle(m);
    const box = c.box.getBoundingClientRect();
    const panel = m.getBoundingClientRect();
    return {
      hidden: m.hidden, text: m.textContent, bars: c.bars.length, background: style.backgroundColor,
      inside: panel.left > box.left && panel.right < box.right && panel.top > box.top && panel.bottom < box.bottom,
      smaller: panel.width < box.width && panel.height < box.height,
    };
  });
  assert.equal(r.hidden, false);
  assert.equal(r.text, 'IBKR history for ES: no market data permissions');
  assert.equal(r.bars, 200, 'the cached candles stay');
  const alpha = Number((r.background.match(/rgba?\(([^)]+)\)/)?.[1].split(',')[3] ?? '1'));
  assert.ok(alpha >= 0.9, `an opaque panel: ${r.background}`);
  assert.ok(r.inside && r.smaller, 'the panel sits inside the chart box');
});

test('once the page\'s fonts have loaded every chart paints its text again, cached layers too', async () => {
  let release;
  const fontsHeld = new Promise((resolve) => { release = resolve; });
  const page = await shellPage({
    time: WEDNESDAY,
    storage: { 'qv.layout': '2v' },
    waitUntil: 'domcontentloaded',
    // The faces' bytes in the script broken, so that they come from their WOFF files, held back.
    beforeStart: async (p) => {
      await routeShell(p, shellJs.replace(/(woff2: ?")d09GMg/g, '$1AAAAAA'));
      await p.route('**/*.woff', async (route) => {
        await fontsHeld;
        await route.continue();
      });
    },
  });
  const picture = () => page.evaluate(() => window.shell.charts.slice(0, 2).map((c) => {
    const { data } = c.ctx.getImageData(0, 0, c.canvas.width, c.canvas.height);
    let sum = 0;
    for (let i = 0; i < data.length; i += 7) sum = (sum * 31 + data[i]) % 1000000007;
    return sum;
  }));
  assert.equal(await page.evaluate(() => document.fonts.status), 'loading');
  const fallback = await picture();
  release();
  await page.waitForFunction(() => document.fonts.status === 'loaded');
  await page.clock.runFor(20);
  const loaded = await picture();
  // The same charts painted from scratch, with every cache dropped.
  await page.evaluate(() => {
    for (const c of window.shell.charts) {
      c.frame.forget();
      c.draw();
    }
  });
  const fresh = await picture();
  assert.notDeepEqual(fallback, fresh, 'the fonts change the picture');
  assert.deepEqual(loaded, fresh);
});
