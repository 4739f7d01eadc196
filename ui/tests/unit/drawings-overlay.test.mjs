import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createInputMemo, frameInput } from '../../src/chart/frame-input.js';
import { paintDrawing, paintMeasure } from '../../src/chart/drawing-paint.js';
import { OVER } from '../../src/chart/overlay.js';
import { drawings, drawingsInMotion } from '../../src/chart/overlays/drawings.js';
import { palette, withAlpha } from '../../src/chart/palette.js';
import { Pen } from '../../src/chart/pen.js';
import { defaultShow } from '../../src/core/show-flags.js';
import { initStore } from '../../src/core/store.js';
import { drawingsOf, saveDrawings, setDrawingNamespace } from '../../src/drawings/drawings-store.js';
import { fixedRange, reachesNewest, settleFixedRange } from '../../src/drawings/fixed-range.js';
import { drawingView } from '../../src/drawings/drawing-view.js';
import { measureView } from '../../src/drawings/measure.js';
import { fibLevels } from '../../src/drawings/tools.js';
import { at, bar, coordsFor, near, weekend5 } from './support/drawing-coords.js';
import { recordingContext } from './support/recording-context.js';
import { widgetStub } from './support/widget.js';

const pt = (t, p) => ({ t, p });
const vp = (a, b) => ({ id: 1, type: 'vp', color: '#93b8ff', pts: [a, b] });
const FRI = (hm) => at(`2025-07-11T${hm}:00-04:00`);
const MON = (hm) => at(`2025-07-14T${hm}:00-04:00`);

test('a fixed-range profile covers the bars between its two times', async (t) => {
  const C = coordsFor(weekend5, 300);
  const cases = [
    { name: 'across the weekend: from the first bar at or after the start to the last at or before the end',
      d: vp(pt(FRI('15:42'), 1), pt(MON('09:41'), 2)), want: { from: 3, to: 8 } },
    { name: 'the end clicked first counts the same', d: vp(pt(MON('09:41'), 2), pt(FRI('15:42'), 1)), want: { from: 3, to: 8 } },
    { name: 'a start inside the weekend begins with Monday\'s first bar', d: vp(pt(at('2025-07-12T12:00:00-04:00'), 1), pt(MON('09:40'), 2)),
      want: { from: 6, to: 8 } },
    { name: 'two times inside one bar cover fewer than two bars', d: vp(pt(MON('09:31'), 1), pt(MON('09:34'), 2)), want: null },
    { name: 'one whole bar is not enough', d: vp(pt(MON('09:30'), 1), pt(MON('09:34'), 2)), want: null },
    { name: 'beyond the newest bar the range stops at it', d: vp(pt(MON('10:20'), 1), pt(MON('11:30'), 2)), want: { from: 16, to: 17 } },
    { name: 'wholly in the future there is nothing', d: vp(pt(MON('11:00'), 1), pt(MON('11:30'), 2)), want: null },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const r = fixedRange(c.d, C);
      if (c.want === null) {
        assert.equal(r, null);
        return;
      }
      assert.deepEqual({ from: r.from, to: r.to }, c.want);
      const span = weekend5.slice(c.want.from, c.want.to + 1);
      assert.equal(r.hi, Math.max(...span.map((b) => b.h)));
      assert.equal(r.lo, Math.min(...span.map((b) => b.l)));
    });
  }
  await t.test('settling puts the earlier point on the high and the later on the low', () => {
    const d = vp(pt(MON('09:41'), 0), pt(FRI('15:42'), 0));
    const r = settleFixedRange(d, C);
    assert.deepEqual(d.pts.map((p) => p.p), [r.lo, r.hi]);
    const few = vp(pt(MON('09:31'), 7), pt(MON('09:34'), 8));
    assert.equal(settleFixedRange(few, C), null);
    assert.deepEqual(few.pts.map((p) => p.p), [7, 8], 'a profile over too few bars keeps its points');
  });
  await t.test('a profile that reaches the newest bar (10:25) follows its prices', () => {
    for (const [a, b, want] of [
      ['10:15', '10:25', true],
      ['10:25', '10:15', true],
      ['10:15', '10:30', true],
      ['10:15', '10:20', false],
    ]) {
      assert.equal(reachesNewest(vp(pt(MON(a), 0), pt(MON(b), 0)), C), want, `${a} to ${b}`);
    }
  });
});

