// The chart grid in Chromium: layouts wake and sleep the right charts (seen as their subscribe and
// unsubscribe calls), maximizing, the splitters, and the fitting of the top bar.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite } from './harness.mjs';
import { invokes, routeShell, seed, settle, shellProbe } from './page-kit.mjs';

const NOW = '2025-07-16T10:40:00-04:00';
const FOUR = [{ sym: 'SPX', tf: '5' }, { sym: 'NQ', tf: '1' }, { sym: 'ES', tf: '5' }, { sym: 'SPY', tf: '5' }];

let suite;
let shellJs;
before(async () => {
  [suite, shellJs] = await Promise.all([startSuite(), shellProbe()]);
});
after(async () => { await suite?.close(); });

async function gridPage(storage, viewport = { width: 1400, height: 860 }) {
  const page = await suite.newPage({ bridge: {}, time: NOW });
  await page.setViewportSize(viewport);
  await routeShell(page, shellJs);
  await seed(page, suite.url('probe.html'), { 'qv.stacked1': true, 'qv.charts': FOUR, ...storage });
  await page.goto(suite.url('index.html'));
  await settle(page);
  await page.clock.runFor(20);   // the layout's animation frame
  return page;
}

const shown = (page) => page.evaluate(() => window.shell.charts.map((c) => c.box.style.display !== 'none'));
const awake = (page) => page.evaluate(() => window.shell.charts.map((c) => c.awake));
const activeSlot = (page) => page.evaluate(() => window.shell.activeChart().slot);
const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), key);
// The charts' own: the market strip subscribes with chart false.
const subs = async (page) => (await invokes(page))
  .filter(([c, a]) => (c === 'subscribe' || c === 'unsubscribe') && a.chart).map(([c, a]) => `${c} ${a.symbol} ${a.chart}`);
const splitterBoxes = (page) => page.evaluate(() => {
  const g = document.getElementById('charts').getBoundingClientRect();
  const b = window.shell.charts[0].box.getBoundingClientRect();
  const one = (sel) => {
    const s = document.querySelector(sel);
    if (s.hidden) return null;
    const r = s.getBoundingClientRect();
    return { left: r.left - g.left, top: r.top - g.top, w: r.width, h: r.height };
  };
  return { v: one('.splitter.v'), h: one('.splitter.h'), right: b.right - g.left, bottom: b.bottom - g.top, gw: g.width, gh: g.height };
});

test('from four charts to two with slot 3 active: slot 0 becomes active, slots 2 and 3 sleep', async () => {
  const page = await gridPage({ 'qv.layout': '4', 'qv.active': 3 });
  assert.equal(await activeSlot(page), 3);
  assert.deepEqual(await subs(page), ['subscribe SPX true', 'subscribe NQ true', 'subscribe ES true', 'subscribe SPY true']);
  const before = (await subs(page)).length;
  await page.click('#layout [data-l="2"]');
  await settle(page);
  assert.deepEqual((await subs(page)).slice(before), ['unsubscribe ES true', 'unsubscribe SPY true']);
  assert.deepEqual(await shown(page), [true, true, false, false]);
  assert.deepEqual(await awake(page), [true, true, false, false]);
  assert.equal(await activeSlot(page), 0);
  assert.equal(await stored(page, 'qv.active'), 0);
  assert.deepEqual((await stored(page, 'qv.charts')).map((c) => c.sym), ['SPX', 'NQ', 'ES', 'SPY']);
  assert.deepEqual([await stored(page, 'qv.layout'), await stored(page, 'qv.col'), await stored(page, 'qv.row')], ['2', 0.5, 0.5]);

  // Waking again loads again; a chart that is awake already is left alone.
  const again = (await subs(page)).length;
  await page.click('#layout [data-l="4"]');
  await settle(page);
  assert.deepEqual((await subs(page)).slice(again), ['subscribe ES true', 'subscribe SPY true']);

  // Slot 2, the first past two, is not shown by two either.
  await page.evaluate(() => window.shell.activateChart(window.shell.charts[2]));
  await page.click('#layout [data-l="2"]');
  await settle(page);
  assert.equal(await activeSlot(page), 0);
});

