// Bars for the benchmarks of the gap, sweep, zone and structure engines and their overlays.

import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const { seededRandom } = await import(join(here, '..', '..', '..', 'ui', 'tests', 'unit', 'support', 'bars.js'));

// `count` bars stepS apart from startS, of a price around 5000 on a 0.25 grid, in calm and wild
// stretches so that every pattern occurs.
export function walkBars(count, seed, stepS, startS) {
  const rand = seededRandom(seed);
  const bars = [];
  let p = 5000;
  let wild = 1;
  for (let i = 0; i < count; i++) {
    if (rand() < 0.03) wild = rand() < 0.6 ? 1 : 4;
    const o = p;
    p = Math.round((p + (5000 - p) * 0.002 + (rand() - 0.5) * 2 * wild) * 4) / 4;
    bars.push({
      t: startS + i * stepS, o, h: Math.max(o, p) + Math.round(rand() * 4) / 4, l: Math.min(o, p) - Math.round(rand() * 4) / 4,
      c: p, v: Math.floor(rand() * 1000),
    });
  }
  return bars;
}
