import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isDeepStrictEqual } from 'node:util';
import { createInputMemo, frameInput } from '../../src/chart/frame-input.js';
import { OverlaySet, OVER, POINTER, UNDER, barsKey, newestKey } from '../../src/chart/overlay.js';
import { replayPosition } from '../../src/chart/overlays/replay-position.js';
import { maxVolume, volumeAverages, volumeColumns, volumeHeader, volumeNewest } from '../../src/chart/overlays/volume.js';
import { scriptPane } from '../../src/chart/overlays/script-pane.js';
import { scriptPlots, strokeRuns } from '../../src/chart/overlays/script-plots.js';
import { loadPalette, palette, withAlpha } from '../../src/chart/palette.js';
import { Pen } from '../../src/chart/pen.js';
import { chartEnv } from '../../src/chart/chart-env.js';
import { volumeReadRuns } from '../../src/analysis/volume-reading.js';
import { defaultShow } from '../../src/core/show-flags.js';
import { recordingContext } from './support/recording-context.js';
import { widgetStub } from './support/widget.js';

const at = (iso) => Date.parse(iso) / 1000;
const NOW_MS = Date.parse('2025-07-16T10:40:00-04:00');

// Five-minute bars up to 10:35, volumes 100, 200, ... and rising or falling in turn.
function bars(n, volume = (k) => 100 * (k + 1)) {
  const t0 = at('2025-07-16T10:35:00-04:00') - 300 * (n - 1);
  return Array.from({ length: n }, (_, k) => {
    const up = k % 2 === 0;
    return { t: t0 + 300 * k, o: up ? 100 : 101, c: up ? 101 : 100, h: 102, l: 99, v: volume(k) };
  });
}

// The widget's fields that the frame input reads, with its overlays.
function chart(overlays, over = {}) {
  return widgetStub(overlays, { bars: bars(40), ...over });
}

const inputOf = (c, memo = createInputMemo(), dpr = 1) =>
  frameInput(c, memo, { W: 800, H: 500, dpr }, { nowMs: NOW_MS, nowPerf: 0 });

// A stand-in overlay that counts its builds.
function counting(name, layer, key, extra = {}) {
  const overlay = {
    name, layer, key, builds: 0,
    build(input) {
      overlay.builds++;
      return { n: input.n };
    },
    draw() {},
    ...extra,
  };
  return overlay;
}

test('views are rebuilt only when their key changes, and dropped while their overlay is off', () => {
  const still = counting('still', UNDER, barsKey);
  const moving = counting('moving', OVER, newestKey, { live: true });
  const gated = counting('gated', UNDER, barsKey, { active: (input) => !!input.show.rn });
  const c = chart([still, moving, gated]);
  const memo = createInputMemo();
  const frame = () => {
    const input = inputOf(c, memo);
    c.overlays.update(input, UNDER);
    c.overlays.update(input, OVER);
    return Object.fromEntries(c.overlays.entries.map((e) => [e.overlay.name, e.changed]));
  };
  c.show.rn = true;
  assert.deepEqual(frame(), { still: true, moving: true, gated: true });
  assert.deepEqual(frame(), { still: false, moving: false, gated: false }, 'nothing changed: every view kept');
  // A tick inside the price range: only the view that follows the newest bar is built again.
  c.bars[39].c = 101.5;
  c.newestVersion++;
  assert.deepEqual(frame(), { still: false, moving: true, gated: false });
  // Scrolling moves the geometry: every view is built again.
  c.right = 3;
  assert.deepEqual(frame(), { still: true, moving: true, gated: true });
  c.show.rn = false;
  assert.deepEqual(frame(), { still: false, moving: false, gated: true }, 'a view that goes counts as a change');
  assert.equal(c.overlays.entries[2].view, null);
  assert.deepEqual([still.builds, moving.builds, gated.builds], [2, 3, 2]);
});

