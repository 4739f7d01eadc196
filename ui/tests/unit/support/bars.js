// Bar fixtures for the analysis engines' tests.

// Times are written with their New York offset: -04:00 in daylight time, -05:00 otherwise.
export const at = (iso) => Date.parse(iso) / 1000;

// Bars every stepS seconds from startIso. A row is a close (a flat bar with volume 1) or
// [o, h, l, c, v].
export function barsFrom(startIso, stepS, rows) {
  const t0 = at(startIso);
  return rows.map((row, i) => {
    const t = t0 + i * stepS;
    if (typeof row === 'number') return { t, o: row, h: row, l: row, c: row, v: 1 };
    const [o, h, l, c, v] = row;
    return { t, o, h, l, c, v };
  });
}

// Seeded pseudo-random numbers in [0, 1) (mulberry32).
export function seededRandom(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let x = Math.imul(a ^ (a >>> 15), 1 | a);
    x = (x + Math.imul(x ^ (x >>> 7), 61 | x)) ^ x;
    return ((x ^ (x >>> 14)) >>> 0) / 4294967296;
  };
}

const DAY_S = 86400;

// A live chart of 5-minute bars over extended hours for many days, as ticks build it: each step
// either puts a price into the newest bar or opens the next bar (now and then after an overnight
// or weekend gap, or several at once as a resync appends them), and rarely edits an older bar in
// place, as a resync does, changing the version. Prices move on a 0.25 grid around `centre`, so
// closes often sit exactly on round levels. Calls visit(bars, version, stepIndex) after each step.
export function walkLiveChart({ seed, steps, startIso, centre = 100, visit }) {
  const rand = seededRandom(seed);
  const bars = [];
  let version = 0;
  let t = at(startIso);
  let price = centre;
  const move = () => {
    const drift = (centre - price) * 0.02;
    price = Math.round((price + drift + (rand() - 0.5) * 1.5) * 4) / 4;
    return price;
  };
  const open = () => {
    const p = move();
    bars.push({ t, o: p, h: p, l: p, c: p, v: rand() < 0.1 ? 0 : Math.floor(rand() * 500) });
  };
  open();
  for (let k = 0; k < steps; k++) {
    const r = rand();
    if (r < 0.6) {
      const b = bars[bars.length - 1];
      const p = move();
      if (p > b.h) b.h = p;
      if (p < b.l) b.l = p;
      b.c = p;
      b.v += Math.floor(rand() * 50);
    } else if (r < 0.995) {
      const gap = rand();
      if (gap < 0.01) t += 2 * DAY_S + 3600;
      else if (gap < 0.04) t += 7 * 3600;
      else t += 300;
      const many = rand() < 0.05 ? 2 + Math.floor(rand() * 4) : 1;
      for (let j = 0; j < many; j++) {
        open();
        if (j < many - 1) t += 300;
      }
    } else if (bars.length > 2) {
      const b = bars[Math.floor(rand() * (bars.length - 1))];
      b.c = Math.max(b.l, Math.min(b.h, b.c + 0.25));
      b.v += 10;
      version++;
    }
    visit(bars, version, k);
  }
  return bars;
}