// An index chart showing big trades holds its future's trades besides its own subscription, and a
// plain one for each compare line; asleep it holds none of them, and waking takes them all again.
test('an index chart that sleeps gives up its future\'s trades and its compare lines too; woken it takes them again', async () => {
  const charts = [FOUR[3], { sym: 'SPX', tf: '5', cmp: ['DIA'], show: { big: true } }, FOUR[1], FOUR[2]];
  const page = await gridPage({ 'qv.layout': '2', 'qv.charts': charts });
  const compared = async () => (await invokes(page))
    .filter(([c, a]) => (c === 'subscribe' || c === 'unsubscribe') && a.symbol === 'DIA').map(([c, a]) => `${c} ${a.chart}`);
  assert.deepEqual(await subs(page), ['subscribe SPY true', 'subscribe SPX true', 'subscribe ES true']);
  assert.deepEqual(await compared(), ['subscribe false']);
  let before = (await subs(page)).length;
  await page.click('#layout [data-l="1"]');
  await settle(page);
  assert.deepEqual((await subs(page)).slice(before), ['unsubscribe SPX true', 'unsubscribe ES true']);
  assert.deepEqual(await compared(), ['subscribe false', 'unsubscribe false']);
  before = (await subs(page)).length;
  await page.click('#layout [data-l="2"]');
  await settle(page);
  assert.deepEqual((await subs(page)).slice(before), ['subscribe SPX true', 'subscribe ES true']);
  assert.deepEqual(await compared(), ['subscribe false', 'unsubscribe false', 'subscribe false']);
});

test('maximizing hides the others without putting them to sleep; a layout button restores', async () => {
  const page = await gridPage({ 'qv.layout': '4' });
  const before = (await invokes(page)).length;
  await page.evaluate(() => window.shell.toggleMax(window.shell.charts[2]));
  await page.clock.runFor(20);
  assert.deepEqual(await shown(page), [false, false, true, false]);
  assert.deepEqual(await awake(page), [true, true, true, true]);
  assert.equal(await page.getAttribute('#charts', 'class'), 'charts l4 maxed');
  assert.equal(await page.evaluate(() => document.getElementById('charts').style.gridTemplateColumns), '');
  assert.equal(await page.evaluate(() => window.shell.charts[2].box.querySelector('[data-a="max"]').classList.contains('on')), true);
  assert.deepEqual(await splitterBoxes(page).then((s) => [s.v, s.h]), [null, null]);
  // Slot 2 may stay active while maximized... and the stored kind stays "4".
  assert.equal(await stored(page, 'qv.layout'), '4');

  await page.evaluate(() => window.shell.toggleMax(window.shell.charts[2]));
  await page.clock.runFor(20);
  assert.deepEqual(await shown(page), [true, true, true, true]);
  assert.equal(await page.evaluate(() => window.shell.charts[2].box.querySelector('[data-a="max"]').classList.contains('on')), false);

  await page.evaluate(() => window.shell.toggleMax(window.shell.charts[1]));
  await page.click('#layout [data-l="2v"]');
  await page.clock.runFor(20);
  assert.deepEqual(await shown(page), [true, true, false, false]);
  assert.equal(await page.getAttribute('#charts', 'class'), 'charts l2v');
  assert.deepEqual((await invokes(page)).slice(before).filter(([c]) => c === 'unsubscribe').map(([, a]) => a.symbol), ['ES', 'SPY']);
});

