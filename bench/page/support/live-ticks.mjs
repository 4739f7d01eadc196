// Shared parts of the node benchmarks of the page's engines under live ticks: command-line
// options, the median, and timing a run of ticks that move a chart's newest bar. (Kept out of
// bench/page itself, whose *.mjs files scripts/bench.sh runs one by one.)

// option('--ticks', 20000) reads a number after its name; flag('--json') whether it is given.
export function benchArgs(argv = process.argv.slice(2)) {
  return {
    option(name, fallback) {
      const at = argv.indexOf(name);
      return at >= 0 ? Number(argv[at + 1]) : fallback;
    },
    flag: (name) => argv.includes(name),
  };
}

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Tick k of a live chart ({bars, rand}): a price up to spread / 2 from the newest close (on
// multiples of grid when given) goes into the newest bar, or, every ticksPerBar ticks, opens the
// next bar one bar length later.
export function moveNewestBar(chart, k, { ticksPerBar, spread, grid = 0, stepS = 60 }) {
  const bars = chart.bars;
  const last = bars[bars.length - 1];
  const raw = last.c + (chart.rand() - 0.5) * spread;
  const price = grid ? Math.round(raw / grid) * grid : raw;
  if (k % ticksPerBar === ticksPerBar - 1) {
    bars.push({ t: last.t + stepS, o: price, h: price, l: price, c: price, v: 1 });
  } else {
    if (price > last.h) last.h = price;
    if (price < last.l) last.l = price;
    last.c = price;
    last.v += 1;
  }
}

// Per-tick cost in µs of `ticks` ticks (moveNewestBar with `move`), each followed by work(chart),
// which returns a number so that the work cannot be left out. Afterwards, untimed, the chart gets
// its bar count back under a new version and settle(chart) brings its engines up to date again.
export function timeTicks(chart, ticks, work, move, settle) {
  const size = chart.bars.length;
  let sink = 0;
  const t0 = process.hrtime.bigint();
  for (let k = 0; k < ticks; k++) {
    moveNewestBar(chart, k, move);
    sink += work(chart);
  }
  const us = Number(process.hrtime.bigint() - t0) / 1000 / ticks;
  chart.bars.length = size;
  chart.version++;
  settle(chart);
  if (Number.isNaN(sink)) throw new Error('no work done');
  return us;
}