// The widget's fields that the frame input reads, with the two drawings overlays.
function chart() {
  return widgetStub([drawings, drawingsInMotion], {
    cmpBars: new Map(), show: { ...defaultShow(), svp: false, vol: false }, gesture: null, bars: weekend5.map((b) => ({ ...b })),
  });
}

test('drawings at rest are built again only when they change; what the pointer moves is painted live', () => {
  initStore({ storage: null });
  setDrawingNamespace('');
  const list = drawingsOf('ES');
  list.length = 0;
  const line = { id: 7, type: 'hline', color: '#fde68a', pts: [pt(MON('09:45'), 5001)] };
  const trend = { id: 8, type: 'trend', color: '#93b8ff', pts: [pt(FRI('15:35'), 5000), pt(MON('09:50'), 5002)] };
  list.push(line, trend);
  const c = chart();
  const memo = createInputMemo();
  const frame = () => {
    const input = frameInput(c, memo, { W: 900, H: 500, dpr: 1 }, { nowMs: MON('10:40') * 1000, nowPerf: 0 });
    c.overlays.update(input, OVER);
    const [rest, motion] = c.overlays.entries;
    return { rest: rest.changed, motion: motion.changed, tags: c.overlays.tags(), restView: rest.view };
  };
  let f = frame();
  assert.deepEqual([f.rest, f.motion], [true, false]);
  assert.deepEqual(f.tags, [{ v: 5001, col: '#fde68a' }], 'a horizontal line tags its price');

  c.hover = { px: 200, py: 120 };
  f = frame();
  assert.deepEqual([f.rest, f.motion], [false, false], 'the pointer moving over the chart rebuilds nothing');

  c.pending = { id: 0, type: 'rect', color: '#93b8ff', pts: [pt(MON('09:35'), 4999), pt(MON('09:40'), 5003)] };
  assert.deepEqual([frame().rest, frame().motion], [false, false], 'a drawing being placed is not at rest');
  c.pending.pts[1] = pt(MON('10:00'), 5004);
  f = frame();
  assert.deepEqual([f.rest, f.motion], [false, true], 'moving its point rebuilds only the live view');
  c.pending = null;

  c.sel = trend;
  c.gesture = { drawing: trend };
  f = frame();
  assert.equal(f.rest, true);
  assert.deepEqual(f.restView.shapes.map((s) => s.drawing), [line], 'the drawing being moved leaves the picture at rest');
  trend.pts[0] = pt(FRI('15:40'), 4999);
  f = frame();
  assert.deepEqual([f.rest, f.motion], [false, true]);
  c.gesture = null;
  saveDrawings('ES');
  f = frame();
  assert.deepEqual([f.rest, f.motion], [true, true]);
  assert.deepEqual(f.restView.shapes.map((s) => s.drawing), [line, trend]);
  // The selection bar edits the drawing in place and saves it; nothing else of the chart changes.
  trend.dash = 'dot';
  saveDrawings('ES');
  assert.equal(frame().rest, true, 'a saved edit rebuilds the drawings at rest');

  // A profile over the newest bar follows its prices; a tick rebuilds it.
  list.push(vp(pt(MON('10:15'), 0), pt(MON('10:30'), 0)));
  saveDrawings('ES');
  frame();
  const newest = c.bars[c.bars.length - 1];
  c.bars[c.bars.length - 1] = bar(newest.t, newest.o, 5100, newest.l, newest.c);
  c.newestVersion++;
  f = frame();
  assert.equal(f.rest, true);
  assert.equal(list[2].pts[0].p, 5100, 'the profile\'s earlier point sits on the new high');

  // While the chart compares symbols no drawing shows, not even a measurement; nor does its tag.
  c.measure = { pts: [pt(MON('09:40'), 5000), pt(MON('10:00'), 5003)], live: true };
  c.cmp = ['NQ'];
  frame();
  assert.deepEqual(c.overlays.entries.map((e) => e.shown), [false, false]);
  assert.deepEqual(c.overlays.tags(), []);
  list.length = 0;
});

