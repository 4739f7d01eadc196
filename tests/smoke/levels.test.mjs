// Key levels and the VWAP on the four default charts of the real application with simulated
// prices: level lines and their tags in the levels' colours, and the VWAP line where a regular
// session lies in view. A picture of the four charts goes to the test artifacts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { artifacts, homeWithSimSource, sleep, withApp } from './driver.mjs';

// Per chart canvas: its symbol (from its legend), how many pixels of the plot carry a key level's
// colour (previous week, previous day, overnight, opening range, expected move), how many carry
// the VWAP's, and how many of the price axis carry a level's colour (the tags' prices).
const readCanvases = `
  const rgb = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16));
  const levels = ['#f0abfc', '#fdba74', '#5eead4', '#7dd3fc', '#93b8ff'].map(rgb);
  const vwap = rgb('#c4a7ff');
  const FAINT = 32;
  const near = (d, k, [R, G, B]) => Math.abs(d[k] - R) + Math.abs(d[k + 1] - G) + Math.abs(d[k + 2] - B) < 24;
  return [...document.querySelectorAll('#charts .chartbox')].slice(0, 4).map((box) => {
    const canvas = box.querySelector('canvas:not(.pointer)');
    const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    const dpr = canvas.width / canvas.clientWidth;
    // The price axis is the 66 px at the right.
    const axisX = canvas.width - Math.round(66 * dpr);
    let plotLevels = 0, axisLevels = 0, vwapPixels = 0;
    for (let y = Math.round(30 * dpr); y < canvas.height - Math.round(24 * dpr); y++) {
      for (let x = Math.round(8 * dpr); x < canvas.width; x++) {
        const k = 4 * (y * canvas.width + x);
        // The expected-move band is a wash of 3.5 % over the plot; read back unpremultiplied its
        // faint pixels carry the band's full colour, which is a level's, though nothing shows.
        if (data[k + 3] < FAINT) continue;
        const level = levels.some((c) => near(data, k, c));
        if (x < axisX) {
          if (level) plotLevels++;
          if (near(data, k, vwap)) vwapPixels++;
        } else if (level) axisLevels++;
      }
    }
    return { sym: box.querySelector('.legend .symtag')?.textContent ?? '', plotLevels, axisLevels, vwapPixels };
  });`;

test('key levels and the VWAP on the four default charts of simulated prices', () =>
  withApp({ home: homeWithSimSource() }, async (app) => {
    await app.loaded('main');
    await app.until(`return document.getElementById('statusText').textContent`, (t) => t === 'Sim prices (made up)');
    await app.eval(`document.querySelector('#layout [data-l="4"]').click(); return null;`);
    await app.until(`return [...document.querySelectorAll('#charts .chartbox')].slice(0, 4)
        .every((b) => getComputedStyle(b).display !== 'none' && b.querySelector('.msg').hidden);`,
    (ready) => ready === true, { timeoutMs: 30000 });
    // The levels arrive after the bars. SPX, an index, shows the last regular session, where its
    // levels come from, so it carries several tags. The ES charts show the last hours of a market
    // that trades through the night, and SPY, a stock, shows its extended hours (before 9:30 and
    // after 16:00 ET the pre- or after-market is in view): at some times (a Sunday evening after a
    // weekend's gap, a morning before the open) only one level, or none, lies in their price range,
    // so each must show a tag for any level line in its plot.
    const tagged = (c) => c.plotLevels <= 40 || c.axisLevels > 10;
    const settled = (list) => list.length === 4 && list[0].axisLevels > 30 && list.every(tagged);
    const charts = await app.until(readCanvases, settled, { timeoutMs: 30000 });
    await sleep(500);
    mkdirSync(artifacts, { recursive: true });
    await app.snapshot(join(artifacts, 'four-charts-levels.png'));

    console.log(JSON.stringify(charts));
    // The chips' codes and the lines (drawn at half opacity, so only partly in the colour).
    assert.ok(charts[0].plotLevels > 40, `chart 0: level lines and chips (${charts[0].plotLevels} pixels)`);
    assert.ok(charts[0].axisLevels > 30, `chart 0: level tags (${charts[0].axisLevels} pixels)`);
    for (const [i, c] of charts.entries()) assert.ok(tagged(c), `chart ${i} ${c.sym}: a tag for each level line in view`);
    // The first default chart is SPX, an index: its bars are all regular-session bars, so its VWAP
    // is always in view. The others show theirs when a regular session lies in their view.
    assert.ok(charts[0].vwapPixels > 50, `chart 0: VWAP (${charts[0].vwapPixels} pixels)`);
  }));
