import { test } from 'node:test';
import assert from 'node:assert/strict';
import { drawingsView, drawingView, positionLabels } from '../../src/drawings/drawing-view.js';
import { measureView } from '../../src/drawings/measure.js';
import { extendedSegment, fromScreen, toScreen } from '../../src/drawings/projection.js';
import { fixPos, startDrawing } from '../../src/drawings/shape-rules.js';
import { at, coordsFor, near, run, weekend5 } from './support/drawing-coords.js';

const pt = (t, p) => ({ t, p });
const FRI_1540 = at('2025-07-11T15:40:00-04:00');
const MON_0945 = at('2025-07-14T09:45:00-04:00');

test('drawings keep their times and prices across timeframes and session gaps', async (t) => {
  // 1-minute bars Friday 15:30-15:59 and Monday 9:30-10:29; the same hours as 5-minute and daily bars.
  const m1 = [...run(at('2025-07-11T15:30:00-04:00'), 30, 60), ...run(at('2025-07-14T09:30:00-04:00'), 60, 60)];
  const daily = run(at('2025-07-10T00:00:00-04:00'), 2, 86400).concat(run(at('2025-07-14T00:00:00-04:00'), 1, 86400));
  const a = pt(at('2025-07-11T15:42:00-04:00'), 5001.25);
  const b = pt(at('2025-07-14T09:47:00-04:00'), 4998.5);

  await t.test('a 1-minute drawing on the 5-minute chart lies between its bars by minutes', () => {
    const C = coordsFor(weekend5, 300);
    // 15:42 is 2 minutes into the 15:40 bar (index 2), 9:47 2 minutes into the 9:45 bar (index 9).
    assert.ok(near(C.idxOfX(toScreen(a, C).x), 2.4));
    assert.ok(near(C.idxOfX(toScreen(b, C).x), 9.4));
  });
  await t.test('back from the screen the points are the same times and prices on every timeframe', () => {
    for (const [bars, tf] of [[m1, 60], [weekend5, 300], [daily, 86400]]) {
      const C = coordsFor(bars, tf);
      for (const p of [a, b]) {
        const back = fromScreen(toScreen(p, C).x, toScreen(p, C).y, C);
        assert.ok(near(back.t, p.t, 1e-3) && near(back.p, p.p, 1e-6), `tf ${tf}: ${JSON.stringify(back)}`);
      }
    }
  });
  await t.test('on a daily chart each point falls within its own day', () => {
    const C = coordsFor(daily, 86400);
    const ia = C.idxOfT(a.t);
    const ib = C.idxOfT(b.t);
    assert.ok(ia >= 1 && ia < 2, `Friday at ${ia}`);
    assert.ok(ib >= 2 && ib < 3, `Monday at ${ib}`);
  });
  await t.test('a time on Saturday sits at the end of the Friday slot, short of Monday', () => {
    const C = coordsFor(weekend5, 300);
    const sat = toScreen(pt(at('2025-07-12T12:00:00-04:00'), 5000), C);
    assert.ok(sat.x > C.xOfIdx(5.99) && sat.x < C.xOfIdx(6));
  });
  await t.test('a point past the newest bar stays at its time and meets its bar once it exists', () => {
    const later = pt(at('2025-07-14T10:40:00-04:00'), 5000);
    assert.equal(coordsFor(weekend5, 300).idxOfT(later.t), 20);
    const grown = [...weekend5, ...run(at('2025-07-14T10:30:00-04:00'), 3, 300)];
    const C = coordsFor(grown, 300);
    assert.equal(C.idxOfT(later.t), 20);
    assert.ok(near(toScreen(later, C).x, C.xOfIdx(20)));
  });
});

test('a segment runs on to the sides its extension names', async (t) => {
  const cw = 900;
  const a = { x: 100, y: 200 };
  const b = { x: 300, y: 100 };
  const cases = [
    { name: 'not extended', ext: undefined, want: { x1: 100, y1: 200, x2: 300, y2: 100 } },
    { name: 'left only', ext: { l: true }, want: { x1: 6, y1: 247, x2: 300, y2: 100 } },
    { name: 'right only, named right to left', ext: { r: true }, a: b, b: a, want: { x1: 100, y1: 200, x2: 910, y2: -205 } },
    { name: 'both', ext: { l: true, r: true }, want: { x1: 6, y1: 247, x2: 910, y2: -205 } },
    { name: 'vertical: level from the first point', ext: { l: true, r: true }, a: { x: 50, y: 10 }, b: { x: 50, y: 90 },
      want: { x1: 6, y1: 10, x2: 910, y2: 10 } },
  ];
  for (const c of cases) {
    await t.test(c.name, () => assert.deepEqual(extendedSegment(c.a ?? a, c.b ?? b, c.ext, cw), c.want));
  }
});

