// Timeframe codes, their lengths and labels, and the timeframe menu's contents.

// code, seconds, short label (tfLabel), chart label, menu group, menu text, menu tooltip;
// in menu order.
export const TIMEFRAMES = [
  { code: '1s', seconds: 1, label: '1s', chartLabel: '1s', group: 'Seconds', text: '1 second', tip: 'Last 30 minutes, then live' },
  { code: '15s', seconds: 15, label: '15s', chartLabel: '15s', group: 'Seconds', text: '15 seconds', tip: 'Last 4 hours, then live' },
  { code: '30s', seconds: 30, label: '30s', chartLabel: '30s', group: 'Seconds', text: '30 seconds', tip: 'Last 8 hours, then live' },
  { code: '1', seconds: 60, label: '1m', chartLabel: '1m', group: 'Minutes', text: '1 minute', tip: null },
  { code: '2', seconds: 120, label: '2m', chartLabel: '2m', group: 'Minutes', text: '2 minutes', tip: null },
  { code: '5', seconds: 300, label: '5m', chartLabel: '5m', group: 'Minutes', text: '5 minutes', tip: null },
  { code: '15', seconds: 900, label: '15m', chartLabel: '15m', group: 'Minutes', text: '15 minutes', tip: null },
  { code: '60', seconds: 3600, label: '1h', chartLabel: '1h', group: 'Hours and up', text: '1 hour', tip: null },
  { code: 'D', seconds: 86400, label: 'D', chartLabel: '1D', group: 'Hours and up', text: '1 day', tip: null },
  { code: 'W', seconds: 604800, label: 'W', chartLabel: '1W', group: 'Hours and up', text: '1 week', tip: null },
];

export const TIMEFRAME_CODES = TIMEFRAMES.map((f) => f.code);

export function isTimeframe(code) {
  return typeof code === 'string' && TIMEFRAME_CODES.includes(code);
}

export function tfSeconds(code) {
  if (code.endsWith('s')) return Number(code.slice(0, -1));
  if (code === 'W') return 604800;
  if (code === 'D') return 86400;
  return Number(code) * 60;
}

const SHORT_LABELS = { '1s': '1s', '15s': '15s', '30s': '30s', 60: '1h', D: 'D', W: 'W' };

// Top bar, snapshot caption and file name.
export function tfLabel(code) {
  return Object.hasOwn(SHORT_LABELS, code) ? SHORT_LABELS[code] : `${code}m`;
}

// Legend and comparison read-out.
export function tfChartLabel(code) {
  if (code.endsWith('s')) return code;
  if (code === 'W') return '1W';
  if (code === 'D') return '1D';
  if (code === '60') return '1h';
  return `${code}m`;
}
