// Four live charts of simulated prices in the real application: candles are drawn on every chart,
// and they move between two pictures taken a few seconds apart.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { plotPad } from '../../ui/src/chart/geometry.js';
import { artifacts, homeWithSimSource, sleep, withApp } from './driver.mjs';

// The price axis's width in CSS pixels, at the chart's right edge (the plot's right padding).
const PRICE_AXIS_PX = plotPad.r;

// Per chart canvas: its chart's symbol, how many pixels carry the up or the down candle colour, and a
// digest of all, left of the price axis. The axis changes every second without any tick: its price
// tag counts down the time left in the bar.
const readCanvases = `
  const near = (r, g, b, [R, G, B]) => Math.abs(r - R) + Math.abs(g - G) + Math.abs(b - B) < 40;
  const up = [0x4a, 0xde, 0x80], down = [0xf0, 0x32, 0x2e];
  return [...document.querySelectorAll('#charts .chartbox > canvas:not(.pointer)')].slice(0, 4).map((canvas) => {
    const plotWidth = Math.floor((canvas.clientWidth - ${PRICE_AXIS_PX}) * canvas.width / canvas.clientWidth);
    const { data } = canvas.getContext('2d').getImageData(0, 0, plotWidth, canvas.height);
    let candles = 0, digest = 0;
    for (let i = 0; i < data.length; i += 4) {
      if (near(data[i], data[i + 1], data[i + 2], up) || near(data[i], data[i + 1], data[i + 2], down)) candles++;
      digest = (digest * 31 + data[i] + data[i + 1] * 7 + data[i + 2] * 13) >>> 0;
    }
    return { sym: canvas.parentElement.querySelector('.legend > span')?.textContent, candles, digest };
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
    // Another chart may change for reasons of its own (the SPY chart was seen to, with no tick at all);
    // the ES charts, futures that take the made-up ticks at every hour, must move with them.
    const futures = [...first.keys()].filter((i) => first[i].sym === 'ES');
    assert.ok(futures.length >= 1, `an ES chart is shown (${first.map((chart) => chart.sym)})`);
    for (const i of futures) assert.notEqual(second[i].digest, first[i].digest, `the ES chart in slot ${i} moves`);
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
