// Series functions of the script language, over Float64Arrays, oldest bar first.
//
// Moving windows cost a fixed number of passes whatever their length: the bars are cut into blocks
// of the window's length; a window spans at most two blocks, so it joins the tail of one block
// (stored for every position, from the back) with the head of the next (kept running, from the
// front). A NaN in a window propagates into its result through the aggregates.

// A length as the functions use it: whole (rounded down) and at least 1, else null.
export function windowLength(len) {
  const whole = Math.floor(len);
  return Number.isFinite(whole) && whole >= 1 ? whole : null;
}

const nanSeries = (n) => new Float64Array(n).fill(NaN);

// tail[i] sums the values from i to the end of i's block.
function tailSums(x, L) {
  const n = x.length;
  const tail = new Float64Array(n);
  for (let i = n - 1; i >= 0; i--) tail[i] = i % L === L - 1 || i === n - 1 ? x[i] : x[i] + tail[i + 1];
  return tail;
}

// The windows' sums, NaN before the first full window: a tail and the running sum of the head.
function windowSums(x, L) {
  const n = x.length;
  const out = nanSeries(n);
  const tail = tailSums(x, L);
  let head = 0;
  for (let i = 0; i < n; i++) {
    head = i % L === 0 ? x[i] : head + x[i];
    if (i < L - 1) continue;
    const s = i - L + 1;
    out[i] = s % L === 0 ? head : tail[s] + head;
  }
  return out;
}

// The windows' highest (sign 1) or lowest (sign -1) values, taken as the highest of x * sign.
function windowHighest(x, L, sign) {
  const n = x.length;
  const out = nanSeries(n);
  const tail = new Float64Array(n);
  for (let i = n - 1; i >= 0; i--) tail[i] = i % L === L - 1 || i === n - 1 ? sign * x[i] : Math.max(sign * x[i], tail[i + 1]);
  let head = 0;
  for (let i = 0; i < n; i++) {
    head = i % L === 0 ? sign * x[i] : Math.max(head, sign * x[i]);
    if (i < L - 1) continue;
    const s = i - L + 1;
    out[i] = sign * (s % L === 0 ? head : Math.max(tail[s], head));
  }
  return out;
}

const fits = (L, n) => L !== null && L <= n;

export function sma(x, len) {
  const L = windowLength(len);
  if (!fits(L, x.length)) return nanSeries(x.length);
  const out = windowSums(x, L);
  for (let i = 0; i < out.length; i++) out[i] /= L;
  return out;
}

export function highest(x, len) {
  const L = windowLength(len);
  return fits(L, x.length) ? windowHighest(x, L, 1) : nanSeries(x.length);
}

export function lowest(x, len) {
  const L = windowLength(len);
  return fits(L, x.length) ? windowHighest(x, L, -1) : nanSeries(x.length);
}

// Around the window's mean, dividing by the length. The values are taken relative to the series'
// first finite value, so that prices far from zero keep their precision in the sum of squares.
export function stdev(x, len) {
  const L = windowLength(len);
  const n = x.length;
  if (!fits(L, n)) return nanSeries(n);
  let ref = 0;
  for (let i = 0; i < n; i++) {
    if (Number.isFinite(x[i])) {
      ref = x[i];
      break;
    }
  }
  const y = new Float64Array(n);
  for (let i = 0; i < n; i++) y[i] = x[i] - ref;
  const sums = windowSums(y, L);
  for (let i = 0; i < n; i++) y[i] *= y[i];
  const squares = windowSums(y, L);
  for (let i = 0; i < n; i++) {
    const mean = sums[i] / L;
    squares[i] = Math.sqrt(Math.max(0, squares[i] / L - mean * mean));
  }
  return squares;
}

// Weights 1 for the oldest value of the window up to length for the newest. Block heads weigh from
// the block's start and tails from their own first value, so a window is its tail's weighted sum,
// plus its head's, plus the head's plain sum once for every value of the tail.
export function wma(x, len) {
  const L = windowLength(len);
  const n = x.length;
  const out = nanSeries(n);
  if (!fits(L, n)) return out;
  const tail = tailSums(x, L);
  const tailW = new Float64Array(n);
  for (let i = n - 1; i >= 0; i--) tailW[i] = i % L === L - 1 || i === n - 1 ? x[i] : tailW[i + 1] + tail[i];
  const weights = (L * (L + 1)) / 2;
  let head = 0;
  let headW = 0;
  for (let i = 0; i < n; i++) {
    head = i % L === 0 ? x[i] : head + x[i];
    headW = i % L === 0 ? x[i] : headW + (i % L + 1) * x[i];
    if (i < L - 1) continue;
    const s = i - L + 1;
    out[i] = (s % L === 0 ? headW : tailW[s] + headW + (L - (s % L)) * head) / weights;
  }
  return out;
}

// Exponential average with factor k: NaN seeds it again with the next value.
function smooth(x, k) {
  const n = x.length;
  const out = new Float64Array(n);
  let avg = NaN;
  for (let i = 0; i < n; i++) {
    avg = Number.isNaN(avg) ? x[i] : x[i] * k + avg * (1 - k);
    out[i] = avg;
  }
  return out;
}

export function ema(x, len) {
  const L = windowLength(len);
  return L === null ? nanSeries(x.length) : smooth(x, 2 / (L + 1));
}

export function rma(x, len) {
  const L = windowLength(len);
  return L === null ? nanSeries(x.length) : smooth(x, 1 / L);
}

export function change(x, len) {
  const L = windowLength(len);
  const n = x.length;
  const out = nanSeries(n);
  if (L === null) return out;
  for (let i = L; i < n; i++) out[i] = x[i] - x[i - L];
  return out;
}

// True range from the bars' own highs, lows and closes.
export function trueRange(high, low, close) {
  const n = close.length;
  const out = new Float64Array(n);
  for (let i = 0; i < n; i++) {
    const range = high[i] - low[i];
    out[i] = i === 0 ? range : Math.max(range, Math.abs(high[i] - close[i - 1]), Math.abs(low[i] - close[i - 1]));
  }
  return out;
}

export function rsi(x, len) {
  const n = x.length;
  const gain = new Float64Array(n);
  const loss = new Float64Array(n);
  for (let i = 1; i < n; i++) {
    gain[i] = Math.max(x[i] - x[i - 1], 0);
    loss[i] = Math.max(x[i - 1] - x[i], 0);
  }
  const G = rma(gain, len);
  const L = rma(loss, len);
  const out = new Float64Array(n);
  for (let i = 0; i < n; i++) out[i] = L[i] === 0 ? 100 : 100 - 100 / (1 + G[i] / L[i]);
  return out;
}

// Work of each function in passes over the bars, for the run's step count.
export const PASSES = { sma: 2, highest: 2, lowest: 2, stdev: 6, wma: 3, ema: 1, rma: 1, change: 1, tr: 1, rsi: 4 };
