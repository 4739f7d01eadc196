import { test } from 'node:test';
import assert from 'node:assert/strict';
import { buildStructure } from '../../src/analysis/structure-engine.js';
import { createInputMemo, frameInput } from '../../src/chart/frame-input.js';
import { UNDER } from '../../src/chart/overlay.js';
import { breakRetest } from '../../src/chart/overlays/break-retest.js';
import { fairValueGaps } from '../../src/chart/overlays/fair-value-gaps.js';
import { levelRetestsOverlay } from '../../src/chart/overlays/level-retests.js';
import { supplyDemandZones } from '../../src/chart/overlays/supply-demand.js';
import { candleRight } from '../../src/chart/overlays/price-marks.js';
import { withAlpha } from '../../src/chart/palette.js';
import { Pen } from '../../src/chart/pen.js';
import { defaultShow } from '../../src/core/show-flags.js';
import { bar, timed, zigzag } from './support/price-paths.js';
import { recordingContext } from './support/recording-context.js';
import { widgetStub } from './support/widget.js';

const T0 = Date.parse('2025-07-16T10:00:00-04:00') / 1000;

// The widget's fields that the frame input reads, drawing the given overlays.
function chart(overlays, over = {}) {
  return widgetStub(overlays, { tf: '1', tfSec: 60, show: { ...defaultShow(), svp: false, vol: false }, ...over });
}

// One frame's overlay work at nowS: the entry of the one overlay, with its view and whether it changed.
function framer(c) {
  const memo = createInputMemo();
  return (nowS) => {
    const input = frameInput(c, memo, { W: 900, H: 500, dpr: 1 }, { nowMs: nowS * 1000, nowPerf: 0 });
    c.overlays.activate(input);
    c.overlays.update(input, UNDER);
    return { entry: c.overlays.entries[0], input };
  };
}

// One-minute bars from T0: an uptrend whose HH line (bar 14) breaks clear at 21, is retested at 22
// and tested at 23.
function testedAt23() {
  const bars = zigzag([100, 105, 101, 106, 103, 106]);
  const cont = buildStructure(bars, bars.length).tests[0];
  const near = (h, l, cl) => bar(cont.p + h * cont.zone, cont.p + l * cont.zone, cont.p + cl * cont.zone);
  bars.push(near(2, 1.2, 1.5), near(2, 0.8, 0.9), near(2, 1.2, 1.5));
  return timed(bars, T0, 60);
}
const END_23 = T0 + 24 * 60;

test('a tested break reaches the shell once, and only from a chart that draws break and retest', async (t) => {
  const run = (over, frames) => {
    const calls = [];
    const c = chart([breakRetest], { bars: testedAt23(), cb: { tested: (ch, line) => calls.push([ch, `${line.kind}@${line.i} ${line.state}`]) }, ...over });
    c.show.bnr = over.bnr ?? true;
    const frame = framer(c);
    for (const [nowS, change] of frames) {
      change?.(c);
      frame(nowS);
    }
    return { c, calls };
  };
  await t.test('fresh: one call with the chart and the line, whatever number of frames', () => {
    const { c, calls } = run({}, [[END_23 - 1], [END_23 + 1], [END_23 + 2], [END_23 + 30]]);
    assert.deepEqual(calls, [[c, 'cont@14 tested']]);
  });
  const none = [
    { name: 'with the flag off', bnr: false, frames: [[END_23 + 1]] },
    { name: 'switched on only after the test is a bar old', bnr: false,
      frames: [[END_23 + 1], [END_23 + 61, (c) => { c.show.bnr = true; }]] },
    { name: 'during bar replay', replay: { live: null }, frames: [[END_23 + 1]] },
    { name: 'in clean view', clean: true, frames: [[END_23 + 1]] },
    { name: 'in a detached window, which gives no callback', cb: {}, frames: [[END_23 + 1]] },
  ];
  for (const c of none) {
    await t.test(`${c.name}: no call`, () => {
      const { frames, name, ...over } = c;
      assert.deepEqual(run(over, frames).calls, []);
    });
  }
});