test('overlays decide the lower panes, the price range takes their key-level lines, tags and hits come from their views', () => {
  const paneOf = (name, pane, active) => counting(name, UNDER, barsKey, { pane, active });
  const lines = [{ v: 103.5, col: '#fdba74', dash: [], code: 'PDH' }, { v: 80, col: '#5eead4', dash: [], code: 'FAR' }];
  const levels = counting('levels', UNDER, barsKey, { lines: () => lines, tags: () => lines });
  const marks = (name, hit) => counting(name, OVER, barsKey, { hit: () => hit });
  const c = chart([
    paneOf('volume', 'volume', () => true), paneOf('script', 'script', (input) => !!input.scripts.pane), levels,
    marks('lower', { id: 1 }), marks('upper', { id: 2 }), marks('none', null),
  ]);
  const input = inputOf(c);
  assert.deepEqual(Object.keys(input.panes), ['volume']);
  assert.equal(input.G.paneH, 0, 'no script pane without a pane result');
  assert.deepEqual(input.lines, lines);
  // Bars from 99 to 102: the line at 103.5 widens the range, the one at 80 lies too far out.
  assert.ok(input.G.hi > 103.5 && input.G.lo > 90, `${input.G.lo}..${input.G.hi}`);
  c.overlays.update(input, UNDER);
  c.overlays.update(input, OVER);
  assert.deepEqual(c.overlays.tags(), lines);
  assert.deepEqual(c.overlays.hitTest(10, 10), [{ name: 'upper', item: { id: 2 } }, { name: 'lower', item: { id: 1 } }]);

  const withPane = inputOf(chart(c.overlays.entries.map((e) => e.overlay), { cb: { scriptsFor: () => ({ overlay: [], pane: { plots: [] } }) } }));
  assert.deepEqual(Object.keys(withPane.panes), ['volume', 'script']);
  assert.ok(withPane.panes.script.top > withPane.panes.volume.top);
  assert.ok(withPane.G.ch < input.G.ch);
});

test('a script pane titled with a whole series draws only the start of it', () => {
  // The pane paints on every tick; a canvas text of 25,000 prices took some 200 ms each time.
  const title = Array.from({ length: 25000 }, (_, i) => 4500 + i / 16).join(',');
  const pane = { title, overlay: false, plots: [{ data: bars(40).map((b) => b.c), title: 'P', color: '#93b8ff' }], hlines: [] };
  const c = chart([scriptPane], { cb: { scriptsFor: () => ({ overlay: [], pane }) } });
  const view = scriptPane.build(inputOf(c));
  assert.ok(view.title.startsWith('4500,4500.0625,'), view.title.slice(0, 40));
  assert.ok(view.title.length < 1000, `${view.title.length} characters`);
  assert.equal(scriptPane.build(inputOf(chart([scriptPane], { cb: { scriptsFor: () => ({ overlay: [], pane: { ...pane, title: 'RSI' } }) } }))).title, 'RSI  100.00');
});

// Script output on 200 bars: a plot whose value is its bar's index, or a flat one at 50.
const indexData = (edit = () => {}) => {
  const data = Float64Array.from({ length: 200 }, (_, i) => i);
  edit(data);
  return data;
};
const flatData = (edit = () => {}) => {
  const data = new Float64Array(200).fill(50);
  edit(data);
  return data;
};
const scriptChart = (scripts, over = {}) => chart([scriptPane, scriptPlots], { bars: bars(200), cb: { scriptsFor: () => scripts }, ...over });

