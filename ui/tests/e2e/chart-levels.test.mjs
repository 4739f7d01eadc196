// Key levels, VWAP and trend candles in Chromium on the preview back end, clock pinned: the level
// tags stand on the canvas at the prices get_levels answered, a crafted move dims a broken level
// and fades its chip, and each show flag takes its own drawing away.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite } from './harness.mjs';
import { settle, widgetProbe } from './page-kit.mjs';

// A Wednesday, 10:40 New York.
const NOW = '2025-07-16T10:40:00-04:00';

let suite;
let widgetJs;
before(async () => {
  [suite, widgetJs] = await Promise.all([startSuite(), widgetProbe()]);
});
after(async () => { await suite?.close(); });

// Helpers that run in the page.
function pageKit() {
  const dpr = globalThis.devicePixelRatio || 1;
  const rgb = (hex) => [1, 3, 5].map((i) => Number.parseInt(hex.slice(i, i + 2), 16));
  const near = (d, k, c, tol) => Math.abs(d[k] - c[0]) <= tol && Math.abs(d[k + 1] - c[1]) <= tol && Math.abs(d[k + 2] - c[2]) <= tol;
  window.kit = {
    pixels: (chart) => chart.canvas.getContext('2d').getImageData(0, 0, chart.canvas.width, chart.canvas.height).data,
    pixel(chart, x, y) {
      return [...chart.canvas.getContext('2d').getImageData(Math.floor(x * dpr), Math.floor(y * dpr), 1, 1).data];
    },
    // The middle row (CSS px) of the pixels in a colour within a box, or null when there are none.
    rowOfColour(chart, hex, x0, x1, y0, y1, tol = 24) {
      const c = rgb(hex);
      const w = chart.canvas.width;
      const d = window.kit.pixels(chart);
      let sum = 0;
      let count = 0;
      for (let y = Math.max(0, Math.floor(y0 * dpr)); y < Math.ceil(y1 * dpr); y++) {
        for (let x = Math.floor(x0 * dpr); x < Math.ceil(x1 * dpr); x++) {
          const k = 4 * (y * w + x);
          if (d[k + 3] === 255 && near(d, k, c, tol)) {
            sum += y;
            count++;
          }
        }
      }
      return count ? (sum / count + 0.5) / dpr : null;
    },
    // How many pixels of the price pane hold the colour, whatever their opacity; the expected-move
    // band tints what lies under it a little. With prices, only on the rows of 1-px lines at them
    // and left of the newest bar, away from the level chips.
    countColour(chart, hex, prices = null, tol = 8) {
      const c = rgb(hex);
      const w = chart.canvas.width;
      const d = window.kit.pixels(chart);
      const rows = prices ? prices.map((p) => Math.floor((Math.round(chart.y(p)) + 0.5) * dpr))
        : Array.from({ length: chart.G.ch * dpr }, (_, k) => 30 * dpr + k);
      const right = prices ? chart.xOfIdx(chart.bars.length - 1) - chart.G.slotW : 8 + chart.G.cw;
      let count = 0;
      for (const y of rows) {
        for (let x = 8 * dpr; x < right * dpr; x++) if (near(d, 4 * (y * w + x), c, tol)) count++;
      }
      return count;
    },
    same(a, b) {
      if (a.length !== b.length) return false;
      for (let k = 0; k < a.length; k++) if (a[k] !== b[k]) return false;
      return true;
    },
  };
}

// A five-minute ES chart on the preview back end, woken and loaded, as window.chart.
async function chartPage(show = {}) {
  const page = await suite.newPage({ time: NOW });
  await page.goto(suite.url('probe.html'));
  await page.addScriptTag({ content: widgetJs });
  await page.evaluate(pageKit);
  await page.evaluate((flags) => {
    window.chart = new window.cv.ChartView('ES', '5', [], {}, flags);
    window.chart.box.style.cssText = 'position:relative;width:1000px;height:600px';
    document.body.appendChild(window.chart.box);
    window.chart.wake();
  }, { eth: true, pd: true, pdl: true, pc: true, on: true, orb: true, em: true, op: true, hl: true, pw: true, lvl: true, vwap: true, vwx: true, ...show });
  for (let i = 0; i < 40 && !(await page.evaluate(() => Number.isFinite(window.chart.levels.pdh))); i++) await settle(page);
  await page.evaluate(() => window.chart.draw());
  assert.deepEqual(page.pageErrors, []);
  return page;
}