test('the tested line is drawn with its zone band, and its view kept while the reading stands', () => {
  const c = chart([breakRetest], { bars: testedAt23() });
  c.show.bnr = true;
  const frame = framer(c);
  const { entry: first, input } = frame(END_23 + 1);
  const tested = first.view.lines.find((L) => L.label.startsWith('Continuation tested'));
  assert.ok(tested, 'the continuation line is drawn as tested');
  assert.equal(tested.look.zone, true);
  assert.deepEqual(tested.markers.map((m) => m.text), ['B', 'R', '✓']);
  assert.ok(first.view.tags.length > 0, 'swing tags in view');
  const { coords } = input;
  // The band spans the retest zone on both sides of the line's price.
  const cont = buildStructure(c.bars, c.bars.length).tests[0];
  const near = (a, b) => Math.abs(a - b) < 1e-6;
  assert.ok(near(coords.pOfY(tested.zoneTop), cont.p + cont.zone) && near(coords.pOfY(tested.zoneBottom), cont.p - cont.zone));
  // A swing's tag lies clear of its candle: over a high, under a low.
  for (const s of first.view.tags) {
    const bar = c.bars[Math.round(coords.idxOfX(s.x))];
    assert.ok(s.hi ? s.y < coords.y(bar.h) : s.y > coords.y(bar.l), `${s.text} at ${s.x}`);
  }
  // The line of a swing high has its label above it and its markers under the candles.
  assert.equal(tested.above, true);
  for (const m of tested.markers) assert.ok(m.y > coords.y(c.bars[Math.round(coords.idxOfX(m.x))].l), m.text);
  // A tick of a new forming bar changes nothing the reading reads.
  c.bars.push({ ...c.bars[23], t: c.bars[23].t + 60 });
  c.newestVersion++;
  const changed = [END_23 + 2, END_23 + 3].map((nowS) => frame(nowS).entry.changed);
  assert.deepEqual(changed, [true, false], 'geometry moved with the new bar, then nothing');
});

test('the tested line as painted: its band, line, label on its box and markers in green; the tags in grey', () => {
  const c = chart([breakRetest], { bars: testedAt23() });
  c.show.bnr = true;
  const { entry, input } = framer(c)(END_23 + 1);
  const { coords, G } = input;
  const right = candleRight(G);
  const view = entry.view;
  const L = view.lines.find((l) => l.label.startsWith('Continuation tested'));
  const cont = buildStructure(c.bars, c.bars.length).tests[0];
  assert.equal(L.y, Math.round(coords.y(cont.p)) + 0.5, 'the line sits on its rounded row plus half a pixel');
  assert.equal(L.x0, Math.max(8, coords.xOfIdx(cont.i)));

  const ctx = recordingContext();
  breakRetest.draw(new Pen(ctx), view);
  const GREEN = '#4ade80';
  const greens = new Set([GREEN, withAlpha(GREEN, 0.1), withAlpha(GREEN, 0.9)]);
  const mine = ctx.ops.filter((o) => greens.has(o.fill) || greens.has(o.colour));
  const w = 6 * L.label.length;
  const x = Math.min(Math.max(L.x0 + 16, 12), right - w - 4);
  assert.deepEqual(mine.map((o) => o.op), ['rect', 'line', 'text', 'text', 'text', 'text']);
  assert.deepEqual(mine[0], { op: 'rect', a: [L.x0, L.zoneTop, right - L.x0, L.zoneBottom - L.zoneTop], fill: withAlpha(GREEN, 0.1), clip: null });
  assert.deepEqual([mine[1].path, mine[1].colour, mine[1].width, mine[1].dash], [[[L.x0, L.y], [right, L.y]], withAlpha(GREEN, 0.9), 1.4, []]);
  // Above the line of a swing high: the text's bottom 2 px over the row, on an 11 px box.
  const box = ctx.ops[ctx.ops.indexOf(mine[2]) - 1];
  assert.deepEqual([box.a, box.fill], [[x - 2, L.y - 2 - 11, w + 4, 11], withAlpha('#171b21', 0.8)]);
  assert.deepEqual([mine[2].text, mine[2].x, mine[2].y, mine[2].baseline], [L.label, x, L.y - 2, 'bottom']);
  // The markers under the candles, hanging from their top.
  assert.deepEqual(mine.slice(3).map((o) => [o.text, o.x, o.y, o.baseline]), L.markers.map((m) => [m.text, m.x, m.y, 'top']));

  const tags = ctx.ops.filter((o) => o.op === 'text' && o.fill === '#9aa3af');
  assert.deepEqual(tags.map((o) => [o.text, o.x, o.y, o.baseline]), view.tags.map((s) => [s.text, s.x, s.y, s.hi ? 'bottom' : 'top']));
  assert.ok(tags.some((o) => o.baseline === 'bottom') && tags.some((o) => o.baseline === 'top'), 'tags of highs and of lows');
});

