// What the structure overlay draws for a reading and a range of visible bar indices, in bar and
// price terms: swing tags, the lines with their labels, looks and markers, and the key-level retest
// marks. The overlay turns indices and prices into pixels and paints; colours are palette keys.

export const LINE_NAMES = { up: { cont: 'HH', rev: 'HL' }, dn: { cont: 'LL', rev: 'LH' } };

export const lineName = (L) => LINE_NAMES[L.trend][L.kind];

// A line at a swing high: an uptrend's continuation line or a downtrend's reversal line. Its test
// points up (bullish); its label sits above it and its markers under the bars.
export const atSwingHigh = (L) => (L.trend === 'up') === (L.kind === 'cont');

export function lineLabel(L) {
  const name = lineName(L);
  switch (L.state) {
    case 'tested':
      return `${L.kind === 'cont' ? 'Continuation' : 'Reversal'} tested ✓${L.quiet ? ' · quiet retest' : ''}`;
    case 'retesting': return `Retesting ${name}`;
    case 'broken': return `${name} broken, waiting for retest`;
    case 'failed': return `Failed break of ${name}`;
    default: return `Last ${name}`;
  }
}

// colour: palette key; line and text opacity, width in px and dash pattern; zone: whether the zone
// band (price ± zone) is filled at opacity 0.1 under the line.
export function lineLook(L) {
  const active = L.state !== 'idle';
  let colour;
  if (L.state === 'tested') colour = atSwingHigh(L) ? 'up' : 'down';
  else if (L.state === 'failed') colour = 'muted';
  else if (active) colour = 'warn';
  else colour = L.kind === 'cont' ? 'accent' : 'soft';
  return {
    colour,
    lineAlpha: active ? 0.9 : 0.6,
    width: active ? 1.4 : 1,
    dash: L.state === 'failed' ? [2, 3] : active ? [] : [6, 4],
    zone: L.state === 'retesting' || L.state === 'tested',
    textAlpha: active ? 1 : 0.8,
  };
}

// "B" on the break bar, "R" on the retest bar unless the line ended on it, and on the end bar "✓"
// (tested) or "✕" (failed); only those within the visible indices.
export function lineMarkers(L, first, last) {
  const marks = [];
  if (L.broken !== undefined) marks.push({ k: L.broken, text: 'B' });
  if (L.retest !== undefined && L.retest !== L.end) marks.push({ k: L.retest, text: 'R' });
  if (L.state === 'tested') marks.push({ k: L.end, text: '✓' });
  if (L.state === 'failed') marks.push({ k: L.end, text: '✕' });
  return marks.filter((m) => m.k >= first && m.k <= last);
}

// The structure drawn for the visible indices first..last: tags of the swings in view, and the
// lines of `tests` in order, less those whose swing lies right of the view. Each line runs from its
// swing bar (or the plot's left edge) to the right edge of the candle area.
export function structureView(reading, first, last) {
  if (!reading.tests.length && !reading.swings.length) return { tags: [], lines: [] };
  return {
    tags: reading.swings.filter((s) => s.i >= first && s.i <= last),
    lines: reading.tests.filter((L) => L.i <= last).map((L) => ({
      line: L, label: lineLabel(L), look: lineLook(L), above: atSwingHigh(L), markers: lineMarkers(L, first, last),
    })),
  };
}

// The key-level retest marks (marks of the level status: {k, code, v, up}) on visible bars, each
// with its label.
export function retestMarksInView(marks, first, last) {
  return marks.filter((m) => m.k >= first && m.k <= last).map((m) => ({ ...m, text: `${m.code} retest` }));
}