test('the splitters cover the gaps, stop at 20 % and 80 %, and a double-click makes them equal', async () => {
  const page = await gridPage({ 'qv.layout': '4' });
  let s = await splitterBoxes(page);
  assert.deepEqual([s.v.left, s.v.w, s.v.h], [s.right, 8, s.gh]);
  assert.deepEqual([s.h.top, s.h.h, s.h.w], [s.bottom, 8, s.gw]);

  const grid = await page.evaluate(() => {
    const r = document.getElementById('charts').getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  });
  const drag = async (sel, x, y) => {
    const r = await page.evaluate((q) => {
      // A quarter along, away from where the two splitters cross.
      const b = document.querySelector(q).getBoundingClientRect();
      return { x: b.left + b.width / (b.width > 8 ? 4 : 2), y: b.top + b.height / (b.height > 8 ? 4 : 2) };
    }, sel);
    await page.mouse.move(r.x, r.y);
    await page.mouse.down();
    await page.mouse.move(x, y, { steps: 3 });
    assert.equal(await page.evaluate((q) => document.querySelector(q).classList.contains('drag'), sel), true);
    await page.mouse.up();
    assert.equal(await page.evaluate((q) => document.querySelector(q).classList.contains('drag'), sel), false);
    await page.clock.runFor(20);
  };

  await drag('.splitter.v', grid.left - 50, grid.top + 100);
  assert.equal(await stored(page, 'qv.col'), 0.2);
  assert.equal(await page.evaluate(() => document.getElementById('charts').style.gridTemplateColumns),
    'minmax(0px, 0.2fr) minmax(0px, 0.8fr)');
  await drag('.splitter.v', grid.right + 50, grid.top + 100);
  assert.equal(await stored(page, 'qv.col'), 0.8);
  await drag('.splitter.h', grid.left + 100, grid.top + (grid.bottom - grid.top) * 0.3);
  assert.ok(Math.abs((await stored(page, 'qv.row')) - 0.3) < 0.02);
  s = await splitterBoxes(page);
  assert.equal(s.v.left, s.right);
  assert.equal(s.h.top, s.bottom);
  // After the release a pointer that only passes over the splitter moves nothing.
  const row = await stored(page, 'qv.row');
  const over = await page.evaluate(() => {
    const b = document.querySelector('.splitter.h').getBoundingClientRect();
    return { x: b.left + b.width / 4, y: b.top + 1 };
  });
  await page.mouse.move(over.x, over.y);
  await page.mouse.move(over.x + 20, over.y + 6, { steps: 3 });
  assert.equal(await stored(page, 'qv.row'), row);

  await page.dblclick('.splitter.v', { position: { x: 4, y: 20 } });
  await page.clock.runFor(20);
  assert.equal(await stored(page, 'qv.col'), 0.5);
  assert.deepEqual(await awake(page), [true, true, true, true]);
});

test('which splitters each layout shows', async (t) => {
  const cases = [
    { kind: '1', v: false, h: false },
    { kind: '2', v: true, h: false },
    { kind: '2v', v: false, h: true },
    { kind: '4', v: true, h: true },
  ];
  const page = await gridPage({ 'qv.layout': '4' });
  for (const c of cases) {
    await t.test(c.kind, async () => {
      await page.click(`#layout [data-l="${c.kind}"]`);
      await page.clock.runFor(20);
      const s = await splitterBoxes(page);
      assert.deepEqual([!!s.v, !!s.h], [c.v, c.h]);
      assert.equal(await page.getAttribute(`#layout [data-l="${c.kind}"]`, 'class'), 'on');
      assert.equal(await page.$$eval('#layout .on', (els) => els.length), 1);
    });
  }
});