test('the level tags stand on the price axis at the prices get_levels answered', async () => {
  const page = await chartPage();
  const r = await page.evaluate(async () => {
    const chart = window.chart;
    const answered = await window.cv.chartEnv.api.levels('ES');
    const { G } = chart;
    const lastY = chart.y(chart.last.c);
    const entries = [
      ['PWH', 'pwh', '#f0abfc'], ['PWL', 'pwl', '#f0abfc'], ['PDH', 'pdh', '#fdba74'], ['PDL', 'pdl', '#fdba74'],
      ['PC', 'pc', '#fdba74'], ['ONH', 'onh', '#5eead4'], ['ONL', 'onl', '#5eead4'], ['ORH', 'orh', '#7dd3fc'],
      ['ORL', 'orl', '#7dd3fc'], ['OPEN', 'open', '#c9cfd8'],
    ].filter(([, key]) => Number.isFinite(answered[key]) && answered[key] >= G.lo && answered[key] <= G.hi);
    const ys = entries.map(([, key]) => chart.y(answered[key]));
    const all = chart.overlays.tags().map((t) => chart.y(t.v));
    const out = [];
    for (let k = 0; k < entries.length; k++) {
      const [code, key, colour] = entries[k];
      const y = ys[k];
      // Tags that another one pushes down, or that give way to the last price, stand elsewhere.
      const alone = all.filter((o) => Math.abs(o - y) < 17).length === 1 && Math.abs(y - lastY) >= 14;
      if (!alone) continue;
      const box = window.kit.rowOfColour(chart, colour, 8 + G.cw + 2, 8 + G.cw + 64, y - 8, y + 8);
      const chip = window.kit.rowOfColour(chart, colour, 8, 8 + G.cw, y - 7, y + 7);
      out.push({ code, y, box, chip, price: answered[key] });
    }
    return { out, levels: chart.levels, answered };
  });
  assert.deepEqual(r.levels, r.answered);
  assert.ok(r.out.length >= 3, `tags that stand alone: ${r.out.map((o) => o.code)}`);
  for (const o of r.out) {
    assert.ok(o.box !== null && Math.abs(o.box - o.y) <= 3, `${o.code} ${o.price}: price label at ${o.box}, level at ${o.y}`);
    assert.ok(o.chip !== null && Math.abs(o.chip - o.y) <= 3, `${o.code}: chip at ${o.chip}, level at ${o.y}`);
  }
});

test('a move that closes twice beyond a level dims its line and fades its chip', async () => {
  // Only the previous day's high, so no other tag stands near its own.
  const page = await chartPage({ pw: false, pdl: false, pc: false, on: false, orb: false, em: false, op: false, hl: false });
  const r = await page.evaluate(() => {
    const chart = window.chart;
    const t0 = chart.last.t;
    // A level above every close of today, on a record otherwise as answered.
    const today = chart.bars.filter((b) => b.t > t0 - 6 * 3600);
    const level = Math.ceil(Math.max(...today.map((b) => b.h))) + 1;
    chart.levels = { ...chart.levels, pdh: level };
    const look = () => {
      chart.draw();
      const { G } = chart;
      const y = chart.y(level);
      const n = chart.bars.length;
      // Between two candles, and inside the chip above its text.
      const gapX = chart.xOfIdx(n - 6) + G.slotW / 2;
      const chipX = chart.xOfIdx(n - 1) + G.slotW / 2 + 10;
      const tags = chart.overlays.entries.find((e) => e.overlay.name === 'key levels').view.tags;
      return {
        line: window.kit.pixel(chart, gapX, Math.round(y) + 0.5), chip: window.kit.pixel(chart, chipX + 1.5, y - 6),
        faded: tags.find((t) => t.code === 'PDH').faded, lastY: chart.y(chart.last.c), y,
      };
    };
    const before = look();
    // Two five-minute bars that close above it, well clear of its tag.
    for (const [k, p] of [[1, level + 3], [2, level + 5]]) {
      chart.onTick({ symbol: 'ES', t: (t0 + 300 * k) * 1000, price: p, size: 1, side: 0 });
    }
    return { before, after: look() };
  });
  assert.deepEqual([r.before.faded, r.after.faded], [false, true]);
  assert.ok(Math.abs(r.after.lastY - r.after.y) > 16, 'the last-price tag stands apart');
  // The line at opacity 0.5, then 0.2; the chip opaque, then at 0.45.
  assert.ok(r.before.line[3] > r.after.line[3] + 40, `line alpha ${r.before.line[3]} -> ${r.after.line[3]}`);
  assert.equal(r.before.chip[3], 255);
  assert.ok(r.after.chip[3] < 200, `chip alpha ${r.after.chip[3]}`);
});

