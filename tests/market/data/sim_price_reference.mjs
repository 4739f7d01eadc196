// An independent reading of the simulated price formula, in JavaScript: doubles are IEEE 754
// binary64 here too, and BigInt stands in for the unsigned 64-bit integer arithmetic. Its output
// is committed beside it as sim_price_golden.txt, which the C++ test compares against bit for bit.
//
//   node sim_price_reference.mjs > sim_price_golden.txt
//
// Output lines (one per case, blank-separated):
//   seed <symbol> <sim_seed as 16 hex digits>
//   base <symbol> <sim_base_price as 16 hex digits of its bit pattern> <decimal>
//   price <symbol> <t> <sim_price as 16 hex digits of its bit pattern> <decimal>

const MASK = (1n << 64n) - 1n;
const u64 = (x) => x & MASK;

const G = 0x9E3779B97F4A7C15n;

function fmix64(x) {
  x = u64(x);
  x ^= x >> 33n;
  x = u64(x * 0xFF51AFD7ED558CCDn);
  x ^= x >> 33n;
  x = u64(x * 0xC4CEB9FE1A85EC53n);
  x ^= x >> 33n;
  return x;
}

function group(symbol) {
  if (["ES", "MES", "SPY", "SPX"].includes(symbol)) return "SPX";
  if (["NQ", "MNQ", "QQQ", "NDX"].includes(symbol)) return "NDX";
  if (["YM", "MYM", "DOW", "DJIA", "INDU", "DJI"].includes(symbol)) return "DJI";
  return symbol;
}

function bytes(text) {
  return [...new TextEncoder().encode(text)].map(BigInt);
}

function simSeed(symbol) {
  let h = 0x14650FB0739D0383n;
  for (const b of bytes(group(symbol))) h = u64((h ^ b) * 0x100000001B3n);
  return h;
}

const BASE = {
  ES: 7725, MES: 7725, SPX: 7700, SPY: 768, NQ: 26900, MNQ: 26900, NDX: 26800, QQQ: 611,
  YM: 46700, MYM: 46700, DJI: 46500, DOW: 46500, DJIA: 46500, INDU: 46500, VIX: 15.5, NVDA: 212,
};

function simBasePrice(symbol) {
  if (Object.hasOwn(BASE, symbol)) return BASE[symbol];
  return Number((simSeed(symbol) % 400n) + 50n);
}

// Number(bigint) rounds to nearest, ties to even, like a C++ uint64 -> double conversion.
function noise(k, s) {
  const x = fmix64(u64(BigInt.asUintN(64, k) * G) ^ s);
  return Number(x) * 2 ** -64 * 2 + -1;
}

const I64_MAX = (1n << 63n) - 1n;
const I64_MIN = -(1n << 63n);

function floorToI64(e) {
  const f = Math.floor(e);
  if (Number.isNaN(f)) return 0n;
  if (f >= 2 ** 63) return I64_MAX;
  if (f < -(2 ** 63)) return I64_MIN;
  return BigInt(f);
}

function term(t, period, amplitude, seed) {
  const e = t / period;
  const k = floorToI64(e);
  const f = e - Number(k);
  const w = (3 - (f + f)) * (f * f);
  const k1 = BigInt.asIntN(64, k + 1n);
  return (noise(k1, seed) * w + (1 - w) * noise(k, seed)) * amplitude;
}

const OCTAVES = [
  [600, 0.0005], [3600, 0.0013], [14400, 0.0024], [86400, 0.006], [604800, 0.016], [3456000, 0.04],
];

function simPrice(symbol, tBig) {
  const t = Number(tBig);
  let s = simSeed(symbol);
  let sum = 0;
  for (const [period, amplitude] of OCTAVES) {
    sum = sum + term(t, period, amplitude, s);
    s = u64(s + 7919n);
  }
  let h = 7n;
  for (const b of bytes(symbol)) h = u64(h * 31n + b);
  const t180 = term(t, 180, 0.00025, h);
  const t20 = term(t, 20, 0.00008, u64(h + 1n));
  return ((sum + (t20 + t180)) + 1) * simBasePrice(symbol);
}

function bits(x) {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, x);
  return view.getBigUint64(0).toString(16).padStart(16, "0");
}

const hex = (x) => x.toString(16).padStart(16, "0");

const SYMBOLS = [
  "ES", "MES", "SPX", "SPY", "NQ", "MNQ", "NDX", "QQQ", "YM", "MYM", "DJI", "DOW", "DJIA", "INDU",
  "VIX", "NVDA", "AAPL", "TSLA", "BRK.B", "AD-NYSE", "X",
];
const TIMES = [
  0n, -1n, 1n, 19n, 20n, 59n, 60n, 179n, 180n, 599n, 600n, -86401n, -1234567890n,
  1700000000n, 1710054000n, 1767225600n, 1767225617n, 4102444800n,
  1n << 53n, (1n << 53n) + 1n, I64_MAX, I64_MIN,
];

const lines = [];
for (const symbol of SYMBOLS) {
  lines.push(`seed ${symbol} ${hex(simSeed(symbol))}`);
  lines.push(`base ${symbol} ${bits(simBasePrice(symbol))} ${simBasePrice(symbol)}`);
}
for (const symbol of SYMBOLS) {
  for (const t of TIMES) {
    const p = simPrice(symbol, t);
    lines.push(`price ${symbol} ${t} ${bits(p)} ${p}`);
  }
}
process.stdout.write(lines.join("\n") + "\n");
