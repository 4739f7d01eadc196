// The show flags: key, default, the side panel's row name (or mark, inside the row `row`),
// its small suffix, and the card that holds it. The defaults decide, whatever the markup shows.
export const SHOW_FLAGS = [
  { key: 'eth', def: true, label: 'Extended hours', card: 'Key levels' },
  { key: 'pd', def: true, label: 'Prev high', card: 'Key levels' },
  { key: 'pdl', def: true, label: 'Prev low', card: 'Key levels' },
  { key: 'pc', def: true, label: 'Prev close', card: 'Key levels' },
  { key: 'on', def: true, label: 'Overnight H/L', card: 'Key levels' },
  { key: 'orb', def: true, label: 'Open range', card: 'Key levels' },
  { key: 'em', def: true, label: 'Exp. move', card: 'Key levels' },
  { key: 'op', def: false, label: 'Today open', card: 'Key levels' },
  { key: 'hl', def: true, label: 'Day H/L', card: 'Key levels' },
  { key: 'pw', def: true, label: 'Prev week', card: 'Key levels' },
  { key: 'rn', def: false, label: 'Round #', card: 'Key levels' },
  { key: 'sweep', def: true, label: 'Sweeps', mark: true, row: 'Tests', card: 'Key levels' },
  { key: 'lvl', def: true, label: 'Retests', mark: true, row: 'Tests', card: 'Key levels' },
  { key: 'vwap', def: true, label: 'VWAP', card: 'Indicators' },
  { key: 'vwx', def: true, label: 'Marks', mark: true, row: 'VWAP', card: 'Indicators' },
  { key: 'sd', def: true, label: 'Supply & demand', suffix: 'major', card: 'Indicators' },
  { key: 'fvg', def: false, label: 'Fair value gaps', card: 'Indicators' },
  { key: 'svp', def: true, label: 'Session volume', suffix: 'profile', card: 'Indicators' },
  { key: 'big', def: false, label: 'Big trades', card: 'Indicators' },
  { key: 'delta', def: false, label: 'Delta', suffix: 'CVD', card: 'Indicators' },
  { key: 'bnr', def: false, label: 'Break and retest', suffix: 'HH/HL', card: 'Indicators' },
  { key: 'mtf', def: true, label: 'Trend row', suffix: '1m 5m 15m 1h', card: 'Indicators' },
  { key: 'vol', def: true, label: 'Volume', suffix: 'avg 20', card: 'Indicators' },
  { key: 'vread', def: true, label: 'Volume read', suffix: 'RVOL · 8 up', card: 'Indicators' },
  { key: 'trend', def: false, label: 'Trend candles', suffix: 'EMA 9/21', card: 'Indicators' },
  { key: 'fills', def: true, label: "Today's fills on chart", card: 'My IBKR trades' },
];

export const SHOW_KEYS = SHOW_FLAGS.map((f) => f.key);

export function defaultShow() {
  const show = {};
  for (const f of SHOW_FLAGS) show[f.key] = f.def;
  return show;
}