test('views of the drawing types', async (t) => {
  const C = coordsFor(weekend5, 300);
  const d = (type, pts, extra = {}) => ({ id: 1, type, color: '#93b8ff', pts, ...extra });

  await t.test('a ray runs past the plot to the right, and only to its second point when that lies left', () => {
    const right = drawingView(d('ray', [pt(FRI_1540, 5000), pt(MON_0945, 5002)]), C, false);
    assert.equal(right.line.x2, 8 + C.cw + 50);
    const s = right.pts;
    assert.ok(near(right.line.y2, s[0].y + ((right.line.x2 - s[0].x) * (s[1].y - s[0].y)) / (s[1].x - s[0].x)));
    const left = drawingView(d('ray', [pt(MON_0945, 5000), pt(FRI_1540, 5002)]), C, false);
    assert.deepEqual(left.line, { x1: left.pts[0].x, y1: left.pts[0].y, x2: left.pts[1].x, y2: left.pts[1].y });
    // A second point straight above the origin: the segment between them, never a line through infinity.
    const up = drawingView(d('ray', [pt(FRI_1540, 5000), pt(FRI_1540, 5002)]), C, false);
    assert.deepEqual(up.line, { x1: up.pts[0].x, y1: up.pts[0].y, x2: up.pts[1].x, y2: up.pts[1].y });
  });
  await t.test('a horizontal line crosses the plot, tags the axis and has its handle in the middle', () => {
    const v = drawingView(d('hline', [pt(FRI_1540, 5001)], { color: '#fde68a' }), C, true);
    assert.deepEqual([v.line.x1, v.line.x2], [8, 8 + C.cw]);
    assert.deepEqual(v.tag, { v: 5001, col: '#fde68a' });
    assert.deepEqual(v.handles, [{ x: 8 + C.cw / 2, y: C.y(5001) }]);
  });
  await t.test('a Fibonacci from a high to a low has level 0 at the low and level 1 at the high', () => {
    const v = drawingView(d('fib', [pt(FRI_1540, 5010), pt(MON_0945, 5000)]), C, true);
    assert.deepEqual(v.levels.map((l) => l.price), [5000, 5002.36, 5003.82, 5005, 5006.18, 5007.86, 5010]);
    assert.deepEqual(v.levels.map((l) => l.label), [
      '0  5000.00', '0.236  5002.36', '0.382  5003.82', '0.5  5005.00', '0.618  5006.18', '0.786  5007.86', '1  5010.00',
    ]);
    assert.deepEqual(v.levels.map((l) => l.band?.alpha ?? null), [null, 0.04, 0.04, 0.1, 0.1, 0.04, 0.04]);
    assert.deepEqual(v.levels.map((l) => l.width), [1, 1, 1, 1, 1.5, 1, 1]);
    assert.equal(drawingView(d('fib', v.drawing.pts), C, false).levels[2].label, '0.382');
    assert.equal(v.labelX, Math.min(v.pts[0].x, v.pts[1].x) + 4);
    assert.deepEqual(v.levels.map((l) => l.labelBottom), v.levels.map((l) => l.y - 1), 'labels sit 1 px above their lines');
    // Drawn from right to left the labels still start at the left point.
    const back = drawingView(d('fib', [pt(MON_0945, 5010), pt(FRI_1540, 5000)]), C, false);
    assert.equal(back.labelX, back.pts[1].x + 4);
  });
  await t.test('a drawing\u2019s dash: dashed 7 on 4 off, dotted 1.5 on 3 off, solid when absent or unknown', () => {
    for (const [dash, want] of [['dash', [7, 4]], ['dot', [1.5, 3]], [undefined, []], ['wavy', []]]) {
      const v = drawingView(d('trend', [pt(FRI_1540, 5000), pt(MON_0945, 5002)], dash ? { dash } : {}), C, false);
      assert.deepEqual(v.dash, want, String(dash));
    }
  });
  await t.test('a selected drawing is drawn 2 px wide, else 1.5 px', () => {
    const line = d('trend', [pt(FRI_1540, 5000), pt(MON_0945, 5002)]);
    assert.deepEqual([drawingView(line, C, true).width, drawingView(line, C, false).width], [2, 1.5]);
  });
  await t.test('an extended rectangle reaches the edges; its heights stay its corners', () => {
    const pts = [pt(MON_0945, 5000), pt(FRI_1540, 5004)];
    const [xa, xb] = pts.map((p) => toScreen(p, C).x);
    for (const [ext, x1, x2] of [
      [{ l: true, r: true }, 6, 8 + C.cw + 2],
      [{ l: true }, 6, Math.max(xa, xb)],
      [{ r: true }, Math.min(xa, xb), 8 + C.cw + 2],
    ]) {
      const v = drawingView(d('rect', pts, { ext }), C, false);
      assert.deepEqual(v.box, { x1, x2, y1: C.y(5004), y2: C.y(5000) }, JSON.stringify(ext));
    }
  });
  await t.test('a channel has its band between the base and the width point, and its middle line', () => {
    const v = drawingView(d('channel', [pt(FRI_1540, 5000), pt(MON_0945, 5004), pt(FRI_1540, 4996)]), C, false);
    const f = C.y(4996) - C.y(5000);
    assert.ok(near(v.parallel.y1 - v.line.y1, f) && near(v.middle.y2 - v.line.y2, f / 2));
    assert.deepEqual(v.band.corners[2], { x: v.pts[1].x, y: v.pts[1].y + f });
  });
  await t.test('a note is selected without handles', () => {
    assert.deepEqual(drawingView(d('text', [pt(FRI_1540, 5000)], { text: 'x' }), C, true).handles, []);
  });
});

