// The market strip on the real page: the moods the made-up internals give at known times, the TICK
// histogram read from its canvas, the Market card's switch kept across a reload, live mode fed by
// the back end's ticks, and a detached window without strip or card.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite } from './harness.mjs';
import { invokes, routeShell, seed, settle, shellProbe } from './page-kit.mjs';

// A Wednesday in daylight time; whole minutes, since the made-up day keeps now's second.
const OPEN = '2025-07-16T11:20:00-04:00';
const EVENING = '2025-07-16T18:00:00-04:00';
const LIVE = '2025-07-16T10:40:00-04:00';
const SESSION_MINUTES = 390;

let suite;
let shellJs;
before(async () => {
  [suite, shellJs] = await Promise.all([startSuite(), shellProbe()]);
});
after(async () => { await suite?.close(); });

async function stripPage({ time, storage = {}, bridge, path = 'index.html' }) {
  const page = await suite.newPage({ time, bridge });
  await page.setViewportSize({ width: 1400, height: 860 });
  await routeShell(page, shellJs);
  await seed(page, suite.url('probe.html'), storage);
  await page.goto(suite.url(path));
  await settle(page);
  await page.clock.runFor(1000);
  await settle(page);
  return page;
}

const strip = (page) => page.evaluate(() => {
  const one = (sel) => document.querySelector(sel);
  const block = (sel) => ({
    pill: one(`${sel} .mood`).textContent,
    kind: one(`${sel} .mood`).className,
    says: one(`${sel} .says`).textContent,
    tip: one(`${sel} .mood`).title,
  });
  return {
    market: block('.mhd:not(.spx)'),
    spx: block('.mhd.spx'),
    labels: [...document.querySelectorAll('#market .lbl')].map((e) => e.textContent),
    tick: one('#market .tk b').textContent,
    tickClass: one('#market .tk b').className,
  };
});

// The session minutes whose slot of the histogram has paint off the zero and guide lines, read
// from the canvas at its middle column of each slot.
const paintedMinutes = (page) => page.evaluate((minutes) => {
  const canvas = document.querySelector('#market canvas');
  const { width, height } = canvas;
  const px = canvas.getContext('2d').getImageData(0, 0, width, height).data;
  const mid = height / 2;
  const scale = (mid - 2) / 1500;
  const lines = new Set([mid, mid - 1000 * scale, mid + 1000 * scale].map((y) => Math.round(y)));
  const painted = [];
  for (let i = 0; i < minutes; i++) {
    const x = Math.floor((i + 0.4) * width / minutes);
    for (let y = 0; y < height; y++) {
      if (lines.has(y) || px[(y * width + x) * 4 + 3] === 0) continue;
      painted.push(i);
      break;
    }
  }
  return painted;
}, SESSION_MINUTES);

test('in the preview at 11:20 the made-up internals read as a mixed market, with the morning in the histogram', async () => {
  const page = await stripPage({ time: OPEN });
  assert.equal(await page.isVisible('#market'), true);
  assert.equal(await page.getAttribute('#marketTog', 'class'), 'tog on');
  const s = await strip(page);
  assert.deepEqual(s.labels, ['MARKET', 'SPX']);
  assert.deepEqual(s.market, {
    pill: '\u25cf Mixed market',
    kind: 'mood mixed',
    says: 'Most stocks are up, but the big money is selling. Expect chop; breakouts are less reliable.',
    tip: s.market.tip,
  });
  // The made-up day keeps no ADD minutes, so there is no 15-minute ADD change.
  assert.match(s.market.tip,
    /^ADD \+1,2\d\d today · TICK [+\u2212][\d,]+ now, 5-min average [+\u2212][\d,]+ · VOLD \u22123\d\dM · SPX (above|below) VWAP/);
  assert.deepEqual([s.spx.pill, s.spx.kind, s.spx.says], ['\u25cf Flat, small range', 'mood flat',
    'Inside \u2153 of the expected move, around VWAP. Usually: range day; fade the highs and lows, expect a return toward VWAP.']);
  assert.match(s.spx.tip, /^SPX [+\u2212][\d,]+ pts from the open \(\d+\.\d\d\), [+\u2212][\d,]+ in the last 15 min · VWAP \d+\.\d\d/);
  assert.match(s.tick, /^[+\u2212][\d,]+$/);
  assert.equal(s.tickClass, s.tick.startsWith('+') ? 'up' : 'down');

  // 110 minutes since 9:30: (nearly) every one of them has a bar, none after them.
  const painted = await paintedMinutes(page);
  assert.ok(painted.length >= 100, `${painted.length} minutes painted`);
  assert.ok(painted.every((i) => i <= 110), `painted after now: ${painted.filter((i) => i > 110)}`);

  // The made-up internals move every second.
  const tips = new Set();
  for (let i = 0; i < 5; i++) {
    await page.clock.runFor(1000);
    tips.add((await strip(page)).market.tip);
  }
  assert.ok(tips.size > 1);
  // Each redraw leaves the canvas at full opacity, so the next one's zero line is not drawn faint.
  assert.equal(await page.$eval('#market canvas', (c) => c.getContext('2d').globalAlpha), 1);
  assert.deepEqual(page.pageErrors, []);
});

