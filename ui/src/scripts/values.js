// Values of the script language and their conversions. A value is a number (NaN marks a missing
// value), a series (a Float64Array with one number per bar, oldest first), a text or a boolean.
// `absent` stands for an argument that was not given; every conversion reads it as NaN.

export const absent = Symbol('absent');

export const isSeries = (v) => v instanceof Float64Array;

export function toNumber(v) {
  if (typeof v === 'number') return v;
  if (typeof v === 'boolean') return v ? 1 : 0;
  if (typeof v === 'string') {
    if (v === '') return 0;
    return v.trim() === '' ? NaN : Number(v);
  }
  return NaN;
}

// A series gives its newest value; anything else is converted to a number.
export function toSingle(v) {
  if (isSeries(v)) return v.length > 0 ? v[v.length - 1] : NaN;
  return toNumber(v);
}

export function toSeries(v, n, charge) {
  if (isSeries(v)) return v;
  charge(n);
  return new Float64Array(n).fill(toNumber(v));
}

// Writing a number as text costs some fifty times a bar of arithmetic (measured over 25,000 bars:
// about 0.7 µs a value against 16 ns a step), so a series written out is charged that much, and a
// script of titles made from series stops within the same time as one of sums.
const TEXT_STEPS_PER_VALUE = 50;

export function toText(v, charge) {
  if (typeof v === 'string') return v;
  if (typeof v === 'boolean') return v ? 'true' : 'false';
  if (isSeries(v)) {
    charge(v.length * TEXT_STEPS_PER_VALUE);
    return v.join(',');
  }
  return String(toNumber(v));
}

// The truth of an indicator's overlay flag: false, 0, NaN and the empty text are false.
export function truth(v) {
  if (v === false || v === '' || v === absent) return false;
  return !(typeof v === 'number' && (v === 0 || Number.isNaN(v)));
}

// Arithmetic: bar by bar when either side is a series, else on two numbers. `charge` counts the
// work of a series before it is done.
const OPS = {
  '+': (a, b) => a + b,
  '-': (a, b) => a - b,
  '*': (a, b) => a * b,
  '/': (a, b) => a / b,
};

export function arith(op, a, b, n, charge) {
  return zipValues(a, b, OPS[op], n, charge);
}

// One function applied to one value, or bar by bar to a series.
export function mapValue(v, f, n, charge) {
  if (!isSeries(v)) return f(toNumber(v));
  charge(n);
  const out = new Float64Array(n);
  for (let i = 0; i < n; i++) out[i] = f(v[i]);
  return out;
}

// A function of two values, bar by bar when either is a series.
export function zipValues(a, b, f, n, charge) {
  const sa = isSeries(a);
  const sb = isSeries(b);
  if (!sa && !sb) return f(toNumber(a), toNumber(b));
  charge(n);
  const out = new Float64Array(n);
  if (sa && sb) {
    for (let i = 0; i < n; i++) out[i] = f(a[i], b[i]);
  } else if (sa) {
    const y = toNumber(b);
    for (let i = 0; i < n; i++) out[i] = f(a[i], y);
  } else {
    const x = toNumber(a);
    for (let i = 0; i < n; i++) out[i] = f(x, b[i]);
  }
  return out;
}