// Each drawing painted from its view into a recording context: what a user sees of it, by type.
test('drawings as painted: fills, lines, labels and handles in their colours, widths and dashes', async (t) => {
  const C = coordsFor(weekend5, 300);
  const x = (t) => C.xOfIdx(C.idxOfT(t));
  const rgba = (hex, a) => withAlpha(hex, a);
  const paint = (d, selected = false) => {
    const ctx = recordingContext();
    paintDrawing(new Pen(ctx), drawingView(d, C, selected));
    return ctx.ops;
  };
  const only = (ops, op) => ops.filter((o) => o.op === op);
  // A rectangle as it covers the canvas: a negative width or height fills the same pixels.
  const cover = ([rx, ry, w, h]) => [Math.min(rx, rx + w), Math.min(ry, ry + h), Math.abs(w), Math.abs(h)];
  const BLUE = '#93b8ff';
  const cases = [
    {
      name: 'a rectangle: filled at 0.12, outlined in its width and dash',
      d: { type: 'rect', color: BLUE, dash: 'dash', pts: [pt(FRI('15:35'), 5003), pt(MON('09:45'), 4998)] },
      check(ops) {
        const box = [x(FRI('15:35')), C.y(5003), x(MON('09:45')) - x(FRI('15:35')), C.y(4998) - C.y(5003)];
        assert.deepEqual(only(ops, 'rect').map((o) => [o.a, o.fill]), [[box, rgba(BLUE, 0.12)]]);
        assert.deepEqual(only(ops, 'frame').map((o) => [o.a, o.colour, o.width, o.dash]), [[box, BLUE, 1.5, [7, 4]]]);
      },
    },
    {
      name: 'a Fibonacci from a low to a high: bands, levels, labels above their lines and the diagonal',
      d: { type: 'fib', color: '#fde68a', pts: [pt(FRI('15:35'), 4998), pt(MON('09:45'), 5003)] },
      check(ops) {
        const Y = fibLevels.map((r) => C.y(5003 - 5 * r));
        const strong = (r) => r === 0.5 || r === 0.618;
        // Bands between each level and the one before it, whichever way the drawing goes.
        const r6 = (v) => Math.round(v * 1e6) / 1e6;
        const bands = only(ops, 'rect').map((o) => {
          const [bx, by, w, h] = cover(o.a);
          return [bx, w, r6(by), r6(by + h), o.fill];
        });
        assert.deepEqual(bands,
          fibLevels.slice(1).map((r, k) => [x(FRI('15:35')), x(MON('09:45')) - x(FRI('15:35')), r6(Y[k]), r6(Y[k + 1]),
            rgba('#fde68a', strong(r) ? 0.1 : 0.04)]));
        const lines = only(ops, 'line');
        assert.deepEqual(lines.slice(0, 7).map((o) => [o.path[0][1], o.colour, o.width]),
          fibLevels.map((r, k) => [Y[k], rgba('#fde68a', strong(r) ? 1 : 0.7), r === 0.618 ? 1.5 : 1]));
        assert.deepEqual(only(ops, 'text').map((o) => [o.text, o.x, o.y, o.baseline, o.fill]),
          fibLevels.map((r, k) => [String(r), x(FRI('15:35')) + 4, Y[k] - 1, 'bottom', rgba('#fde68a', 0.8)]));
        assert.deepEqual(lines.slice(7).map((o) => [o.path, o.colour, o.width, o.dash]), [
          [[[x(FRI('15:35')), C.y(4998)], [x(MON('09:45')), C.y(5003)]], rgba('#fde68a', 0.5), 1, [3, 3]],
        ]);
      },
    },
    {
      name: 'a long position: green and red zones, the entry line, labels on boxes of their colour in the background colour',
      d: { type: 'long', color: BLUE, pts: [pt(MON('09:35'), 5000), pt(MON('10:00'), 5004), pt(MON('10:00'), 4998)] },
      check(ops) {
        const u = x(MON('09:35'));
        const v = x(MON('10:00'));
        const [entry, target, stop] = [C.y(5000), C.y(5004), C.y(4998)];
        const labels = [[target - 10, palette.up], [stop + 10, palette.down], [entry, palette.soft]];
        const texts = only(ops, 'text');
        assert.deepEqual(only(ops, 'rect').map((o) => [cover(o.a), o.fill]), [
          [[u, Math.min(entry, target), v - u, Math.abs(target - entry)], rgba(palette.up, 0.14)],
          [[u, Math.min(entry, stop), v - u, Math.abs(stop - entry)], rgba(palette.down, 0.14)],
          ...labels.map(([y, fill], k) => {
            const w = 6 * texts[k].text.length + 10;
            return [[(u + v) / 2 - w / 2, y - 8, w, 16], fill];
          }),
        ]);
        assert.deepEqual(only(ops, 'line').map((o) => [o.path, o.colour, o.width]), [[[[u, entry], [v, entry]], 'rgba(230,233,238,0.7)', 1]]);
        assert.deepEqual(texts.map((o) => [o.x, o.y, o.fill, o.baseline]), labels.map(([y]) => [(u + v) / 2, y, palette.bg, 'middle']));
      },
    },
    {
      name: 'a channel: the base, the band at 0.08, the parallel in the line\'s style, the middle faint and dashed',
      d: { type: 'channel', color: '#c4a7ff', dash: 'dot', pts: [pt(MON('09:35'), 5000), pt(MON('10:05'), 5003), pt(MON('09:50'), 5006)] },
      check(ops) {
        const [a, b] = [[x(MON('09:35')), C.y(5000)], [x(MON('10:05')), C.y(5003)]];
        const f = C.y(5006) - (a[1] + (b[1] - a[1]) * ((x(MON('09:50')) - a[0]) / (b[0] - a[0])));
        const shifted = (k) => [[a[0], a[1] + k], [b[0], b[1] + k]];
        const lines = only(ops, 'line').map((o) => [o.path, o.colour, o.width, o.dash]);
        assert.equal(lines.length, 3);
        const near3 = (got, want) => got.every(([gx, gy], k) => near(gx, want[k][0]) && near(gy, want[k][1]));
        assert.deepEqual(lines[0], [[a, b], '#c4a7ff', 1.5, [1.5, 3]]);
        assert.ok(near3(lines[1][0], shifted(f)), 'the parallel line');
        assert.deepEqual(lines[1].slice(1), ['#c4a7ff', 1.5, [1.5, 3]]);
        assert.ok(near3(lines[2][0], shifted(f / 2)), 'the middle line');
        assert.deepEqual(lines[2].slice(1), [rgba('#c4a7ff', 0.5), 1, [4, 4]]);
        const [band] = only(ops, 'shape');
        assert.ok(near3(band.path, [a, b, [b[0], b[1] + f], [a[0], a[1] + f]]), 'the band');
        assert.equal(band.fill, rgba('#c4a7ff', 0.08));
      },
    },
    {
      name: 'a selected note: its box around the text, outlined, the text on its baseline; its width kept for the hit test',
      d: { type: 'text', color: '#e6e9ee', text: 'fade the open', pts: [pt(MON('09:45'), 5001)] },
      selected: true,
      check(ops, d) {
        const [px, py] = [x(MON('09:45')), C.y(5001)];
        const w = 6 * 'fade the open'.length;
        const box = [px - 4, py - 15, w + 8, 20];
        assert.deepEqual(only(ops, 'rect').map((o) => [o.a, o.fill]), [[box, 'rgba(23,27,33,0.85)']]);
        assert.deepEqual(only(ops, 'frame').map((o) => [o.a, o.colour, o.width]), [[box, '#e6e9ee', 1]]);
        assert.deepEqual(only(ops, 'text').map((o) => [o.text, o.x, o.y, o.fill, o.baseline]),
          [['fade the open', px, py, '#e6e9ee', 'alphabetic']]);
        assert.equal(d._w, w);
        assert.deepEqual(only(ops, 'line'), [], 'a note has no handles');
      },
    },
    {
      name: 'a selected trend line: 2 px wide, a handle on each point filled in the background colour',
      d: { type: 'trend', color: BLUE, pts: [pt(FRI('15:35'), 5000), pt(MON('09:50'), 5002)] },
      selected: true,
      check(ops) {
        const ends = [[x(FRI('15:35')), C.y(5000)], [x(MON('09:50')), C.y(5002)]];
        const lines = only(ops, 'line');
        assert.deepEqual([lines[0].path, lines[0].colour, lines[0].width], [ends, BLUE, 2]);
        const handles = ends.map(([hx, hy]) => [['arc', hx, hy, 4.5]]);
        assert.deepEqual(only(ops, 'shape').map((o) => [o.path, o.fill]), handles.map((h) => [h, palette.bg]));
        assert.deepEqual(lines.slice(1).map((o) => [o.path, o.colour, o.width]), handles.map((h) => [h, BLUE, 1.5]));
      },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const d = { id: 1, ...c.d };
      c.check(paint(d, !!c.selected), d);
    });
  }
  await t.test('a fixed-range profile\'s box: filled faintly, outlined only while selected', () => {
    const box = { x1: 100, x2: 180, y1: 200, y2: 260 };
    for (const selected of [false, true]) {
      const ctx = recordingContext();
      paintDrawing(new Pen(ctx), { type: 'vp', color: BLUE, width: 1.5, dash: [], handles: [], selected, rangeBox: box });
      assert.deepEqual(ctx.ops.map((o) => [o.op, o.a]), [
        ['rect', [100, 200, 80, 60]], ...(selected ? [['frame', [100, 200, 80, 60]]] : []),
      ]);
    }
  });
});