test('a script pane scales to what it shows, highest at the top, and titles itself with the newest value', async (t) => {
  const RED = '#ef4444';
  const cases = [
    { name: 'only the plot values in view count', data: indexData(), lines: (G) => [G.iFrom, G.iTo], want: [11 / 12, 1 / 12] },
    { name: 'lines beyond the plot values widen the scale', data: flatData(), lines: () => [70, 30], want: [1 / 12, 11 / 12] },
    { name: 'a single line and no plot sits in the middle', data: null, lines: () => [70], want: [0.5] },
    { name: 'an infinite plot value stays out of the scale', data: flatData((d) => { d[199] = Infinity; }), lines: () => [70, 30], want: [1 / 12, 11 / 12] },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const pane = { title: 'Osc', overlay: false, plots: c.data ? [{ data: c.data, title: 'P', color: '#a855f7' }] : [], hlines: [] };
      const input = inputOf(scriptChart({ overlay: [], pane }));
      pane.hlines = c.lines(input.G).map((v) => ({ v, title: '', color: RED }));
      const view = scriptPane.build(input);
      const share = view.lines.map((l) => (l.y - view.top) / view.height);
      share.forEach((got, k) => assert.ok(Math.abs(got - c.want[k]) < 1e-9, `line at ${pane.hlines[k].v}: ${got} of the height, not ${c.want[k]}`));
      assert.deepEqual(view.lines.map((l) => [l.colour, l.dash]), c.want.map(() => [withAlpha(RED, 0.6), [4, 4]]));
    });
  }
  const titles = [
    { name: 'the newest bar\'s value, also when scrolled back', data: indexData(), right: 100, want: 'Osc  199.00' },
    { name: 'no value on the newest bar: the title alone', data: indexData((d) => { d[199] = NaN; }), right: 0, want: 'Osc' },
  ];
  for (const c of titles) {
    await t.test(`title: ${c.name}`, () => {
      const pane = { title: 'Osc', overlay: false, plots: [{ data: c.data, title: 'P', color: '#a855f7' }], hlines: [] };
      const input = inputOf(scriptChart({ overlay: [], pane }, { right: c.right }));
      assert.ok(c.right === 0 || input.G.iTo < 190, `scrolled back to ${input.G.iTo}`);
      assert.equal(scriptPane.build(input).title, c.want);
    });
  }
});

test('a script pane as painted: a rule above it, lines and plots clipped to it, labels on the axis, the title at its top', () => {
  loadPalette();
  const RED = '#ef4444';
  const pane = {
    title: 'Osc', overlay: false, plots: [{ data: indexData(), title: 'P', color: '#a855f7' }],
    hlines: [{ v: 70, title: 'OB', color: RED }, { v: 30, title: '', color: RED }],
  };
  const view = scriptPane.build(inputOf(scriptChart({ overlay: [], pane })));
  const ctx = recordingContext();
  scriptPane.draw(new Pen(ctx), view);
  const { top, height, cw } = view;
  const inPane = [8, top, cw, height];
  const rules = ctx.ops.filter((o) => o.op === 'rect');
  assert.deepEqual(rules, [{ op: 'rect', a: [8, top - 6, cw, 1], fill: palette.line, clip: null }]);
  const lines = ctx.ops.filter((o) => o.op === 'line');
  assert.deepEqual(lines.map((l) => [l.path, l.colour, l.width, l.dash, l.clip]), [
    [[[8, view.lines[0].y], [8 + cw, view.lines[0].y]], withAlpha(RED, 0.6), 1, [4, 4], inPane],
    [[[8, view.lines[1].y], [8 + cw, view.lines[1].y]], withAlpha(RED, 0.6), 1, [4, 4], inPane],
    [view.plots[0].runs[0].reduce((pts, v, k, all) => (k % 2 ? pts : [...pts, [v, all[k + 1]]]), []), '#a855f7', 1.25, [], inPane],
  ]);
  const texts = ctx.ops.filter((o) => o.op === 'text');
  assert.deepEqual(texts, [
    { op: 'text', text: '70', x: 8 + cw + 8, y: view.lines[0].y, fill: palette.muted, baseline: 'middle', clip: null },
    { op: 'text', text: '30', x: 8 + cw + 8, y: view.lines[1].y, fill: palette.muted, baseline: 'middle', clip: null },
    { op: 'text', text: 'Osc  199.00', x: 14, y: top, fill: palette.muted, baseline: 'top', clip: null },
  ]);
});

