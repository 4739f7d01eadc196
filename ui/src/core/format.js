// Numbers as the page prints them: prices with two decimals, volumes whole or in "K" and "M", and
// signed values with "+" or "−" (U+2212, never a hyphen). Every signed number of the page goes
// through `signed`, so a sign looks the same in the legend, the panel, the top bar and the strip.
// Pure: imports nothing.

export const MINUS = '\u2212';
// What a missing number shows.
export const MISSING = '\u2014';

export const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

const grouped = new Intl.NumberFormat('en-US', { maximumFractionDigits: 0 });

function digits(magnitude, decimals, group) {
  return group && decimals === 0 ? grouped.format(Math.round(magnitude)) : magnitude.toFixed(decimals);
}

// A price or any unsigned reading: 5012.25 → "5012.25", −3 → "−3.00"; "—" when not a number.
export function fixed(value, decimals = 2) {
  if (!isNum(value)) return MISSING;
  return (value < 0 ? MINUS : '') + digits(Math.abs(value), decimals, false);
}

export const price = (value) => fixed(value, 2);

// "+" from 0 up, "−" below; the sign follows the value itself, so −0.001 reads "−0.00" and agrees
// with a colour chosen from the same value. Options: decimals (2), group (thousands separators,
// whole numbers only), big (from a million on: whole millions "M", from a billion two decimals
// and "B"). "—" when not a number.
export function signed(value, { decimals = 2, group = false, big = false } = {}) {
  if (!isNum(value)) return MISSING;
  const sign = value >= 0 ? '+' : MINUS;
  const mag = Math.abs(value);
  if (big && mag >= 1e9) return `${sign}${(mag / 1e9).toFixed(2)}B`;
  if (big && mag >= 1e6) return `${sign}${Math.round(mag / 1e6)}M`;
  return sign + digits(mag, decimals, group);
}

// A signed percentage: "+1.25%".
export const signedPercent = (value, decimals = 2) => (isNum(value) ? `${signed(value, { decimals })}%` : MISSING);

// Whole below 1,000 (or below `kFrom`), then thousands with one decimal and "K", from a million
// millions with one decimal and "M". A count that would read "1000.0K" reads "1.0M".
export function volume(value, kFrom = 1e3) {
  if (!isNum(value)) return MISSING;
  const sign = value < 0 ? MINUS : '';
  const mag = Math.abs(value);
  if (mag >= 1e6 || (mag >= kFrom && Math.round(mag / 100) >= 10000)) return `${sign}${(mag / 1e6).toFixed(1)}M`;
  if (mag >= kFrom) return `${sign}${(mag / 1e3).toFixed(1)}K`;
  return sign + Math.round(mag);
}