test('a long position placed with its target below the entry still aims up, at two to one', () => {
  const C = coordsFor(weekend5, 300);
  const long = startDrawing('long', pt(FRI_1540, 5000));
  long.pts[1] = pt(MON_0945, 4990);
  fixPos(long);
  assert.deepEqual(long.pts, [pt(FRI_1540, 5000), pt(MON_0945, 5010), pt(MON_0945, 4995)]);
  assert.deepEqual(positionLabels(long), {
    target: '5010.00  +10.00', stop: '4995.00  \u22125.00', entry: 'Long 5000.00  R:R 2.0',
  });
  const v = drawingView(long, C, false);
  assert.deepEqual(v.labels.map((l) => l.y), [C.y(5010) - 10, C.y(4995) + 10, C.y(5000)]);
  // Both zones start at the entry: the target's above it, the stop's below.
  assert.deepEqual(v.zones.map((z) => [z.y1, z.y2, z.fill]), [[C.y(5000), C.y(5010), '--up'], [C.y(5000), C.y(4995), '--down']]);
  // The stop dragged onto the entry: the ratio stays a number.
  const flat = { ...long, pts: [long.pts[0], long.pts[1], pt(MON_0945, 5000)] };
  assert.equal(positionLabels(flat).entry, 'Long 5000.00  R:R 10000000000.0');
  const short = { ...long, type: 'short', pts: [pt(FRI_1540, 5000), pt(FRI_1540, 5000)] };
  fixPos(short);
  assert.deepEqual(short.pts.map((p) => p.p), [5000, 4995, 5002.5], 'a target on the entry is a tenth of a percent away');
  assert.equal(positionLabels(short).entry, 'Short 5000.00  R:R 2.0');
  const narrow = drawingView(short, C, false);
  assert.equal(narrow.v - narrow.u, 30, 'at least 30 px wide');
});

test('a measurement counts bars across the weekend and reads its sign', async (t) => {
  const C = coordsFor(weekend5, 300);
  const cases = [
    { name: 'rising across the weekend', pts: [pt(FRI_1540, 5000), pt(MON_0945, 5010)],
      label: '+10.00 (0.20%)  7 bars', color: '#93b8ff' },
    { name: 'falling back to Friday', pts: [pt(MON_0945, 5000), pt(FRI_1540, 4990)],
      label: '\u221210.00 (\u22120.20%)  \u22127 bars', color: '--down' },
    { name: 'flat at one point', pts: [pt(FRI_1540, 5000), pt(FRI_1540, 5000)], label: '+0.00 (0.00%)  0 bars', color: '#93b8ff' },
    { name: 'the percent is of the start price', pts: [pt(FRI_1540, 4000), pt(MON_0945, 5000)],
      label: '+1000.00 (25.00%)  7 bars', color: '#93b8ff' },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const v = measureView({ pts: c.pts, live: false }, C);
      assert.equal(v.label, c.label);
      assert.equal(v.color, c.color);
      assert.equal(v.labelTop, Math.min(C.y(c.pts[0].p), C.y(c.pts[1].p)) - 24);
      // The spanned box whichever corner the start is, the line from start to end, the label centred.
      const [s, e] = c.pts.map((p) => toScreen(p, C));
      assert.deepEqual(v.box, { x1: Math.min(s.x, e.x), y1: Math.min(s.y, e.y), x2: Math.max(s.x, e.x), y2: Math.max(s.y, e.y) });
      assert.deepEqual(v.line, { x1: s.x, y1: s.y, x2: e.x, y2: e.y });
      assert.equal(v.labelX, (s.x + e.x) / 2);
      assert.equal(v.fillAlpha, 0.14);
    });
  }
});

test('the frame view paints the list, then the drawing being placed, and collects line tags', () => {
  const C = coordsFor(weekend5, 300);
  const h1 = { id: 1, type: 'hline', color: '#fde68a', pts: [pt(FRI_1540, 5001)] };
  const tr = { id: 2, type: 'trend', color: '#93b8ff', pts: [pt(FRI_1540, 5000), pt(MON_0945, 5003)] };
  const pending = startDrawing('rect', pt(MON_0945, 4999));
  const before = JSON.stringify([h1, tr, pending]);
  const view = drawingsView({ drawings: [h1, tr], pending, sel: tr }, C);
  assert.deepEqual(view.shapes.map((s) => [s.drawing, s.selected]), [[h1, false], [tr, true], [pending, false]]);
  assert.deepEqual(view.tags, [{ v: 5001, col: '#fde68a' }]);
  assert.equal(view.measure, null);
  assert.equal(JSON.stringify([h1, tr, pending]), before, 'building the view writes nothing to a drawing');
});