test('script plots over the price: lines broken at gaps up to the newest bar, dashed lines in range, tags of four capitals', () => {
  const GAP = 190;
  const overlay = [{
    title: 'A', overlay: true,
    plots: [{ data: Float64Array.from(bars(200), (b, i) => (i === GAP ? NaN : b.c)), title: 'P', color: '#22d3ee' }],
    hlines: [{ v: 100.5, title: 'pivot', color: '#f59e0b' }, { v: 500, title: '', color: '#f59e0b' }],
  }];
  const input = inputOf(scriptChart({ overlay, pane: null }));
  const { G, coords } = input;
  assert.ok(G.iFrom > 0 && G.iTo === 199 && G.lo < 100.5 && G.hi < 500, `${G.iFrom}..${G.iTo}, ${G.lo}..${G.hi}`);
  const view = scriptPlots.build(input);
  const x = coords.xOfIdx;
  assert.deepEqual(view.plots[0].runs.map((run) => [run[0], run.at(-2)]), [[x(G.iFrom), x(GAP - 1)], [x(GAP + 1), x(199)]]);
  assert.equal(view.plots[0].runs[1].at(-1), coords.y(bars(200)[199].c));
  assert.deepEqual(view.lines, [{ y: coords.y(100.5), colour: withAlpha('#f59e0b', 0.5), dash: [4, 4] }]);
  assert.deepEqual(view.tags.map((tag) => [tag.v, tag.code]), [[100.5, 'PIVO'], [500, '']]);
  // Each run starts a path of its own, so nothing is drawn across the gap.
  const calls = [];
  const ctx = new Proxy({}, { get: (_, name) => (...args) => calls.push([name, ...args]) });
  strokeRuns({ ctx }, [[0, 0, 1, 1], [5, 5], [7, 7, 8, 8]]);
  assert.deepEqual(calls, [['beginPath'], ['moveTo', 0, 0], ['lineTo', 1, 1], ['moveTo', 5, 5], ['moveTo', 7, 7], ['lineTo', 8, 8], ['stroke']]);
});

test('a chart in clean view or comparing symbols shows no script output', async (t) => {
  const result = { title: 'A', overlay: true, plots: [{ data: flatData(), title: 'A', color: '#22d3ee' }], hlines: [] };
  const scripts = { overlay: [result], pane: { ...result, overlay: false } };
  const cases = [
    { name: 'a plain chart shows both', over: {}, shown: true },
    { name: 'clean view shows neither', over: { clean: true }, shown: false },
    { name: 'comparing shows neither', over: { cmp: ['NQ'], cmpBars: new Map() }, shown: false },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const input = inputOf(scriptChart(scripts, c.over));
      assert.deepEqual([input.scripts.overlay.length, input.scripts.pane !== null, 'script' in input.panes], [c.shown ? 1 : 0, c.shown, c.shown]);
    });
  }
});

test('script views are built again when the results change on the same bars', () => {
  // An edited script applied, or another switched on, while no tick comes.
  const resultOf = (name) => ({
    title: name, overlay: true, plots: [{ data: flatData(), title: name, color: '#22d3ee' }], hlines: [{ v: 100.5, title: name, color: '#f59e0b' }],
  });
  let scripts = { overlay: [resultOf('Aaaa')], pane: { ...resultOf('Apane'), overlay: false } };
  const c = scriptChart(null, { cb: { scriptsFor: () => scripts } });
  const memo = createInputMemo();
  const frame = () => {
    const input = inputOf(c, memo);
    c.overlays.update(input, UNDER);
    c.overlays.update(input, OVER);
    const [pane, plots] = c.overlays.entries.map((e) => e.view);
    return [pane.title, plots.tags.map((tag) => tag.code)];
  };
  assert.deepEqual(frame(), ['Apane  50.00', ['AAAA']]);
  scripts = { overlay: [resultOf('Bbbb')], pane: { ...resultOf('Bpane'), overlay: false } };
  assert.deepEqual(frame(), ['Bpane  50.00', ['BBBB']]);
});

