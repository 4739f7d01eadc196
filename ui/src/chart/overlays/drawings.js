// The drawings of the chart's symbol over the candles, with the price-axis tags of horizontal lines,
// and the measurement. Two overlays: the drawings at rest lie in the cached picture, so a frame that
// moves the pointer or a tick does not paint them again; what the pointer is moving (the drawing
// being placed, the drawing being moved or reshaped, the measurement) is painted live above them.
//
// A fixed-range volume profile ("vp") is a drawing like the others here: its box, points and
// handles. Its histogram is the volume profile's overlay, which reads the same drawings from the
// frame input and the same range (drawings/fixed-range.js).

import { drawingsView } from '../../drawings/drawing-view.js';
import { reachesNewest, settleFixedRange } from '../../drawings/fixed-range.js';
import { toScreen } from '../../drawings/projection.js';
import { paintDrawing, paintMeasure } from '../drawing-paint.js';
import { barsKey, OVER } from '../overlay.js';

// A profile's prices follow its bars: one that reaches the newest bar changes with every price.
function newestOf(input, list) {
  for (const d of list) if (d.type === 'vp' && reachesNewest(d, input.coords)) return input.versions.newest;
  return -1;
}

function rangeBox(d, range, C) {
  if (!range) return null;
  const xa = toScreen(d.pts[0], C).x;
  const xb = toScreen(d.pts[1], C).x;
  return { x1: Math.min(xa, xb), x2: Math.max(xa, xb), y1: C.y(range.hi), y2: C.y(range.lo) };
}

function buildView(input, list, pending, measure) {
  const C = input.coords;
  const ranges = new Map();
  for (const d of pending ? [...list, pending] : list) if (d.type === 'vp') ranges.set(d, settleFixedRange(d, C));
  const view = drawingsView({ drawings: list, pending, sel: input.drawings.selected, measure }, C);
  for (const v of view.shapes) if (v.type === 'vp') v.rangeBox = rangeBox(v.drawing, ranges.get(v.drawing), C);
  return view;
}

function paint(pen, view) {
  for (const v of view.shapes) paintDrawing(pen, v);
  if (view.measure) paintMeasure(pen, view.measure);
}

const atRest = (input) => {
  const { list, moving } = input.drawings;
  return moving ? list.filter((d) => d !== moving) : list;
};

export const drawings = {
  name: 'drawings',
  layer: OVER,
  active: (input) => !input.drawings.hidden && input.drawings.list.length > 0,
  key: (input) => {
    const d = input.drawings;
    return [...barsKey(input), d.version, d.list, d.selected, d.moving, newestOf(input, d.list)];
  },
  build: (input) => buildView(input, atRest(input), null, null),
  draw: paint,
  tags: (view) => view.tags,
};

// The points of what is in motion, flattened: they change in place while the pointer moves.
function motionKey(input) {
  const { pending, moving, measure, selected } = input.drawings;
  const key = [...barsKey(input), pending, moving, measure, selected, measure?.live];
  for (const d of [pending, moving, measure]) {
    if (!d) continue;
    for (const pt of d.pts) key.push(pt.t, pt.p);
  }
  const vp = [pending, moving].filter((d) => d?.type === 'vp');
  key.push(newestOf(input, vp));
  return key;
}

export const drawingsInMotion = {
  name: 'drawings in motion',
  layer: OVER,
  live: true,
  active: (input) => {
    const { pending, moving, measure, hidden } = input.drawings;
    return !hidden && !!(pending || moving || measure);
  },
  key: motionKey,
  build(input) {
    const { pending, moving, measure } = input.drawings;
    return buildView(input, moving ? [moving] : [], pending, measure);
  },
  draw: paint,
  tags: (view) => view.tags,
};