test('fair value gaps: a tick repaints nothing until it fills a gap', () => {
  // A gap up between bar 0's high 101 and bar 2's low 103, then quiet bars above it.
  const rows = [bar(101, 99, 100), bar(104, 100.5, 103.8), bar(106, 103, 105), bar(106, 104, 105), bar(106, 104, 105)];
  const c = chart([fairValueGaps], { bars: timed(rows, T0, 60) });
  c.show.fvg = true;
  const frame = framer(c);
  const { entry, input } = frame(T0 + 250);
  assert.equal(entry.view.boxes.length, 1);
  const open = entry.view.boxes[0];
  assert.equal(open.open, true);
  assert.equal(open.left + open.width, candleRight(input.G), 'an open gap runs to the candle area\'s right edge');
  // With the session profile on, an open gap ends where the profile's strip begins.
  const withSvp = chart([fairValueGaps], { bars: timed(rows, T0, 60) });
  Object.assign(withSvp.show, { fvg: true, svp: true });
  const withProfile = framer(withSvp)(T0 + 250);
  const { G } = withProfile.input;
  assert.ok(G.prof > 0);
  const edge = withProfile.entry.view.boxes[0];
  assert.equal(edge.open, true);
  assert.equal(edge.left + edge.width, 8 + G.cw - G.prof);

  const newest = c.bars[4];
  const tick = (low) => {
    newest.l = low;
    c.newestVersion++;
    return frame(T0 + 250);
  };
  assert.equal(tick(103.5).entry.changed, false, 'a low that does not reach the gap changes nothing');
  assert.equal(tick(102).entry.changed, false, 'a low only inside the gap leaves it open');
  const filled = tick(101);
  assert.equal(filled.entry.changed, true);
  const box = filled.entry.view.boxes[0];
  assert.equal(box.open, false);
  assert.equal(box.left + box.width, filled.input.coords.xOfIdx(4), 'a filled gap ends at the filling candle\'s centre');
});

test('fair value gaps as painted: an open gap bold with its outline and a label when over 10 px high, a filled one faint', async (t) => {
  const UP = '#4ade80';
  const DOWN = '#f0322e';
  const cases = [
    {
      name: 'an open gap 20.2 px high: fill, outline on whole pixels plus 0.5, "FVG" at its top left',
      box: { open: true, left: 100.3, top: 50.6, width: 200.4, height: 20.2, colour: UP },
      ops: [
        { op: 'rect', a: [100.3, 50.6, 200.4, 20.2], fill: withAlpha(UP, 0.16) },
        { op: 'frame', a: [100.5, 51.5, 201, 20], colour: withAlpha(UP, 0.45), width: 1, dash: [] },
        { op: 'text', text: 'FVG', x: 103.3, y: 51.6, fill: withAlpha(UP, 0.8), baseline: 'top' },
      ],
    },
    {
      name: 'an open gap exactly 10 px high has no label',
      box: { open: true, left: 40, top: 80, width: 60, height: 10, colour: DOWN },
      ops: [
        { op: 'rect', a: [40, 80, 60, 10], fill: withAlpha(DOWN, 0.16) },
        { op: 'frame', a: [40.5, 80.5, 60, 10], colour: withAlpha(DOWN, 0.45), width: 1, dash: [] },
      ],
    },
    {
      name: 'a filled gap: a faint fill alone, however high',
      box: { open: false, left: 40, top: 80, width: 60, height: 30, colour: UP },
      ops: [{ op: 'rect', a: [40, 80, 60, 30], fill: withAlpha(UP, 0.06) }],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const ctx = recordingContext();
      // A pen left in another state by an earlier overlay.
      const pen = new Pen(ctx).width(3).dash([4, 4]);
      fairValueGaps.draw(pen, { boxes: [c.box] });
      assert.deepEqual(ctx.ops.map(({ clip, ...o }) => o), c.ops);
    });
  }
});

