// The drawing tools and the constant tables of drawings: colours, dash patterns, Fibonacci ratios,
// which types extend to the plot's edges. Pure data.

// The tools in the order of their rail buttons.
//   key     the tool key; for the drawing tools also the stored `type`
//   title   the rail button's title
//   hint    the text shown on the active chart while the tool is chosen (empty: hidden)
//   points  how many points a finished drawing keeps (0: the cursor; the measurement is never kept)
//   color   the colour a drawing gets at creation (null: the tool makes no drawing)
//   alt     the letter that chooses the tool with Alt held, or null
export const TOOLS = Object.freeze([
  ['cursor', 'Cursor (Esc)', '', 0, null, null],
  ['trend', 'Trend line (Alt+T)', 'Click the start, then click the end', 2, '#93b8ff', 't'],
  ['ray', 'Ray (Alt+R)', 'Click the start, then a second point', 2, '#93b8ff', 'r'],
  ['hline', 'Horizontal line (Alt+H)', 'Click a price', 1, '#fde68a', 'h'],
  ['rect', 'Rectangle (Alt+B)', 'Click one corner, then the other', 2, '#93b8ff', 'b'],
  ['fib', 'Fib retracement (Alt+F)', 'Click the swing low, then the swing high', 2, '#fde68a', 'f'],
  ['long', 'Long position', 'Click the entry, then the target. Drag the red edge to set the stop', 3, '#93b8ff', null],
  ['short', 'Short position', 'Click the entry, then the target. Drag the red edge to set the stop', 3, '#93b8ff', null],
  ['vp', 'Fixed range volume profile: click the start, then the end', 'Click the first candle, then the last one', 2,
    '#93b8ff', null],
  ['channel', 'Parallel channel', 'Click the start, then the end, then move to set the width and click', 3, '#c4a7ff',
    null],
  ['text', 'Text note (Alt+N)', 'Click where the note goes', 1, '#e6e9ee', 'n'],
  ['measure', 'Measure (Shift+drag also works)', 'Click the start, then the end', 0, null, null],
].map(([key, title, hint, points, color, alt]) => Object.freeze({ key, title, hint, points, color, alt })));

const byKey = new Map(TOOLS.map((t) => [t.key, t]));

export const toolOf = (key) => byKey.get(key) ?? null;

// The types a stored drawing may have: every tool that makes a drawing.
export const DRAWING_TYPES = Object.freeze(TOOLS.filter((t) => t.points > 0).map((t) => t.key));

export const toolHints = Object.freeze(Object.fromEntries(TOOLS.map((t) => [t.key, t.hint])));

// The tool an Alt letter chooses (either case), or null.
export function toolOfAltKey(letter) {
  const l = typeof letter === 'string' ? letter.toLowerCase() : '';
  return TOOLS.find((t) => t.alt !== null && t.alt === l)?.key ?? null;
}

export const RAIL_LABEL = 'Drawing tools';
export const MAGNET_TITLE = 'Magnet: snap to candle open/high/low/close';
export const CLEAR_ALL_TITLE = 'Remove all drawings on this symbol';

export const drawColors = Object.freeze(['#93b8ff', '#fde68a', '#4ade80', '#f0322e', '#c4a7ff', '#e6e9ee']);

// key (the stored `dash`; solid is stored as no `dash`), canvas dash pattern in px
export const dashPatterns = Object.freeze([
  Object.freeze({ key: 'solid', dash: Object.freeze([]) }),
  Object.freeze({ key: 'dash', dash: Object.freeze([7, 4]) }),
  Object.freeze({ key: 'dot', dash: Object.freeze([1.5, 3]) }),
]);

export const DASH_KEYS = Object.freeze(dashPatterns.map((d) => d.key));

// The canvas dash of a drawing: solid when it has none or an unknown one.
const dashByKey = new Map(dashPatterns.map((d) => [d.key, d.dash]));

export function dashOf(drawing) {
  return dashByKey.get(drawing.dash) ?? dashPatterns[0].dash;
}

export const fibLevels = Object.freeze([0, 0.236, 0.382, 0.5, 0.618, 0.786, 1]);

export const extendableTypes = Object.freeze(['trend', 'channel', 'rect', 'fib']);

export const isExtendable = (type) => extendableTypes.includes(type);