test('narrowing the top bar gives up its items one at a time, in order, and widening brings them back', async () => {
  const page = await gridPage({ 'qv.layout': '1' }, { width: 1700, height: 860 });
  const order = ['basisAvg', 'basisBox', 'clock-d', 'chg', 'clock'];
  await page.evaluate(() => {
    document.getElementById('basisAvg').textContent = '· avg +12.34';
    document.getElementById('chg').textContent = '+12.25 (0.19%)';
    document.getElementById('clock').innerHTML = '<span class="d">Wed 7/16</span>10:40:00<span class="z">EDT</span>';
  });
  const gone = () => page.evaluate(() => [
    ['basisAvg', document.getElementById('basisAvg')], ['basisBox', document.getElementById('basisBox')],
    ['clock-d', document.querySelector('#clock .d')], ['chg', document.getElementById('chg')],
    ['clock', document.getElementById('clock')],
  ].filter(([, e]) => e.classList.contains('gone')).map(([n]) => n));
  const squeeze = (px) => page.evaluate((w) => {
    document.querySelector('.brand').style.paddingLeft = `${w}px`;
    window.shell.fitTopBar();
  }, px);

  await squeeze(0);
  assert.deepEqual(await gone(), []);
  const seen = [];
  for (let px = 0; px <= 1400; px += 10) {
    await squeeze(px);
    const g = await gone();
    assert.deepEqual(g, order.slice(0, g.length), `at ${px}`);
    if (g.length > seen.length) seen.push(g.at(-1));
  }
  assert.deepEqual(seen, order);
  await squeeze(0);
  assert.deepEqual(await gone(), []);
  // The status pill gives up room before it wraps.
  const pill = await page.evaluate(() => {
    document.getElementById('statusText').textContent = 'Waiting for Client ID 21 to come free on TWS… '.repeat(4);
    const r = document.getElementById('status').getBoundingClientRect();
    const t = document.getElementById('statusText');
    return { h: r.height, w: r.width, cut: t.scrollWidth > t.clientWidth };
  });
  assert.deepEqual([pill.h, pill.w <= 340, pill.cut], [30, true, true]);
});

test('a row share too small for a 220-px chart box keeps the box whole: the next row starts after the gap, under the splitter', async (t) => {
  // 1400 x 860 leaves the grid about 680 px: a fifth of it is less than a box's 220 px.
  for (const kind of ['2v', '4']) {
    await t.test(kind, async () => {
      const page = await gridPage({ 'qv.layout': kind, 'qv.row': 0.2 });
      const r = await page.evaluate((k) => {
        const g = document.getElementById('charts').getBoundingClientRect();
        const [top, below] = [window.shell.charts[0], window.shell.charts[k === '4' ? 2 : 1]]
          .map((c) => c.box.getBoundingClientRect());
        const bar = document.querySelector('.splitter.h').getBoundingClientRect();
        return { topH: top.height, gap: below.top - top.bottom, barOverGap: bar.top - top.bottom, belowEnd: g.bottom - below.bottom };
      }, kind);
      assert.deepEqual(r, { topH: 220, gap: 8, barOverGap: 0, belowEnd: 0 });
      assert.equal(await stored(page, 'qv.row'), 0.2);
    });
  }
});

test('a hand-edited layout opens as stored: a kind none of the four shows four charts, a share past 0.8 splits there', async () => {
  const page = await gridPage({ 'qv.layout': '3', 'qv.col': 0.9, 'qv.row': 0.5 });
  assert.deepEqual(await shown(page), [true, true, true, true]);
  assert.deepEqual(await awake(page), [true, true, true, true]);
  assert.equal(await page.$$eval('#layout .on', (els) => els.length), 0);
  const widths = await page.evaluate(() => window.shell.charts.slice(0, 2).map((c) => c.box.getBoundingClientRect().width));
  assert.equal(widths[0], widths[1], 'no column template: the grid\u2019s default flow');
  assert.deepEqual([await stored(page, 'qv.layout'), await stored(page, 'qv.col')], ['3', 0.9]);

  await page.click('#layout [data-l="4"]');
  await page.clock.runFor(20);
  const [left, right] = await page.evaluate(() => window.shell.charts.slice(0, 2).map((c) => c.box.getBoundingClientRect().width));
  assert.ok(left > 7 * right, `${left} against ${right}`);
  assert.deepEqual([await stored(page, 'qv.layout'), await stored(page, 'qv.col')], ['4', 0.9]);
});
