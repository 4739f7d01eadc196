// Comparison lines on the real page in Chromium, on the preview back end with the clock pinned:
// symbols typed into the compare input become percentage lines on the canvas at the percentages
// of their closes from the first bar in view, with the legend's read-out; replay is refused while
// comparing; removing the symbols brings the candles back.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite } from './harness.mjs';
import { invokes, oneChartPage, settle, shellProbe } from './page-kit.mjs';

const NOW = '2025-07-16T10:44:30-04:00';

let suite;
let shellJs;
before(async () => {
  [suite, shellJs] = await Promise.all([startSuite(), shellProbe()]);
});
after(async () => { await suite?.close(); });

const shellPage = ({ bridge } = {}) =>
  oneChartPage(suite, shellJs, { time: NOW, bridge, storage: { 'qv.charts': [{ sym: 'SPY', tf: '5' }], 'qv.watch': [] } });

async function addSymbol(page, text) {
  if (await page.$eval('.chartbox .cmpin', (i) => i.hidden)) await page.click('.chartbox [data-a="cmp"]');
  await page.fill('.chartbox .cmpin', text);
  await page.press('.chartbox .cmpin', 'Enter');
  await settle(page);
  await page.clock.runFor(50);
}

const legend = (page) => page.$$eval('.chartbox .legend > span', (els) => els.map((e) => e.textContent));

// In the page: for each series, its percentage at each bar in view worked out from the closes, and
// the canvas pixel nearest the series colour around where that percentage lies, at bars where no
// other line passes within 4 px.
function sampleLines() {
  const c = window.shell.charts[0];
  const colours = [[0xe6, 0xe9, 0xee], [0x93, 0xb8, 0xff], [0xfd, 0xba, 0x74]];
  const closes = [c.bars.map((b) => b.c), ...c.cmp.map((s) => {
    const byT = new Map(c.cmpBars.get(s).map((b) => [b.t, b.c]));
    return c.bars.map((b) => byT.get(b.t) ?? NaN);
  })];
  const { iFrom, iTo } = c.G;
  const pct = closes.map((v) => v.map((x) => (x / v[iFrom] - 1) * 100));
  const ctx = c.ctx;
  const r = devicePixelRatio;
  const out = { iFrom, iTo, newest: pct.map((p) => p[iTo]), misses: [], checked: 0 };
  for (let i = iFrom + 2; i <= iTo; i += 3) {
    const ys = pct.map((p) => c.y(p[i]));
    ys.forEach((y, k) => {
      if (!Number.isFinite(y) || ys.some((o, j) => j !== k && Math.abs(o - y) < 4)) return;
      const x = Math.round(c.xOfIdx(i) * r);
      let best = Infinity;
      for (let dy = -2; dy <= 2; dy++) {
        const d = ctx.getImageData(x, Math.round(y * r) + dy, 1, 1).data;
        best = Math.min(best, Math.hypot(d[0] - colours[k][0], d[1] - colours[k][1], d[2] - colours[k][2]));
      }
      out.checked++;
      if (best > 90) out.misses.push({ k, i, best });
    });
  }
  return out;
}

const fmtPct = (x) => `${x < 0 ? '\u2212' : '+'}${Math.abs(x).toFixed(2)}%`;

