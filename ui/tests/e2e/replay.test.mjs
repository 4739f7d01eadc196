// Bar replay on the real page in Chromium, on the preview back end with the clock pinned: the day
// shown bar by bar from its 9:30 candle by the keys, the replay bar and the play timer at each
// speed; the practice trade; leaving replay with the ticks that came meanwhile; the refusal.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite } from './harness.mjs';
import { oneChartPage, settle, shellProbe } from './page-kit.mjs';

// A Wednesday in the regular session; the replayed day is the Tuesday before.
const NOW = '2025-07-16T10:44:30-04:00';
const at = (day, hm) => Date.parse(`2025-07-${day}T${hm}:00-04:00`) / 1000;
const tue = (hm) => at(15, hm);
const wed = (hm) => at(16, hm);
const FIVE_MIN_S = 300;

let suite;
let shellJs;
before(async () => {
  [suite, shellJs] = await Promise.all([startSuite(), shellProbe()]);
});
after(async () => { await suite?.close(); });

const shellPage = (tf = '5') => oneChartPage(suite, shellJs, { time: NOW, storage: { 'qv.charts': [{ sym: 'SPY', tf }] } });

// What the chart and its replay bar show.
const look = (page) => page.evaluate(() => {
  const c = window.shell.charts[0];
  const bar = c.replayEl;
  const q = (s) => bar.querySelector(s);
  return {
    replaying: !!c.replay,
    newest: c.bars.at(-1)?.t,
    count: c.bars.length,
    full: c.replay?.full.length ?? null,
    button: c.toolsEl.querySelector('[data-a="replay"]').classList.contains('on'),
    hidden: bar.hidden,
    time: q('.rt')?.textContent ?? null,
    play: q('[data-r="play"]')?.title ?? null,
    pnl: q('.pnl')?.textContent ?? null,
    legend: [...c.legendEl.children].map((e) => e.textContent),
  };
});
const click = (page, r) => page.click(`.chartbox .replaybar [data-r="${r}"]`);

test('replay of a known day reaches the expected bar at each step and while playing at each speed', async () => {
  const page = await shellPage();
  await page.click('.chartbox [data-a="replay"]');
  await page.clock.runFor(50);
  let s = await look(page);
  assert.equal(s.newest, tue('09:30'), 'starts at the latest earlier day\u2019s 9:30 candle');
  assert.deepEqual([s.button, s.hidden, s.time, s.play, s.pnl], [true, false, '9:30', 'Play (Space)', '+0.00 pts']);
  assert.ok(s.legend.includes('REPLAY Tue 7/15'), s.legend.join('|'));
  const days = await page.$$eval('.replaybar [data-r="day"] option', (os) => os.map((o) => [o.textContent, o.selected]));
  assert.deepEqual(days.slice(0, 3), [['Wed 7/16', false], ['Tue 7/15', true], ['Mon 7/14', false]]);

  // A held Space plays once: its auto-repeats leave play on.
  for (let n = 0; n < 4; n++) await page.keyboard.down(' ');
  await page.keyboard.up(' ');
  assert.equal((await look(page)).play, 'Pause (Space)', 'a held Space');
  await page.keyboard.press(' ');
  assert.deepEqual([(await look(page)).play, (await look(page)).newest], ['Play (Space)', tue('09:30')]);

  // The right arrow, then the step button: one candle each.
  await page.keyboard.press('ArrowRight');
  assert.equal((await look(page)).newest, tue('09:35'));
  await click(page, 'step');
  await page.clock.runFor(50);
  s = await look(page);
  assert.deepEqual([s.newest, s.time], [tue('09:40'), '9:40']);

  // Each speed: one second of play shows that many candles; paused, time moves nothing.
  let expected = tue('09:40');
  for (const speed of [1, 2, 5, 10]) {
    await page.focus('.replaybar [data-r="speed"]');
    await page.selectOption('.replaybar [data-r="speed"]', String(speed));
    assert.equal(await page.evaluate(() => document.activeElement.tagName), 'BODY', 'the list gives up the focus');
    await page.keyboard.press(' ');
    assert.equal((await look(page)).play, 'Pause (Space)');
    await page.clock.runFor(1000);
    expected += speed * FIVE_MIN_S;
    assert.equal((await look(page)).newest, expected, `${speed}\u00d7`);
    await page.keyboard.press(' ');
    await page.clock.runFor(3000);
    assert.equal((await look(page)).newest, expected, `paused after ${speed}\u00d7`);
  }

  // Today from its 9:30 candle: at 10 a second every candle up to the forming 10:40 shows within
  // 1.5 s, then play stops and replay stays on.
  await page.selectOption('.replaybar [data-r="day"]', String(20250716));
  await page.clock.runFor(50);
  s = await look(page);
  assert.deepEqual([s.newest, s.legend.includes('REPLAY Wed 7/16')], [wed('09:30'), true]);
  await page.evaluate(() => {
    window.chartWrites = 0;
    const set = Storage.prototype.setItem;
    Storage.prototype.setItem = function counted(k, v) {
      if (k === 'qv.charts') window.chartWrites++;
      return set.call(this, k, v);
    };
  });
  await page.keyboard.press(' ');
  await page.clock.runFor(1500);
  assert.equal(await page.evaluate(() => window.chartWrites), 0, 'steps store no unchanged configuration');
  s = await look(page);
  assert.deepEqual([s.replaying, s.newest, s.count, s.play], [true, wed('10:40'), s.full, 'Play (Space)']);
  assert.deepEqual(page.pageErrors, []);
});

