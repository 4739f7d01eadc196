// The market strip under the charts: the MARKET and SPX readings as mood pills with a sentence,
// the NYSE TICK now, and today's TICK histogram. Built and started the first time it is shown;
// from then on it refreshes every second, also while hidden (a hidden canvas draws nothing).

import { createMarketReading, readMarket } from '../analysis/market-reading.js';
import { marketTip, signedNum, spxTip, tickClass } from '../analysis/market-text.js';
import { tickHistogram } from '../analysis/tick-histogram.js';
import { pixelRatio } from '../core/pixel-ratio.js';
import { el } from './dom.js';
import { pageEnv, startLiveInputs, startMadeUpInputs } from './market-feeds.js';

export const REFRESH_MS = 1000;
const TICK_TIP = 'NYSE TICK now: stocks ticking up minus down. Beyond \u00b11,000 is a burst.';
const FALLBACK_UP = '#4ade80';
const FALLBACK_DOWN = '#f0322e';
const ZERO_LINE = 'rgba(255,255,255,.12)';
const GUIDE_ALPHA = 0.45;
const GUIDE_DASH_PX = [3, 3];

// Only a change touches the document: most refreshes write the same texts again.
function put(node, text, tip) {
  if (node.textContent !== text) node.textContent = text;
  if (tip !== undefined && node.title !== tip) node.title = tip;
}

function putClass(node, className) {
  if (node.className !== className) node.className = className;
}

function moodBlock(label, extraClass) {
  const block = el('div', extraClass ? `mhd ${extraClass}` : 'mhd');
  const pill = el('span', 'mood');
  const says = el('span', 'says');
  block.append(el('span', 'lbl mono', label), pill, says);
  return { block, pill, says };
}

function buildStrip(element) {
  const market = moodBlock('MARKET');
  const spx = moodBlock('SPX', 'spx');
  const tick = el('span', 'tk mono', 'TICK ');
  tick.title = TICK_TIP;
  const tickNumber = el('b');
  tick.append(tickNumber);
  const top = el('div', 'mtop');
  top.append(market.block, spx.block, tick);
  const canvas = el('canvas');
  element.replaceChildren(top, canvas);
  return { element, market, spx, tickNumber, canvas };
}

function showMood(view, mood, tip) {
  putClass(view.pill, `mood ${mood.kind}`);
  put(view.pill, `\u25cf ${mood.title}`, tip);
  put(view.says, mood.sentence, mood.sentence);
}

function strokeAcross(ctx, y, widthPx) {
  ctx.beginPath();
  ctx.moveTo(0, y);
  ctx.lineTo(widthPx, y);
  ctx.stroke();
}

function drawHistogram(view, tickExtremes) {
  const { canvas } = view;
  const W = canvas.clientWidth;
  const H = canvas.clientHeight;
  const hist = tickHistogram(tickExtremes, W, H);
  if (!hist) return;
  const dpr = pixelRatio();
  const widthPx = Math.round(W * dpr);
  const heightPx = Math.round(H * dpr);
  if (canvas.width !== widthPx || canvas.height !== heightPx) {
    canvas.width = widthPx;
    canvas.height = heightPx;
  }
  const ctx = canvas.getContext('2d');
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  ctx.clearRect(0, 0, W, H);
  const style = getComputedStyle(view.element);
  const colors = {
    up: style.getPropertyValue('--up').trim() || FALLBACK_UP,
    down: style.getPropertyValue('--down').trim() || FALLBACK_DOWN,
  };
  ctx.lineWidth = 1;
  ctx.strokeStyle = ZERO_LINE;
  strokeAcross(ctx, hist.zeroY, W);
  ctx.setLineDash(GUIDE_DASH_PX);
  ctx.globalAlpha = GUIDE_ALPHA;
  ctx.strokeStyle = colors.up;
  strokeAcross(ctx, hist.upGuideY, W);
  ctx.strokeStyle = colors.down;
  strokeAcross(ctx, hist.downGuideY, W);
  ctx.setLineDash([]);
  for (const bar of hist.bars) {
    ctx.globalAlpha = bar.alpha;
    ctx.fillStyle = colors[bar.side];
    ctx.fillRect(bar.x, bar.y, bar.w, bar.h);
  }
  ctx.globalAlpha = 1;
}

function render(view, reading, nowMs) {
  const { market, spx, measures } = readMarket(reading, nowMs);
  showMood(view.market, market, marketTip(reading, measures));
  put(view.tickNumber, signedNum(reading.tick));
  putClass(view.tickNumber, tickClass(reading.tick));
  showMood(view.spx, spx, spxTip(reading, measures));
  drawHistogram(view, reading.tickExtremes);
}

// Builds the strip in `element` and starts the reading in the chosen mode; `spxPriceAt` is the
// made-up SPX price that made-up mode takes.
export function startMarketStrip(element, madeUp, spxPriceAt, env = pageEnv()) {
  const view = buildStrip(element);
  const reading = createMarketReading(env.nowMs());
  const refresh = () => render(view, reading, env.nowMs());
  if (madeUp) startMadeUpInputs(reading, spxPriceAt, env);
  else startLiveInputs(reading, refresh, env);
  refresh();
  env.every(refresh, REFRESH_MS);
  if (globalThis.ResizeObserver) new ResizeObserver(refresh).observe(view.canvas);
  return reading;
}