test('zones during bar replay use only the hour bars that had ended at the replay\'s time', () => {
  const DAY = Date.parse('2025-07-16T00:00:00-04:00') / 1000;
  const hb = (o, h, l, c) => ({ o, h, l, c, v: 1 });
  const quiet = hb(100, 100.5, 99.5, 100);
  // Four quiet hours from 6:00, then a strong rise in the 10:00 hour.
  const hourBars = timed([quiet, quiet, quiet, quiet, hb(100, 103.2, 99.8, 103)], DAY + 6 * 3600, 3600);
  const fiveMinute = (lastT) => timed(Array.from({ length: 30 }, () => bar(103.5, 102.5, 103)), lastT - 29 * 300, 300);
  const cases = [
    { name: 'live: every hour bar', lastT: DAY + 10.5 * 3600, replay: null, zones: 1 },
    { name: 'replay before the rise has ended', lastT: DAY + 10 * 3600 + 50 * 60, replay: {}, zones: 0 },
    { name: 'replay once the bar that ends at 11:00 is the newest', lastT: DAY + 10 * 3600 + 55 * 60, replay: {}, zones: 1 },
  ];
  for (const k of cases) {
    const c = chart([supplyDemandZones], { tf: '5', tfSec: 300, bars: fiveMinute(k.lastT), hourBars, replay: k.replay });
    const { entry } = framer(c)(k.lastT + 60);
    assert.equal(entry.view.bands.length, k.zones, k.name);
  }
});

test('level retest marks: those on bars in view, at their level, the view kept while the status hands out equal marks', () => {
  let status = [];
  const retests = levelRetestsOverlay({ marks: () => status });
  const c = chart([retests], { tf: '1', bars: timed(Array.from({ length: 300 }, () => bar(101, 99, 100)), T0, 60) });
  const frame = framer(c);
  const first = frame(T0 + 300 * 60).input.G.iFrom;
  assert.ok(first > 0, 'the oldest bars are out of view');
  const marksAt = (...ks) => ks.map((k) => ({ k, code: 'PDH', v: 100.5, up: k % 2 === 0 }));
  status = marksAt(first - 1, first, 299);
  const { entry, input } = frame(T0 + 300 * 60);
  assert.deepEqual(entry.view.marks, [first, 299].map((k) => ({
    x: input.coords.xOfIdx(k), y: input.coords.y(100.5), up: k % 2 === 0, text: 'PDH retest',
  })));
  status = marksAt(first - 1, first, 299);
  assert.equal(frame(T0 + 300 * 60).entry.changed, false);
  // A level that moves moves its marks.
  status = marksAt(first - 1, first, 299).map((m) => ({ ...m, v: 100.75 }));
  assert.deepEqual(frame(T0 + 300 * 60).entry.view.marks.map((m) => m.y), [input.coords.y(100.75), input.coords.y(100.75)]);
  // Zoomed out at the live edge the newest bar stays put and an older mark comes into view.
  c.slotW = 5;
  const zoomed = frame(T0 + 300 * 60);
  assert.equal(zoomed.input.G.iTo, 299);
  assert.ok(zoomed.input.G.iFrom < first - 1);
  assert.deepEqual(zoomed.entry.view.marks.map((m) => m.text), ['PDH retest', 'PDH retest', 'PDH retest']);
  // None in clean view.
  c.clean = true;
  frame(T0 + 300 * 60);
  assert.equal(entry.view, null, 'gone in clean view');
  c.clean = false;
  c.show.lvl = false;
  frame(T0 + 300 * 60);
  assert.equal(entry.view, null, 'gone with the flag off');
});