// Each control of the replay bar: its title, accessible label and text, as the user reads them.
const REPLAY_CONTROLS = [
  { at: '[data-r="day"]', title: 'Day to replay', label: 'Day to replay' },
  { at: '[data-r="start"]', title: 'Back to 9:30', label: 'Back to 9:30' },
  { at: '[data-r="play"]', title: 'Play (Space)', label: 'Play' },
  { at: '[data-r="step"]', title: 'Next candle (\u2192)', label: 'Next candle' },
  { at: '[data-r="speed"]', title: 'Candles per second', label: 'Speed' },
  { at: '[data-r="buy"]', title: "Practice buy at this candle's close", text: 'Buy' },
  { at: '[data-r="sell"]', title: "Practice sell at this candle's close", text: 'Sell' },
  { at: '[data-r="flat"]', title: 'Close the practice trade', text: 'Flat' },
  { at: '.pnl', title: 'Practice P&L in points: closed trades plus the open one' },
  { at: '[data-r="exit"]', title: 'Leave replay, back to live', label: 'Leave replay', text: '\u2715' },
];

test('the replay bar names each of its controls', async () => {
  const page = await shellPage();
  await page.click('.chartbox [data-a="replay"]');
  await page.clock.runFor(50);
  for (const c of REPLAY_CONTROLS) {
    const seen = await page.$eval(`.chartbox .replaybar ${c.at}`, (e) => ({
      title: e.title, label: e.getAttribute('aria-label'), text: e.textContent,
    }));
    assert.equal(seen.title, c.title, c.at);
    if (c.label) assert.equal(seen.label, c.label, c.at);
    if (c.text) assert.equal(seen.text, c.text, c.at);
  }
});

test('play keeps its speed when the timer comes late, as in a window hidden from view', async () => {
  // A hidden window's timers run at most once a second: play must go on at the chosen number of
  // candles per second all the same, however the beats bunch up.
  const page = await shellPage();
  await page.click('.chartbox [data-a="replay"]');
  await page.clock.runFor(50);
  await page.selectOption('.replaybar [data-r="speed"]', '10');
  await page.keyboard.press(' ');
  // The clock jumps on with each due timer run once, as a throttled window runs them.
  await page.clock.fastForward(2000);
  assert.equal((await look(page)).newest, tue('09:30') + 20 * FIVE_MIN_S, 'two seconds at 10 a second');
  await page.clock.runFor(500);
  assert.equal((await look(page)).newest, tue('09:30') + 25 * FIVE_MIN_S, 'on time again after the late beat');
  await page.keyboard.press(' ');
  await page.clock.fastForward(3000);
  assert.equal((await look(page)).newest, tue('09:30') + 25 * FIVE_MIN_S, 'paused, time moves nothing');
  assert.deepEqual(page.pageErrors, []);
});

