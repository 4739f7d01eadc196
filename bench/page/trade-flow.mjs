// Benchmark of the trade flow under live trades, and the stored size of a full day of it, in node:
//   node bench/page/trade-flow.mjs [--ticks N] [--rounds R] [--json]
// An ES chart of 1-minute bars ending at 11:00 New York gets trades that move its newest bar, with
// a new bar every 50 trades. Each trade goes into the trade flow; then, as a frame asks for them,
// the per-bar delta and CVD are brought up to date, the bubbles of the 200 visible bars are
// chosen and placed, and the session profile is brought up to date. Reports the cost of a trade at
// 1,000 and at 100,000 bars beside the baseline, the same work with fresh engines over 1,000 bars
// (what a frame without the caches pays), measured in the same run as medians over rounds that
// alternate between the sizes. Then the characters that a full day of six symbols' trade flow
// takes in storage (1,440 minutes of delta and the 1,500 big trades the log keeps, each), in the
// stored form and in a plain JSON form of the same records, beside 200 drawings.

import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const analysis = join(here, '..', '..', 'ui', 'src', 'analysis');
const { createTradeFlow } = await import(join(analysis, 'trade-flow.js'));
const { createDeltaEngine } = await import(join(analysis, 'flow-delta.js'));
const { bubblePlace, bubblesToDraw } = await import(join(analysis, 'big-trades.js'));
const { createSessionProfile } = await import(join(analysis, 'session-profile.js'));
const { ownVolume } = await import(join(analysis, 'volume-reading.js'));
const { serialiseBigLog, serialiseDeltaDay, dateOfDay } = await import(join(analysis, 'flow-stored.js'));
const { nyDayNumber } = await import(join(analysis, 'ny-day.js'));
const { seededRandom } = await import(join(here, '..', '..', 'ui', 'tests', 'unit', 'support', 'bars.js'));

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? Number(args[at + 1]) : fallback;
};
const TICKS = option('--ticks', 20000);
const ROUNDS = option('--rounds', 9);
const asJson = args.includes('--json');
const TICKS_PER_BAR = 50;
const BASELINE_TICKS = 200;
const SIZES = [1000, 100000];
const VISIBLE = 200;
// Wednesday 2025-07-16: midnight and 11:00 New York.
const MIDNIGHT_S = Date.parse('2025-07-16T00:00:00-04:00') / 1000;
const END_S = Date.parse('2025-07-16T11:00:00-04:00') / 1000;

// A chart of `count` 1-minute bars ending at 11:00, and a trade flow that has seen the day's ES
// trades up to then, with SPX prices among them so big trades carry an index price.
function makeChart(count, seed) {
  const rand = seededRandom(seed);
  const bars = [];
  let p = 6300;
  for (let i = 0; i < count; i++) {
    const o = p;
    p = Math.round((p + (6300 - p) * 0.001 + (rand() - 0.5) * 2) * 4) / 4;
    bars.push({ t: END_S - (count - 1 - i) * 60, o, h: Math.max(o, p) + 0.25, l: Math.min(o, p) - 0.25, c: p, v: Math.floor(rand() * 1000) });
  }
  const flow = createTradeFlow();
  for (let t = MIDNIGHT_S * 1000; t < END_S * 1000; t += 1200) {
    if (t % 60000 === 0) flow.onTick({ symbol: 'SPX', t, price: p - 10, size: 0, side: 0 });
    flow.onTick({ symbol: 'ES', t, price: p, size: rand() < 0.01 ? 60 : 1 + Math.floor(rand() * 5), side: rand() < 0.5 ? 1 : -1 });
  }
  let dayStart = count - 1;
  while (dayStart > 0 && bars[dayStart - 1].t >= MIDNIGHT_S) dayStart--;
  return { bars, flow, rand, dayStart, version: 0, engines: null, tMs: END_S * 1000 };
}

const engines = (flow) => ({ delta: createDeltaEngine(flow), profile: createSessionProfile() });