test('the pointer layer is never live', () => {
  assert.throws(() => new OverlaySet([{ name: 'x', layer: POINTER, live: true }]), /pointer layer is never live/);
});

test('the volume pane as overlays: columns on whole device pixels, the newest apart, the header follows the pointer', async (t) => {
  const overlays = [volumeColumns, volumeNewest, volumeHeader];
  const view = (overlay, input) => overlay.build(input);
  await t.test('columns of the closed bars and their scale', () => {
    const input = inputOf(chart(overlays), createInputMemo(), 1.5);
    const v = view(volumeColumns, input);
    const { top, height } = input.panes.volume;
    assert.equal(v.vmax, 4000);
    assert.equal(v.scale, '4.0K');
    const bottom = Math.round((top + height) * 1.5);
    const all = [...v.columns.rising, ...v.columns.falling];
    assert.equal(all.length / 4, input.G.iTo - input.G.iFrom, 'every closed bar in view, not the newest');
    for (let k = 0; k < all.length; k += 4) {
      assert.ok(all.slice(k, k + 4).every(Number.isInteger), 'whole device pixels');
      assert.equal(all[k + 1] + all[k + 3], bottom, 'each column stands on the pane\'s bottom');
    }
    // The tallest column, 3,900 of 4,000, reaches 4 px under the pane's top at that scale.
    const tallest = Math.min(...all.filter((_, k) => k % 4 === 1));
    assert.ok(Math.abs(tallest - Math.round((top + 4 + (height - 4) * (100 / 4000)) * 1.5)) <= 1, `${tallest}`);
  });
  await t.test('the newest bar\'s column is live and rescales the pane when it is the largest', () => {
    const c = chart(overlays);
    const memo = createInputMemo();
    let input = inputOf(c, memo);
    const before = volumeColumns.key(input);
    assert.equal(view(volumeNewest, input).columns.rising.length + view(volumeNewest, input).columns.falling.length, 4);
    c.bars[39].v += 1;
    c.newestVersion++;
    input = inputOf(c, memo);
    assert.deepEqual(volumeColumns.key(input), before, 'a trade that moves no column by a pixel leaves the cached pane');
    assert.equal(volumeColumns.build(input).vmax, 4001);
    c.bars[39].v += 99;
    c.newestVersion++;
    input = inputOf(c, memo);
    assert.notDeepEqual(volumeColumns.key(input), before, 'the largest volume in view grew: the cached pane goes');
    c.bars[39].v = 5;
    c.newestVersion++;
    input = inputOf(c, memo);
    const small = volumeColumns.key(input);
    c.bars[39].v = 6;
    c.newestVersion++;
    assert.deepEqual(volumeColumns.key(inputOf(c, memo)), small, 'a small newest bar leaves the cached pane');
  });
  await t.test('the pane a chart keeps shows what a fresh chart lays out, trade after trade of the largest bar', () => {
    // The growing newest bar rescales the pane with every trade; most trades move no column.
    const c = chart([volumeColumns]);
    const memo = createInputMemo();
    const shown = (v) => ({ top: v.top, height: v.height, cw: v.cw, scale: v.scale, note: v.note,
      columns: v.columns && { rising: [...v.columns.rising], falling: [...v.columns.falling], average: [...v.columns.average] } });
    const steps = [0, 1, 1, 400, 1, 3000, 1, 1, 20000, 1, -23000, 1];
    let before = null;
    for (const [k, dv] of steps.entries()) {
      c.bars[39].v += dv;
      c.newestVersion++;
      const input = inputOf(c, memo);
      c.overlays.update(input, UNDER);
      const fresh = shown(volumeColumns.build(inputOf(chart([volumeColumns], { bars: c.bars }))));
      const entry = c.overlays.entries[0];
      assert.deepEqual(shown(entry.view), fresh, `step ${k}`);
      assert.equal(entry.changed, !isDeepStrictEqual(before, fresh), `step ${k}: painted again only when the picture moved`);
      before = fresh;
    }
  });
  await t.test('the scale stays the largest volume in view as the bars and the view change', () => {
    // More bars than the plot holds, volumes rising to the newest.
    const c = chart(overlays, { bars: bars(200) });
    const memo = createInputMemo();
    const t35 = c.bars[199].t;
    // Each step changes the chart; the next frame's scale is the largest volume of the bars in view.
    const steps = [
      ['the first frame: the newest bar holds the largest volume', () => {}, true],
      ['a trade into the newest bar', () => { c.bars[199].v += 500; c.newestVersion++; }, true],
      ['a closed bar corrected above it', () => { c.bars[190].v = 90000; c.barsVersion++; c.newestVersion++; }, true],
      ['scrolled back: the newest bar out of view', () => { c.right = 20; }, false],
      ['the corrected bar back down while scrolled back', () => { c.bars[190].v = 100; c.barsVersion++; c.newestVersion++; }, false],
      ['back at the live edge', () => { c.right = 0; }, true],
      ['a new bar opens: the old newest counts among the closed', () => { c.bars.push({ t: t35 + 300, o: 1, h: 1, l: 1, c: 1, v: 1 }); c.newestVersion++; }, true],
      ['the bars replaced', () => { c.bars = bars(200, (k) => 10 * (200 - k)); c.barsVersion++; c.newestVersion++; }, true],
    ];
    for (const [name, change, live] of steps) {
      change();
      const input = inputOf(c, memo);
      const { iFrom, iTo } = input.G;
      assert.equal(iTo === input.n - 1, live, `${name}: the newest bar in view`);
      assert.equal(volumeColumns.build(input).vmax, maxVolume(c.bars, iFrom, iTo), name);
      assert.equal(volumeNewest.build(input).columns !== null, live, name);
    }
  });

  await t.test('the header shows the bar under the pointer, else the newest', () => {
    const c = chart(overlays);
    const input = inputOf(c);
    assert.deepEqual(view(volumeHeader, input), { top: input.panes.volume.top, cw: 726, volume: '4.0K', average: 'avg 3.0K', runs: [] });
    c.hover = { px: input.coords.xOfIdx(30), py: 100 };
    const hovered = view(volumeHeader, inputOf(c));
    assert.equal(hovered.volume, '3.1K');
  });
  await t.test('no volume in view: a note instead of columns, no header', () => {
    const input = inputOf(chart(overlays, { bars: bars(40, () => 0) }));
    assert.equal(view(volumeColumns, input).note, 'Vol: none');
    assert.equal(view(volumeHeader, input).volume, null);
  });
  await t.test('the header as painted: its figures, then the volume read with an unusual RVOL bold on an amber box', () => {
    const ctx = recordingContext();
    const runs = volumeReadRuns({ rv: 2.34, up: 7, word: 'Bullish' });
    volumeHeader.draw(new Pen(ctx), { top: 400, cw: 726, volume: '4.0K', average: 'avg 3.0K', runs });
    const seen = ctx.ops.map((o) => (o.op === 'text' ? [o.text, o.x, o.y, o.fill, o.baseline] : [o.op, o.path, o.fill]));
    // The read starts 14 px after the average: plot left 8 + 38 + the three texts' widths + 14.
    const x = 8 + 38 + 6 * '4.0Kavg 3.0K'.length + 14;
    const tagW = 6 * 'RVOL 2.3 unusual'.length;
    const after = x + tagW + 5;
    assert.deepEqual(seen, [
      ['Vol', 14, 400, '#9aa3af', 'top'],
      ['4.0K', 40, 400, '#e6e9ee', 'top'],
      ['avg 3.0K', 70, 400, withAlpha('#fde68a', 0.9), 'top'],
      ['shape', [['roundRect', x - 5, 398, tagW + 10, 15, 3]], '#fde68a'],
      ['RVOL 2.3 unusual', x, 400, '#111317', 'top'],
      ['  \u00b7  ', after, 400, '#9aa3af', 'top'],
      ['7/8 up', after + 30, 400, '#4ade80', 'top'],
      ['  \u00b7  ', after + 66, 400, '#9aa3af', 'top'],
      ['Bullish', after + 96, 400, '#4ade80', 'top'],
    ]);
  });
  await t.test('an index chart has no pane until its future\'s volume is in, then reads it by bar start', async () => {
    const asked = [];
    const own = bars(40);
    // ES has bars for all but the first of SPX's ten newest, each with volume 7.
    const es = own.slice(31).map((b) => ({ ...b, v: 7 }));
    const saved = { api: chartEnv.api, volumeRead: chartEnv.volumeRead };
    chartEnv.api = { history: (...args) => { asked.push(args); return Promise.resolve(es); } };
    chartEnv.volumeRead = (sym) => ({ rv: sym === 'ES' ? 2.4 : null, up: 6, word: 'Bullish' });
    try {
      const c = chart(overlays, { sym: 'SPX', bars: own, schedule: () => { c.scheduled = true; } });
      let input = inputOf(c);
      assert.equal(volumeColumns.active(input), false);
      assert.deepEqual(input.panes, {});
      await Promise.resolve();
      await Promise.resolve();
      assert.deepEqual(asked, [['ES', '5', true]]);
      assert.equal(c.scheduled, true);
      input = inputOf(c);
      assert.equal(volumeColumns.active(input), true);
      assert.equal(maxVolume(input.bars, 0, 39, input.volumes.volOf), 7);
      assert.equal(input.volumes.volOf(own[30]), 0, 'a bar without an ES bar has no volume');
      // The average line reads the same borrowed volumes: it stays inside the pane scaled to 7.
      const { top, height } = input.panes.volume;
      const avgY = view(volumeColumns, input).columns.average.filter((_, k) => k % 2 === 1);
      assert.ok(avgY.length > 0 && avgY.every((y) => y >= top && y <= top + height), `${avgY}`);
      const header = view(volumeHeader, input);
      assert.equal(header.volume, '7');
      assert.deepEqual(header.runs.map((r) => r.text), ['RVOL 2.4 unusual', '  \u00b7  ', '6/8 up', '  \u00b7  ', 'Bullish']);
      // Within the minute the frame asks nothing more.
      inputOf(c);
      await Promise.resolve();
      assert.equal(asked.length, 1);
    } finally {
      Object.assign(chartEnv, saved);
    }
  });
  await t.test('the 20-bar average', async (t2) => {
    const list = (vols) => vols.map((v, k) => ({ t: k, v }));
    const ramp = list(Array.from({ length: 25 }, (_, k) => k + 1));
    // The mean of bars k-19..k of the ramp 1, 2, 3, ...: (k - 19 + 1 + k + 1) / 2.
    const cases = [
      ['the first bars average those there are', list([10, 20, 60]), 0, 2, [10, 15, 30]],
      ['from the 21st bar the oldest drops out', ramp, 19, 24, [10.5, 11.5, 12.5, 13.5, 14.5, 15.5]],
      ['a range starting late still reaches 19 bars back', ramp, 22, 22, [13.5]],
    ];
    for (const [name, b, from, to, want] of cases) await t2.test(name, () => assert.deepEqual([...volumeAverages(b, from, to)], want));
  });
  await t.test('two closed bars already carry the average line', () => {
    const v = view(volumeColumns, inputOf(chart(overlays, { bars: bars(3) })));
    assert.equal(v.columns.average.length, 4);
  });
  await t.test('a column is rising when the close is at or above the open', () => {
    const doji = bars(40).map((b) => ({ ...b, o: b.c }));
    const v = view(volumeColumns, inputOf(chart(overlays, { bars: doji })));
    assert.deepEqual([v.columns.rising.length > 0, v.columns.falling.length], [true, 0]);
  });
  await t.test('off in clean view and with the volume flag off, and then no pane', () => {
    for (const over of [{ clean: true }, { show: { ...defaultShow(), vol: false } }]) {
      const input = inputOf(chart(overlays, over));
      assert.equal(volumeColumns.active(input), false);
      assert.deepEqual(input.panes, {});
    }
  });
});

