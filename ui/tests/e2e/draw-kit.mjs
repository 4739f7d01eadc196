// Helpers of the drawing and pointer tests: a page with one ES chart on fixed five-minute bars (the
// fake bridge answers its history), where a bar and a price are turned into a point on the screen
// for the real mouse.

import { routeShell, seed, settle } from './page-kit.mjs';

export const NOW = '2025-07-16T10:40:00-04:00';
const TF_S = 300;
const END_S = Date.parse('2025-07-16T10:35:00-04:00') / 1000;

// 150 five-minute bars up to 10:35 New York of a wavy made-up price around 6300, each bar 4 points
// tall; with ext off a day's regular session is 78 bars, so these span yesterday and today.
export function makeBars(n = 150) {
  const bars = [];
  const start = END_S - (n - 1) * TF_S;
  for (let k = 0; k < n; k++) {
    const o = 6300 + Math.round(Math.sin(k / 9) * 40);
    const c = o + (k % 2 === 0 ? 2 : -2);
    bars.push({ t: start + k * TF_S, o, h: Math.max(o, c) + 1, l: Math.min(o, c) - 1, c, v: 100 + k });
  }
  return bars;
}

export const BARS = makeBars();

// A page started with one ES chart on BARS. storage: more items to seed (values as JSON).
export async function drawPage(suite, shellJs, { storage = {}, context, viewport = { width: 1400, height: 860 } } = {}) {
  const page = await suite.newPage({ bridge: { replies: { history: { value: BARS } } }, time: NOW, context });
  await page.setViewportSize(viewport);
  await routeShell(page, shellJs);
  if (!context) {
    await seed(page, suite.url('probe.html'), {
      'qv.stacked1': true, 'qv.layout': '1', 'qv.charts': [{ sym: 'ES', tf: '5' }], ...storage,
    });
  }
  await page.goto(suite.url('index.html'));
  await settle(page);
  await frames(page);
  return page;
}

// Lets the pinned clock run the animation frames that the page asked for.
export async function frames(page, ms = 40) {
  await page.clock.runFor(ms);
  await settle(page);
}

// Client position of bar index i (fractional allowed) and price p on chart `slot`.
export function at(page, i, p, slot = 0) {
  return page.evaluate(([k, price, s]) => {
    const c = window.shell.charts[s];
    const r = c.canvas.getBoundingClientRect();
    return { x: r.left + c.xOfIdx(k), y: r.top + c.y(price) };
  }, [i, p, slot]);
}

// Client position of a point (x, y) of chart `slot`'s box.
export function boxPoint(page, x, y, slot = 0) {
  return page.evaluate(([bx, by, s]) => {
    const r = window.shell.charts[s].canvas.getBoundingClientRect();
    return { x: r.left + bx, y: r.top + by };
  }, [x, y, slot]);
}

export async function click(page, pt, options) {
  await page.mouse.click(pt.x, pt.y, options);
  await frames(page);
}

// A press at a, a move in steps to b and a release there.
export async function drag(page, a, b, { steps = 5 } = {}) {
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move(b.x, b.y, { steps });
  await page.mouse.up();
  await frames(page);
}

export const stored = (page, sym = 'ES') =>
  page.evaluate((s) => JSON.parse(localStorage.getItem(`qv.drawings.${s}`) ?? 'null'), sym);

// RGBA of the pixel at client position pt, on the chart's main canvas.
export function pixel(page, pt, slot = 0) {
  return page.evaluate(([x, y, s]) => {
    const c = window.shell.charts[s].canvas;
    const r = c.getBoundingClientRect();
    const k = globalThis.devicePixelRatio || 1;
    return [...c.getContext('2d').getImageData(Math.round((x - r.left) * k), Math.round((y - r.top) * k), 1, 1).data];
  }, [pt.x, pt.y, slot]);
}

export const hex = (h) => [1, 3, 5].map((k) => Number.parseInt(h.slice(k, k + 2), 16));

// Whether an RGB(A) pixel lies within `tol` of a colour in every channel.
export const near = (px, rgb, tol = 24) => rgb.every((v, k) => Math.abs(px[k] - v) <= tol);

// Whether a 1 px line of colour hex `h` is painted through pt: a line between two pixel rows is
// spread over both, so the row above and the row below count too.
export async function paintedAt(page, pt, h, slot = 0) {
  for (const dy of [0, -1, 1]) if (near(await pixel(page, { x: pt.x, y: pt.y + dy }, slot), hex(h), 60)) return true;
  return false;
}

export const currentTool = (page) => page.evaluate(() => document.querySelector('#rail [data-tool].on')?.dataset.tool ?? null);