test('replay starts at the live edge on the automatic scale, from a chart scrolled back with its scale set by hand', async () => {
  const page = await shellPage();
  await page.evaluate(() => {
    const c = window.shell.charts[0];
    c.right = 40;
    c.yManual = { lo: 1, hi: 2 };
    c.schedule();
  });
  await page.clock.runFor(50);
  await page.click('.chartbox [data-a="replay"]');
  await page.clock.runFor(50);
  const r = await page.evaluate(() => {
    const c = window.shell.charts[0];
    return { right: c.right, manual: c.yManual, newest: c.bars.at(-1).t, close: c.bars.at(-1).c, lo: c.G.lo, hi: c.G.hi };
  });
  assert.deepEqual([r.right, r.manual, r.newest], [0, null, tue('09:30')]);
  assert.ok(r.close > r.lo && r.close < r.hi, `the 9:30 close ${r.close} lies in the price range ${r.lo}..${r.hi}`);
  assert.deepEqual(page.pageErrors, []);
});

test('practice trades: a long at the close, its profit as candles come, closed by Flat, cleared by Back to 9:30', async () => {
  const page = await shellPage();
  await page.click('.chartbox [data-a="replay"]');
  const closes = async () => page.evaluate(() => window.shell.charts[0].bars.at(-1).c);
  const entry = await closes();
  await click(page, 'buy');
  await click(page, 'buy');
  await page.clock.runFor(50);
  assert.deepEqual(await page.evaluate(() => window.shell.charts[0].replay.pos), { side: 1, entry });
  // The position's line: at its entry price whatever the candles do, in the colour of its side.
  const line = () => page.evaluate(() => {
    const c = window.shell.charts[0];
    const view = c.overlays.entries.find((e) => e.overlay.name === 'replay position')?.view;
    if (!view || !c.replay.pos) return null;
    const css = (name) => getComputedStyle(document.documentElement).getPropertyValue(name).trim();
    const side = { [css('--up')]: 'up', [css('--down')]: 'down' }[view.colour] ?? view.colour;
    return { text: view.text, atEntry: Math.abs(view.y - c.y(c.replay.pos.entry)) < 1e-9, side };
  });
  assert.deepEqual(await line(), { text: `Long ${entry.toFixed(2)}`, atEntry: true, side: 'up' });
  await click(page, 'step');
  await click(page, 'step');
  await page.clock.runFor(50);
  assert.deepEqual(await line(), { text: `Long ${entry.toFixed(2)}`, atEntry: true, side: 'up' });
  const now = await closes();
  const points = Math.round((now - entry) * 100) / 100;
  const text = `${points < 0 ? '\u2212' : '+'}${Math.abs(points).toFixed(2)} pts`;
  assert.equal((await look(page)).pnl, text);
  await click(page, 'flat');
  assert.equal((await look(page)).pnl, text, 'closed: the profit stays');
  await click(page, 'sell');
  assert.equal(await page.evaluate(() => window.shell.charts[0].replay.pos.side), -1);
  await page.clock.runFor(50);
  assert.deepEqual(await line(), { text: `Short ${now.toFixed(2)}`, atEntry: true, side: 'down' });
  await click(page, 'start');
  await page.clock.runFor(50);
  const s = await look(page);
  assert.deepEqual([s.newest, s.pnl], [tue('09:30'), '+0.00 pts']);
  assert.equal(await page.evaluate(() => window.shell.charts[0].replay.pos), null);
  assert.deepEqual(page.pageErrors, []);
});