test('while comparing: the hovered bar is the nearest in view, and a manual percent range is kept', () => {
  // SPX on every bar of the ES chart; all 40 bars in view.
  const spx = bars(40).map((b, k) => ({ ...b, c: 200 + k }));
  const comparing = (over) => inputOf(chart([], { cmp: ['SPX'], cmpBars: new Map([['SPX', spx]]), ...over }));
  const base = comparing({});
  const { F, V } = base.compare;
  assert.equal(V, 39);
  const x = base.coords.xOfIdx;
  const hoveredAt = (px) => comparing({ hover: { px, py: 100 } }).compare;
  // Past the middle between two bars: the later one, its value in the read-out.
  assert.equal(hoveredAt(x(F + 3) + 6).H, F + 4);
  assert.equal(hoveredAt(x(F + 3) + 4).H, F + 3);
  // Left of the first bar in view, and right of the newest: the edges.
  assert.equal(hoveredAt(x(F) - 40).H, F);
  assert.equal(hoveredAt(x(V) + 40).H, V);
  const es = bars(40);
  assert.deepEqual(hoveredAt(x(F) - 40).readout.items.map((item) => item.raw), [es[F].c.toFixed(2), spx[F].c.toFixed(2)]);
  // A manual range from dragging the axis wins over the one the lines ask for.
  const manual = comparing({ yManual: { lo: -2, hi: 3 } });
  assert.deepEqual([manual.compare.lo, manual.compare.hi, manual.G.lo, manual.G.hi], [-2, 3, -2, 3]);
  assert.notDeepEqual([base.compare.lo, base.compare.hi], [-2, 3]);
});

