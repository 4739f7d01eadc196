// Four live charts of simulated prices in the real application: candles are drawn on every chart,
// and they move between two pictures taken a few seconds apart.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { artifacts, homeWithSimSource, sleep, withApp } from './driver.mjs';

// Per chart canvas: how many pixels carry the up or the down candle colour, and a digest of all.
const readCanvases = `
  const near = (r, g, b, [R, G, B]) => Math.abs(r - R) + Math.abs(g - G) + Math.abs(b - B) < 40;
  const up = [0x4a, 0xde, 0x80], down = [0xf0, 0x32, 0x2e];
  return [...document.querySelectorAll('#charts .chartbox > canvas:not(.pointer)')].slice(0, 4).map((canvas) => {
    const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    let candles = 0, digest = 0;
    for (let i = 0; i < data.length; i += 4) {
      if (near(data[i], data[i + 1], data[i + 2], up) || near(data[i], data[i + 1], data[i + 2], down)) candles++;
      digest = (digest * 31 + data[i] + data[i + 1] * 7 + data[i + 2] * 13) >>> 0;
    }
    return { candles, digest };
  });`;

test('four charts of simulated prices draw candles that move with the ticks', () =>
  withApp({ home: homeWithSimSource() }, async (app) => {
    await app.loaded('main');
    await app.until(`return document.getElementById('statusText').textContent`, (t) => t === 'Sim prices (made up)');
    await app.eval(`document.querySelector('#layout [data-l="4"]').click(); return null;`);
    await app.until(`return [...document.querySelectorAll('#charts .chartbox')].slice(0, 4)
        .every((b) => getComputedStyle(b).display !== 'none' && b.querySelector('.msg').hidden);`,
    (ready) => ready === true, { timeoutMs: 30000 });
    await sleep(1000);

    mkdirSync(artifacts, { recursive: true });
    const first = await app.eval(readCanvases);
    await app.snapshot(join(artifacts, 'four-charts-1.png'));
    await sleep(4000);
    const second = await app.eval(readCanvases);
    await app.snapshot(join(artifacts, 'four-charts-2.png'));

    assert.equal(first.length, 4);
    for (const [i, chart] of first.entries())
      assert.ok(chart.candles > 200, `chart ${i} shows candles (${chart.candles} candle pixels)`);
    // An index chart stands still outside its session (weekends, nights); the futures keep moving.
    const moved = first.filter((chart, i) => chart.digest !== second[i].digest).length;
    assert.ok(moved >= 1, 'the live charts move');
  }));

// A desktop text scaling factor (here GDK_DPI_SCALE; GNOME's large text or an Xft.dpi above 96 do
// the same) makes the web view zoom the whole page, while the window's devicePixelRatio stays 1.
// Every canvas must still get one backing-store pixel per screen pixel, or the engine stretches it
// and its one-pixel lines blur.
test('under a desktop text scale every canvas holds a pixel for each screen pixel', () =>
  withApp({ home: homeWithSimSource(), env: { GDK_DPI_SCALE: '1.5' } }, async (app) => {
    await app.loaded('main');
    await app.until(`return document.querySelector('#charts .chartbox .msg')?.hidden`, (shown) => shown === true,
      { timeoutMs: 30000 });
    await sleep(1500);
    const seen = await app.eval(`
      return {
        zoom: outerWidth / (visualViewport.width * visualViewport.scale),
        canvases: [...document.querySelectorAll('canvas')].filter((c) => c.clientWidth > 0).map((c) => {
          const r = c.getBoundingClientRect();
          return { name: c.className || c.parentElement.className, backing: [c.width, c.height], css: [r.width, r.height] };
        }),
      };`);
    assert.ok(Math.abs(seen.zoom - 1.5) < 0.01, `the engine zooms the page by the text scale (zoom ${seen.zoom})`);
    assert.ok(seen.canvases.length >= 2, `the chart's canvases are shown (${seen.canvases.length})`);
    for (const { name, backing, css } of seen.canvases) {
      const want = css.map((v) => v * 1.5);
      assert.ok(Math.abs(backing[0] - want[0]) <= 1 && Math.abs(backing[1] - want[1]) <= 1,
        `canvas ${name}: ${backing.join('×')} backing pixels for ${want.map((v) => v.toFixed(1)).join('×')} screen pixels`);
    }
  }));
