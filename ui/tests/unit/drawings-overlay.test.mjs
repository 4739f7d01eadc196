import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createInputMemo, frameInput } from '../../src/chart/frame-input.js';
import { OVER } from '../../src/chart/overlay.js';
import { drawings, drawingsInMotion } from '../../src/chart/overlays/drawings.js';
import { defaultShow } from '../../src/core/show-flags.js';
import { initStore } from '../../src/core/store.js';
import { drawingsOf, saveDrawings, setDrawingNamespace } from '../../src/drawings/drawings-store.js';
import { fixedRange, reachesNewest, settleFixedRange } from '../../src/drawings/fixed-range.js';
import { at, bar, coordsFor, weekend5 } from './support/drawing-coords.js';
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