// What a frame asks after a trade.
function frameWork(chart, e) {
  const { bars, flow } = chart;
  const n = bars.length;
  const { cvd } = e.delta.update(bars, { version: chart.version, flowSym: 'ES', tfS: 60 });
  const first = bars[n - VISIBLE].t;
  const shown = bubblesToDraw(flow.bigTradesToday('ES', chart.tMs / 1000), first, bars[n - 1].t, 60);
  let placed = 0;
  for (const rec of shown) placed += bubblePlace(rec, bars, 'ES', 'ES')?.k ?? 0;
  const profile = e.profile.update(bars, {
    version: chart.version, dayStart: chart.dayStart, volOf: ownVolume, visibleSpan: 40, paneH: 600,
  });
  return cvd[n - 1] + placed + (profile ? profile.poc : 0);
}

function trade(chart, k) {
  const { bars } = chart;
  const last = bars[bars.length - 1];
  const price = Math.round((last.c + (chart.rand() - 0.5) * 0.75) * 4) / 4;
  const size = chart.rand() < 0.02 ? 30 : 1 + Math.floor(chart.rand() * 5);
  chart.tMs += 1200;
  chart.flow.onTick({ symbol: 'ES', t: chart.tMs, price, size, side: chart.rand() < 0.5 ? 1 : -1 });
  if (k % TICKS_PER_BAR === TICKS_PER_BAR - 1) {
    bars.push({ t: last.t + 60, o: price, h: price, l: price, c: price, v: size });
  } else {
    if (price > last.h) last.h = price;
    if (price < last.l) last.l = price;
    last.c = price;
    last.v += size;
  }
}