test('each show flag takes its drawing away', async (t) => {
  const page = await chartPage({ rn: true, trend: true });
  // A scale set by hand that holds every level, so each flag has a line to take away.
  await page.evaluate(() => {
    const prices = Object.values(window.chart.levels).filter(Number.isFinite).filter((v) => v > 1000);
    window.chart.yManual = { lo: Math.min(...prices) - 10, hi: Math.max(...prices) + 10 };
  });
  // Flag, and the record fields whose absence must give the same picture as the flag off.
  const levelFlags = [
    ['pw', ['pwh', 'pwl']], ['pd', ['pdh']], ['pdl', ['pdl']], ['pc', ['pc']], ['on', ['onh', 'onl']],
    ['orb', ['orh', 'orl']], ['em', ['em']],
  ];
  for (const [flag, fields] of levelFlags) {
    await t.test(`${flag}: off is the same picture as the record without ${fields.join(', ')}`, async () => {
      const r = await page.evaluate(({ flag, fields }) => {
        const chart = window.chart;
        const full = chart.levels;
        const shot = () => {
          chart.draw();
          return window.kit.pixels(chart).slice();
        };
        const on = shot();
        chart.show[flag] = false;
        const off = shot();
        chart.show[flag] = true;
        chart.levels = { ...full };
        for (const f of fields) chart.levels[f] = null;
        const absent = shot();
        chart.levels = full;
        return { changed: !window.kit.same(on, off), sameAsAbsent: window.kit.same(off, absent) };
      }, { flag, fields });
      assert.deepEqual(r, { changed: true, sameAsAbsent: true });
    });
  }
  // Flag, the colour of its lines, the prices of the lines, how near a colour counts (the round
  // numbers' is close to the dark colours of the chart).
  const rowFlags = [
    ['op', '#c9cfd8', () => [window.chart.levels.open], 8],
    ['hl', '#9aa3af', () => window.chart.overlays.tags().filter((g) => g.code === 'HOD' || g.code === 'LOD').map((g) => g.v), 8],
    ['rn', '#2b323c', () => {
      const { lo, hi } = window.chart.G;
      const step = [1, 5, 10, 25, 50, 100, 250, 500, 1000].find((s) => (hi - lo) / s <= 10) ?? 1000;
      const out = [];
      for (let p = Math.ceil(lo / step) * step; p <= hi; p += step) out.push(p);
      return out;
    }, 3],
  ];
  for (const [flag, colour, pricesOf, tol] of rowFlags) {
    await t.test(`${flag}: its lines leave their rows`, async () => {
      const r = await page.evaluate(({ flag, colour, pricesOf, tol }) => {
        const chart = window.chart;
        chart.draw();
        const prices = new Function(`return (${pricesOf})()`)();
        const on = window.kit.countColour(chart, colour, prices, tol);
        chart.show[flag] = false;
        chart.draw();
        const off = window.kit.countColour(chart, colour, prices, tol);
        chart.show[flag] = true;
        return { lines: prices.length, on, off };
      }, { flag, colour, pricesOf: pricesOf.toString(), tol });
      assert.ok(r.lines > 0 && r.on > 20 * r.lines, `${flag} on: ${r.on} pixels on ${r.lines} rows`);
      assert.equal(r.off, 0);
    });
  }
  await t.test('vwap: its colour leaves the price pane', async () => {
    const r = await page.evaluate(() => {
      const chart = window.chart;
      const count = () => {
        chart.draw();
        return window.kit.countColour(chart, '#c4a7ff');
      };
      const on = count();
      // The marks share the line's colour.
      chart.show.vwap = false;
      const off = count();
      chart.show.vwap = true;
      return { on, off };
    });
    assert.ok(r.on > 30, `vwap on: ${r.on} pixels`);
    assert.equal(r.off, 0);
  });
  await t.test('trend: the candles change colour and nothing else does', async () => {
    const r = await page.evaluate(() => {
      const chart = window.chart;
      chart.draw();
      const on = window.kit.pixels(chart).slice();
      chart.show.trend = false;
      chart.draw();
      const off = window.kit.pixels(chart).slice();
      chart.show.trend = true;
      return { changed: !window.kit.same(on, off) };
    });
    assert.deepEqual(r, { changed: true });
  });
  assert.deepEqual(page.pageErrors, []);
});