test('the practice position of bar replay: a dashed line across the plot at its entry, labelled in its side\'s colour', async (t) => {
  const cases = [
    { name: 'long', pos: { side: 1, entry: 100.5 }, colour: '#4ade80', text: 'Long 100.50' },
    { name: 'short', pos: { side: -1, entry: 101.25 }, colour: '#f0322e', text: 'Short 101.25' },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const widget = chart([replayPosition], { replay: { pos: c.pos } });
      const input = inputOf(widget);
      widget.overlays.activate(input);
      widget.overlays.update(input, OVER);
      const [entry] = widget.overlays.entries;
      assert.equal(entry.shown, true);
      const ctx = recordingContext();
      replayPosition.draw(new Pen(ctx), entry.view);
      const y = input.coords.y(c.pos.entry);
      const row = Math.round(y) + 0.5;
      assert.deepEqual(ctx.ops.map(({ clip, ...o }) => o), [
        { op: 'line', path: [[8, row], [8 + input.G.cw, row]], colour: c.colour, width: 1, dash: [5, 4] },
        { op: 'rect', a: [14, y - 8, 6 * c.text.length + 10, 16], fill: c.colour },
        { op: 'text', text: c.text, x: 19, y, fill: '#0f1216', baseline: 'middle' },
      ]);
    });
  }
  await t.test('no position: nothing', () => {
    const widget = chart([replayPosition], { replay: { pos: null } });
    widget.overlays.activate(inputOf(widget));
    assert.equal(widget.overlays.entries[0].shown, false);
  });
});