// Per-trade cost in µs of `ticks` trades; the bars go back to their count afterwards, untimed.
// The flow keeps the trades: the day only grows, as it does live.
function measure(chart, ticks, fresh) {
  const size = chart.bars.length;
  let sink = 0;
  const t0 = process.hrtime.bigint();
  for (let k = 0; k < ticks; k++) {
    trade(chart, k);
    sink += frameWork(chart, fresh ? engines(chart.flow) : chart.engines);
  }
  const us = Number(process.hrtime.bigint() - t0) / 1000 / ticks;
  chart.bars.length = size;
  chart.tMs = END_S * 1000;
  chart.version++;
  frameWork(chart, chart.engines);
  if (Number.isNaN(sink)) throw new Error('no work done');
  return us;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function prepared(n, seed) {
  const chart = makeChart(n, seed);
  chart.engines = engines(chart.flow);
  frameWork(chart, chart.engines);
  return chart;
}

const charts = SIZES.map((n, i) => prepared(n, 17 + i));
const baseChart = prepared(1000, 99);

for (const chart of charts) measure(chart, TICKS, false);
measure(baseChart, BASELINE_TICKS, true);
const samples = { baseline: [], ...Object.fromEntries(SIZES.map((n) => [n, []])) };
for (let r = 0; r < ROUNDS; r++) {
  samples.baseline.push(measure(baseChart, BASELINE_TICKS, true));
  charts.forEach((chart, i) => samples[SIZES[i]].push(measure(chart, TICKS, false)));
}
const fullAt100k = measure(charts[1], 3, true);

// ---- stored size of a full day ----

// A full day of one symbol: a delta for every minute of the New York day and the 1,500 big
// trades a log keeps, spread over the day, with the prices, sizes and index prices of its kind.
function fullDay(symbol, { price, tick, deltaScale, bigSize, index }, rand) {
  const dayN = nyDayNumber(MIDNIGHT_S);
  const m = new Map();
  for (let k = 0; k < 1440; k++) m.set(MIDNIGHT_S + 60 * k, Math.round((rand() - 0.5) * 2 * deltaScale));
  const list = [];
  let p = price;
  let t = MIDNIGHT_S * 1000;
  for (let k = 0; k < 1500; k++) {
    t += Math.floor(rand() * 115000);
    p = Math.round((p + (rand() - 0.5) * 40 * tick) / tick) * tick;
    p = Number(p.toFixed(2));
    const rec = { t: t / 1000, p, s: bigSize + Math.floor(rand() * bigSize * 4), side: rand() < 0.5 ? 1 : -1 };
    if (index) rec.q = { [index]: Number((p - 9.37).toFixed(2)) };
    list.push(rec);
  }
  const stored = { delta: serialiseDeltaDay({ dayN, m }), big: serialiseBigLog({ dayN, list }) };
  const plain = {
    delta: JSON.stringify({ day: dateOfDay(dayN), m: [...m] }),
    big: JSON.stringify({ day: dateOfDay(dayN), list }),
  };
  const chars = (texts) => `qv.delta.${symbol}`.length + texts.delta.length + `qv.big.${symbol}`.length + texts.big.length;
  return { symbol, stored: chars(stored), plain: chars(plain) };
}

const KINDS = {
  ES: { price: 6300, tick: 0.25, deltaScale: 3000, bigSize: 50, index: 'SPX' },
  NQ: { price: 23000, tick: 0.25, deltaScale: 1500, bigSize: 20, index: 'NDX' },
  YM: { price: 44000, tick: 1, deltaScale: 500, bigSize: 20, index: 'DJI' },
  RTY: { price: 2250, tick: 0.1, deltaScale: 400, bigSize: 20, index: null },
  NVDA: { price: 172, tick: 0.01, deltaScale: 200000, bigSize: 5000, index: null },
  SPY: { price: 630, tick: 0.01, deltaScale: 150000, bigSize: 5000, index: null },
};
const sizeRand = seededRandom(2025);
const days = Object.entries(KINDS).map(([symbol, kind]) => fullDay(symbol, kind, sizeRand));
const drawing = (k) => ({ id: 1752670000000 + k, type: 'trend', color: '#93b8ff', pts: [{ t: END_S - 3600 - k * 60, p: 6301.25 }, { t: END_S - k * 60, p: 6312.5 }] });
const drawingsChars = 'qv.drawings.ES'.length + JSON.stringify(Array.from({ length: 200 }, (_, k) => drawing(k))).length;

const baseline = median(samples.baseline);
const report = {
  node: process.version, ticks: TICKS, rounds: ROUNDS,
  baselineUs: baseline,
  tickUs: Object.fromEntries(SIZES.map((n) => [n, median(samples[n])])),
  fullAt100kUs: fullAt100k,
  spread: Object.fromEntries(SIZES.map((n) => [n, [Math.min(...samples[n]), Math.max(...samples[n])]])),
  storage: {
    perSymbol: days,
    storedChars: days.reduce((a, d) => a + d.stored, 0),
    plainChars: days.reduce((a, d) => a + d.plain, 0),
    drawings200Chars: drawingsChars,
  },
};
report.ratios = {
  tick1kToBaseline: report.tickUs[1000] / baseline,
  tick100kToBaseline: report.tickUs[100000] / baseline,
  tick100kTo1k: report.tickUs[100000] / report.tickUs[1000],
  full100kToBaseline: fullAt100k / baseline,
};

if (asJson) {
  console.log(JSON.stringify(report, null, 2));
} else {
  const us = (x) => `${x.toFixed(2)} µs`;
  const kb = (chars) => `${chars.toLocaleString('en-US')} characters (${(chars * 2 / 1024).toFixed(0)} KiB as UTF-16)`;
  console.log(`trade flow per trade (delta and CVD, bubbles, session profile), node ${report.node}; medians of ${ROUNDS} rounds of ${TICKS} trades`);
  console.log(`baseline: the same with fresh engines over 1,000 bars   ${us(baseline)}`);
  for (const n of SIZES) {
    const [lo, hi] = report.spread[n];
    console.log(`trade at ${n.toLocaleString('en-US').padStart(7)} bars   ${us(report.tickUs[n]).padStart(10)}  (rounds ${lo.toFixed(2)}–${hi.toFixed(2)})  `
      + `${report.ratios[n === 1000 ? 'tick1kToBaseline' : 'tick100kToBaseline'].toFixed(4)} × baseline`);
  }
  console.log(`trade at 100,000 / trade at 1,000 bars: ${report.ratios.tick100kTo1k.toFixed(2)}`);
  console.log(`fresh engines over 100,000 bars: ${report.ratios.full100kToBaseline.toFixed(0)} × baseline`);
  const s = report.storage;
  console.log(`a full day of trade flow, six symbols (${days.map((d) => d.symbol).join(', ')}), keys and values:`);
  console.log(`  stored form ${kb(s.storedChars)}; the same records as plain JSON ${kb(s.plainChars)}`);
  for (const d of days) console.log(`  ${d.symbol.padEnd(5)} ${d.stored.toLocaleString('en-US').padStart(8)} (plain ${d.plain.toLocaleString('en-US')})`);
  console.log(`  beside 200 trend-line drawings: ${kb(s.drawings200Chars)}`);
}