test('a measurement as painted: the spanned box, the line, and its label centred on a box above', async (t) => {
  const C = coordsFor(weekend5, 300);
  for (const [name, to, colour] of [['a rise in blue', 5004, '#93b8ff'], ['a fall in the down colour', 4996, palette.down]]) {
    await t.test(name, () => {
      const m = measureView({ pts: [pt(MON('09:35'), 5000), pt(MON('10:00'), to)], live: false }, C);
      const ctx = recordingContext();
      paintMeasure(new Pen(ctx), m);
      const s = [C.xOfIdx(C.idxOfT(MON('09:35'))), C.y(5000)];
      const e = [C.xOfIdx(C.idxOfT(MON('10:00'))), C.y(to)];
      const w = 6 * m.label.length + 12;
      const left = (s[0] + e[0]) / 2 - w / 2;
      const top = Math.min(s[1], e[1]) - 24;
      assert.deepEqual(ctx.ops.map(({ clip, ...o }) => o), [
        { op: 'rect', a: [s[0], Math.min(s[1], e[1]), e[0] - s[0], Math.abs(e[1] - s[1])], fill: withAlpha(colour, 0.14) },
        { op: 'line', path: [s, e], colour, width: 1, dash: [] },
        { op: 'rect', a: [left, top, w, 18], fill: colour },
        { op: 'text', text: m.label, x: left + 6, y: top + 9, fill: '#0f1216', baseline: 'middle' },
      ]);
    });
  }
});