test('in the evening both readings are closed and the histogram holds a whole made-up session', async () => {
  const page = await stripPage({ time: EVENING });
  const s = await strip(page);
  assert.deepEqual([s.market.pill, s.market.kind, s.market.says], ['\u25cf Market closed', 'mood flat', 'The reading starts at 9:30 ET.']);
  assert.deepEqual([s.spx.pill, s.spx.kind], ['\u25cf Starts at 9:30 ET', 'mood flat']);
  const painted = await paintedMinutes(page);
  assert.ok(painted.length >= 350, `${painted.length} minutes painted`);
  assert.ok(painted.some((i) => i >= 380), 'the last half hour has bars');
});

test('switched off, the strip stays off after a reload and starts only when switched on again', async () => {
  const page = await stripPage({ time: OPEN });
  const chartHeight = () => page.evaluate(() => document.getElementById('charts').getBoundingClientRect().height);
  const withStrip = await chartHeight();
  await page.click('#marketTog');
  await page.clock.runFor(100);
  assert.equal(await page.isVisible('#market'), false);
  assert.equal(await page.getAttribute('#marketTog', 'class'), 'tog');
  assert.equal(await page.evaluate(() => localStorage.getItem('qv.market')), 'false');
  assert.ok(await chartHeight() > withStrip + 100, 'the charts take the strip\'s room');

  await page.reload();
  await settle(page);
  await page.clock.runFor(1000);
  assert.equal(await page.isVisible('#market'), false);
  assert.equal(await page.getAttribute('#marketTog', 'class'), 'tog');
  assert.equal(await page.evaluate(() => document.getElementById('market').childElementCount), 0, 'nothing started');

  await page.click('#marketTog');
  await settle(page);
  await page.clock.runFor(1000);
  assert.equal(await page.isVisible('#market'), true);
  assert.equal((await strip(page)).market.pill, '\u25cf Mixed market');
  assert.equal(await page.evaluate(() => localStorage.getItem('qv.market')), 'true');
});

test('live: the strip subscribes the internals and SPX and reads the ticks the back end sends', async () => {
  const page = await stripPage({ time: LIVE, bridge: { replies: { get_settings: { value: { source: 'ibkr' } } } } });
  const calls = await invokes(page);
  // The watchlist's quotes subscribe before the strip starts.
  const quotes = calls.filter(([c, a]) => c === 'subscribe' && !a.chart).map(([, a]) => a.symbol);
  assert.deepEqual(quotes.slice(quotes.indexOf('TICK-NYSE')), ['TICK-NYSE', 'AD-NYSE', 'VOLD-NYSE', 'SPX']);
  assert.deepEqual(calls.filter(([c, a]) => c === 'history' && a.tf === '1' && a.symbol.endsWith('-NYSE')).map(([, a]) => a.symbol),
    ['TICK-NYSE', 'AD-NYSE']);
  assert.equal((await strip(page)).market.pill, '\u25cf Waiting for NYSE data');

  const t = Date.parse(LIVE) + 1000;
  await page.evaluate((ticks) => { for (const p of ticks) window.fakeBridge.emit('tick', p); }, [
    { symbol: 'TICK-NYSE', t, price: -350, size: 0, side: 0 },
    { symbol: 'AD-NYSE', t, price: 800, size: 0, side: 0 },
    { symbol: 'VOLD-NYSE', t, price: 0, size: 0, side: 0 },
  ]);
  await page.clock.runFor(1000);
  const s = await strip(page);
  // ADD up with VOLD at 0 (not missing): the breadth disagrees.
  assert.deepEqual([s.market.pill, s.tick, s.tickClass], ['\u25cf Mixed market', '\u2212350', 'down']);
  assert.match(s.market.tip, /^ADD \+800 today · TICK \u2212350 now · VOLD \+0$/);
  assert.equal(s.spx.pill, '\u25cf Waiting for SPX');

  // Hidden and shown again twice: the strip keeps the one start, asking nothing twice.
  for (let i = 0; i < 4; i++) {
    await page.click('#marketTog');
    await settle(page);
    await page.clock.runFor(1000);
  }
  assert.equal(await page.isVisible('#market'), true);
  const again = await invokes(page);
  assert.deepEqual(again.filter(([c, a]) => c === 'history' && a.symbol === 'TICK-NYSE').length, 1);
  assert.deepEqual(again.filter(([c, a]) => c === 'subscribe' && a.symbol === 'TICK-NYSE').length, 1);
});

test('with the simulated price source, or settings that cannot be read, the strip makes up its day and asks for no internal', async () => {
  for (const settings of [{ value: { source: 'sim' } }, { error: 'bridge gone' }]) {
    const page = await stripPage({ time: OPEN, bridge: { replies: { get_settings: settings } } });
    const calls = await invokes(page);
    assert.deepEqual(calls.filter(([c, a]) => a?.symbol?.endsWith?.('-NYSE')), [], JSON.stringify(settings));
    const s = await strip(page);
    assert.equal(s.market.pill, '\u25cf Mixed market', JSON.stringify(settings));
    assert.match(s.tick, /^[+\u2212][\d,]+$/);
    assert.ok((await paintedMinutes(page)).length >= 100, JSON.stringify(settings));
    await page.close();
  }
});

test('a detached window has neither the strip nor the Market card, and subscribes no internal', async () => {
  const page = await stripPage({ time: OPEN, bridge: { label: 'pop-abc' }, path: 'index.html?pop=abc' });
  assert.equal(await page.$('#market'), null);
  assert.equal(await page.$('[data-card="market"]'), null);
  const internals = (await invokes(page)).filter(([c, a]) => c === 'subscribe' && a.symbol.endsWith('-NYSE'));
  assert.deepEqual(internals, []);
});