test('two compare lines at the percentages of their closes, with the read-out, then the candles again', async () => {
  const page = await shellPage();
  const input = () => page.$eval('.chartbox .cmpin', (i) => [i.hidden, document.activeElement === i]);
  await page.click('.chartbox [data-a="cmp"]');
  assert.deepEqual(await input(), [false, true], 'the button opens the input, focused');
  await page.click('.chartbox [data-a="cmp"]');
  assert.deepEqual(await input(), [true, false], 'and closes it');
  await page.click('.chartbox [data-a="cmp"]');
  await page.keyboard.press('Escape');
  assert.deepEqual(await input(), [true, false], 'Escape closes it');
  await addSymbol(page, ' /qqq');
  await addSymbol(page, 'spy');
  await addSymbol(page, 'BRK/B');
  await addSymbol(page, 'iwm');
  assert.equal(await page.$eval('.chartbox .cmpin', (i) => i.hidden), true, 'two compared: the input closes');
  const state = await page.evaluate(() => {
    const c = window.shell.charts[0];
    return {
      cmp: c.cmp, on: c.toolsEl.querySelector('[data-a="cmp"]').classList.contains('on'),
      stored: JSON.parse(localStorage.getItem('qv.charts'))[0].cmp, subs: [...c.cmpSubs], bars: [...c.cmpBars.keys()],
    };
  });
  assert.deepEqual(state, { cmp: ['QQQ', 'IWM'], on: true, stored: ['QQQ', 'IWM'], subs: ['QQQ', 'IWM'], bars: ['QQQ', 'IWM'] });

  const s = await page.evaluate(sampleLines);
  assert.ok(s.checked > 20, `points checked: ${s.checked}`);
  assert.deepEqual(s.misses, []);
  const items = await legend(page);
  assert.deepEqual(items.slice(0, 3).map((t) => t.replace(/\s+/g, ' ').trim()),
    [`SPY ${fmtPct(s.newest[0])}`, `QQQ ${fmtPct(s.newest[1])}`, `IWM ${fmtPct(s.newest[2])}`]);
  assert.match(items[3], /^5m · % from \d+:\d\d$/);

  // A third symbol: the button hints. Replay cannot start while comparing.
  await page.click('.chartbox [data-a="cmp"]');
  const hint = () => page.$eval('.chartbox .hint', (h) => (h.hidden ? null : h.textContent));
  assert.equal(await hint(), 'Compare holds 2 symbols. Remove one with its red \u00d7 first');
  await page.click('.chartbox [data-a="replay"]');
  assert.equal(await hint(), 'Replay works on intraday candles (1s to 1h) without Compare');
  assert.equal(await page.evaluate(() => window.shell.charts[0].replay), null);
  // Measuring with Shift is refused too.
  const on = await page.evaluate(() => {
    const r = window.shell.charts[0].canvas.getBoundingClientRect();
    return { x: r.left + 300, y: r.top + 150 };
  });
  await page.keyboard.down('Shift');
  await page.mouse.move(on.x, on.y);
  await page.mouse.down();
  await page.mouse.move(on.x + 40, on.y + 20, { steps: 4 });
  await page.mouse.up();
  await page.keyboard.up('Shift');
  await page.clock.runFor(50);
  assert.equal(await hint(), 'Drawing tools are off while comparing');
  assert.equal(await page.evaluate(() => window.shell.charts[0].measure), null);

  // The red crosses take them out; with none left the candles and a price scale come back.
  await page.click('.chartbox .legend [data-rm="QQQ"]');
  await page.clock.runFor(50);
  assert.deepEqual(await page.evaluate(() => window.shell.charts[0].cmp), ['IWM']);
  await page.click('.chartbox .legend [data-rm="IWM"]');
  await page.clock.runFor(50);
  const back = await page.evaluate(() => {
    const c = window.shell.charts[0];
    return { cmp: c.cmp, lo: c.G.lo, low: Math.min(...c.bars.slice(c.G.iFrom, c.G.iTo + 1).map((b) => b.l)) };
  });
  assert.deepEqual(back.cmp, []);
  assert.ok(back.lo > 0 && back.lo <= back.low, `a price scale again: ${back.lo}`);
  assert.equal((await legend(page))[0].trim(), 'SPY');
  assert.deepEqual(await page.evaluate(() => [...window.shell.charts[0].cmpSubs]), []);
  assert.deepEqual(page.pageErrors, []);
});

test('moving the pointer over a compare chart moves the read-out with it', async () => {
  const page = await shellPage();
  await addSymbol(page, 'QQQ');
  const box = await page.$eval('.chartbox', (b) => {
    const r = b.getBoundingClientRect();
    return { x: r.x, y: r.y, w: r.width, h: r.height };
  });
  const readAt = async (share) => {
    await page.mouse.move(box.x + box.w * share, box.y + box.h / 2);
    await page.clock.runFor(50);
    return (await legend(page)).map((t) => t.replace(/\s+/g, ' ').trim());
  };
  const a = await readAt(0.3);
  const b = await readAt(0.6);
  // Each item shows its raw value while hovering, and the trailer names the hovered bar.
  for (const items of [a, b]) {
    assert.match(items[0], /^SPY [+\u2212]\d+\.\d\d% \d+\.\d\d$/);
    assert.match(items[2], /^5m · % from \d+:\d\d · \d+:\d\d$/);
  }
  assert.notEqual(a[0], b[0]);
  assert.notEqual(a[2], b[2]);
  // The raw close follows the pointer too.
  assert.notEqual(a[0].split(' ')[2], b[0].split(' ')[2]);
  assert.deepEqual(page.pageErrors, []);
});

test('a red \u00d7 pressed while a price moves the read-out still takes its symbol out', async () => {
  const page = await shellPage();
  await addSymbol(page, 'QQQ');
  const x = await page.$eval('.chartbox .legend [data-rm="QQQ"]', (b) => {
    const r = b.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  });
  const readout = () => page.$eval('.chartbox .legend', (l) => l.textContent);
  const before = await readout();
  await page.mouse.move(x.x, x.y);
  await page.mouse.down();
  // A price between the press and the release: the percentages change under the pointer.
  await page.evaluate(() => {
    const c = window.shell.charts[0];
    c.bars[c.bars.length - 1].c += 1;
    c.newestVersion++;
    c.schedule();
  });
  await page.clock.runFor(50);
  assert.notEqual(await readout(), before);
  await page.mouse.up();
  await page.clock.runFor(50);
  assert.deepEqual(await page.evaluate(() => window.shell.charts[0].cmp), []);
  assert.deepEqual(page.pageErrors, []);
});

test('a failed compare history: the symbol and the error as a hint, the symbol stays compared', async () => {
  const page = await shellPage({ bridge: { replies: { history: { error: 'no data here' } } } });
  await addSymbol(page, 'NQ');
  assert.equal(await page.$eval('.chartbox .hint', (h) => h.textContent), 'NQ: no data here');
  assert.deepEqual(await page.evaluate(() => window.shell.charts[0].cmp), ['NQ']);
  assert.ok((await invokes(page)).some(([c, a]) => c === 'subscribe' && a.symbol === 'NQ' && a.chart === false));
  assert.deepEqual(page.pageErrors, []);
});
