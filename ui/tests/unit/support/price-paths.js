// Bar builders for the structure, gap, sweep and zone engines' tests: bars from their high, low and
// close, random walks in calm and wild stretches, and paths through turning points.

import { seededRandom } from './bars.js';

// A bar from its high, low and close; the open defaults to the close.
export function bar(h, l, c, over = {}) {
  return { t: 0, o: c, h, l, c, v: 1, ...over };
}

// Gives a bar list consecutive start times, stepS apart from startS.
export function timed(bars, startS = 1752658200, stepS = 60) {
  bars.forEach((b, k) => { b.t = startS + k * stepS; });
  return bars;
}

// A random walk in calm and wild stretches, so gaps, sweeps and breaks of every kind occur. Each
// bar is delivered as a few ticks: onTick(bars) runs after each tick is put into the newest bar.
// With tickSize, prices lie on its multiples, as real ones do, so equal prices are common.
export function randomSeries({ seed, count, start = 100, stepS = 60, startS = 1752658200, tickSize = 0, onTick }) {
  const rnd = seededRandom(seed);
  const bars = [];
  let p = start;
  let wild = 1;
  for (let k = 0; k < count; k++) {
    if (rnd() < 0.05) wild = rnd() < 0.5 ? 1 : 4;
    const drift = (rnd() - 0.5) * 0.002 * start * wild;
    const o = tickSize ? Math.round(p / tickSize) * tickSize : p;
    const b = { t: startS + k * stepS, o, h: o, l: o, c: o, v: 0 };
    bars.push(b);
    const ticks = 1 + Math.floor(rnd() * 4);
    for (let j = 0; j < ticks; j++) {
      p += drift / ticks + (rnd() - 0.5) * 0.001 * start * wild;
      const price = tickSize ? Math.round(p / tickSize) * tickSize : p;
      b.h = Math.max(b.h, price);
      b.l = Math.min(b.l, price);
      b.c = price;
      b.v += 1 + Math.floor(rnd() * 50);
      onTick?.(bars);
    }
  }
  return bars;
}

// Bars along a path through the given turning points, one price step of 1 per bar; each bar spans
// 0.5 either side of its price and opens and closes on it, so every turning point at least three
// steps from its neighbours is a swing.
export function zigzag(points) {
  const xs = [points[0]];
  for (const to of points.slice(1)) {
    let x = xs[xs.length - 1];
    while (x !== to) {
      x += Math.sign(to - x);
      xs.push(x);
    }
  }
  return xs.map((x) => bar(x + 0.5, x - 0.5, x));
}