test('leaving replay restores the live bars with the ticks that came meanwhile, and the live levels', async () => {
  const page = await shellPage();
  const live = await page.evaluate(() => {
    const c = window.shell.charts[0];
    return { count: c.bars.length, newest: c.bars.at(-1).t, pwh: c.levels.pwh };
  });
  assert.equal(live.newest, wed('10:40'));
  assert.ok(Number.isFinite(live.pwh));
  await page.click('.chartbox [data-a="replay"]');
  // The preview's prices go on for 40 s: they open the 10:45 candle underneath.
  await page.clock.runFor(40000);
  let s = await look(page);
  assert.equal(s.newest, tue('09:30'), 'the view stays on the replayed day');
  assert.equal(await page.evaluate(() => window.shell.charts[0].replay.full.at(-1).t), wed('10:45'));
  assert.equal(await page.evaluate(() => window.shell.charts[0].levels.pwh), null, 'replay levels have no week lines');

  await click(page, 'exit');
  await page.clock.runFor(50);
  s = await look(page);
  assert.deepEqual([s.replaying, s.newest, s.count, s.button, s.hidden], [false, wed('10:45'), live.count + 1, false, true]);
  assert.equal(await page.evaluate(() => window.shell.charts[0].levels.pwh), live.pwh);
  assert.ok(!s.legend.some((t) => t.startsWith('REPLAY')));

  // The replay button toggles; a new load (another timeframe) ends replay too.
  await page.click('.chartbox [data-a="replay"]');
  assert.equal((await look(page)).replaying, true);
  await page.click('.chartbox [data-a="replay"]');
  assert.equal((await look(page)).replaying, false);
  await page.click('.chartbox [data-a="replay"]');
  await page.evaluate(() => window.shell.charts[0].setTf('1'));
  await settle(page);
  s = await look(page);
  assert.deepEqual([s.replaying, s.hidden, s.button], [false, true, false]);
  assert.deepEqual(page.pageErrors, []);
});

test('replay refused on a daily chart: the hint for 2.5 s, the chart stays live; keys in the symbol box stay there', async () => {
  const page = await shellPage('D');
  await page.click('.chartbox [data-a="replay"]');
  const hint = () => page.$eval('.chartbox .hint', (h) => (h.hidden ? null : h.textContent));
  assert.equal(await hint(), 'Replay works on intraday candles (1s to 1h) without Compare');
  assert.equal((await look(page)).replaying, false);
  await page.clock.runFor(2600);
  assert.notEqual(await hint(), 'Replay works on intraday candles (1s to 1h) without Compare');

  await page.evaluate(() => window.shell.charts[0].setTf('5'));
  await settle(page);
  await page.click('.chartbox [data-a="replay"]');
  const before = (await look(page)).newest;
  await page.click('#sym');
  await page.keyboard.press('End');
  await page.keyboard.press(' ');
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.inputValue('#sym'), 'SPY ');
  const s = await look(page);
  assert.deepEqual([s.newest, s.play], [before, 'Play (Space)']);
  assert.deepEqual(page.pageErrors, []);
});

test('a levels refresh that answers during replay waits for its end, and the replayed day keeps its own lines', async () => {
  const page = await shellPage();
  const live = await page.evaluate(() => window.shell.charts[0].levels.pwh);
  assert.ok(Number.isFinite(live));
  await page.click('.chartbox [data-a="replay"]');
  // Forgotten here, the live levels can only come back through a refresh answered during replay.
  const replayed = await page.evaluate(() => {
    const c = window.shell.charts[0];
    c.replay.live = {};
    return JSON.stringify(c.levels);
  });
  // Past the minute of the levels refresh.
  await page.clock.runFor(61000);
  await settle(page);
  assert.equal(await page.evaluate(() => JSON.stringify(window.shell.charts[0].levels)), replayed);
  assert.equal(await page.evaluate(() => window.shell.charts[0].replay.live.pwh), live);

  await click(page, 'exit');
  await page.clock.runFor(50);
  assert.equal(await page.evaluate(() => window.shell.charts[0].levels.pwh), live);
  assert.deepEqual(page.pageErrors, []);
});
