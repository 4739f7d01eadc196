// The session profile's lane and the fixed-range profiles as views of the frame: rows from the
// lane's right edge with the POC the lane less 8 px, its shares and the row tooltip; a fixed-range
// profile's lines and labels, its texts without volume, and a lane-less chart.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chartEnv } from '../../src/chart/chart-env.js';
import { createInputMemo, frameInput } from '../../src/chart/frame-input.js';
import { OVER, POINTER, UNDER } from '../../src/chart/overlay.js';
import { fixedProfiles, profileTip, sessionProfile } from '../../src/chart/overlays/volume-profiles.js';
import { palette } from '../../src/chart/palette.js';
import { Pen } from '../../src/chart/pen.js';
import { defaultShow } from '../../src/core/show-flags.js';
import { initStore } from '../../src/core/store.js';
import { drawingsOf, setDrawingNamespace } from '../../src/drawings/drawings-store.js';
import { recordingContext as opsContext } from './support/recording-context.js';
import { widgetStub } from './support/widget.js';

const at = (iso) => Date.parse(iso) / 1000;
const NOW_MS = Date.parse('2025-07-16T10:40:00-04:00');

// Five-minute bars of 2025-07-16 from 9:30 to 10:35: one of volume 300 over 100..102 rising, the
// others 100 each over 100..101, falling, rising or doji in turn.
function bars() {
  return Array.from({ length: 14 }, (_, k) => {
    const t = at('2025-07-16T09:30:00-04:00') + 300 * k;
    if (k === 0) return { t, o: 100, c: 102, h: 102, l: 100, v: 300 };
    const [o, c] = [[101, 100], [100, 101], [100.5, 100.5]][k % 3];
    return { t, o, c, h: 101, l: 100, v: 100 };
  });
}

function chart(sym, over = {}) {
  return widgetStub([sessionProfile, fixedProfiles, profileTip], {
    sym, show: { ...defaultShow(), vol: false, svp: true }, bars: bars(), schedule: () => {}, ...over,
  });
}

function frame(c) {
  const input = frameInput(c, createInputMemo(), { W: 900, H: 500, dpr: 1 }, { nowMs: NOW_MS, nowPerf: 0 });
  for (const layer of [UNDER, OVER]) c.overlays.update(input, layer);
  input.hits = c.hover ? c.overlays.hitTest(c.hover.px, c.hover.py) : [];
  c.overlays.update(input, POINTER);
  return { input, views: Object.fromEntries(c.overlays.entries.map((e) => [e.overlay.name, e.view])) };
}

test('the session profile lane: rows from the right edge, the POC row the lane less 8 px, its tooltip', () => {
  initStore({ storage: null });
  setDrawingNamespace('');
  const c = chart('ES');
  const { input, views } = frame(c);
  const { G } = input;
  assert.equal(G.prof, Math.min(90, Math.round(0.1 * G.cw)));
  const v = views['session profile'];
  assert.equal(v.right, 8 + G.cw - 2);
  // Every bar covers the rows of 100..101, the first bar 100..102 too: the POC is among the lower
  // rows, the lowest of equal ones, and spans the lane less 8 px.
  const poc = v.poc;
  assert.equal(Math.round((v.right - poc.left) * 1000) / 1000, G.prof - 8);
  assert.equal(poc.r, 0);
  // Its shares: the first bar and the rising ones up, the falling ones down, doji not shown.
  assert.match(poc.text, /^\d+\/\d+$/);
  const [up, down] = poc.text.split('/').map(Number);
  assert.ok(up > down && up + down < 100);
  // The pointer over the POC row in the lane gives its tooltip; left of the lane nothing.
  c.hover = { px: v.right - 4, py: poc.mid };
  const tip = frame(c).views['profile tip'].tip;
  assert.equal(tip.text, '100.01  Buy 10 (45%) \u00b7 Sell 6 (28%) \u00b7 of 22');
  // The tooltip is the hovered row's own: the top row holds only the first bar's rising volume.
  const top = v.rows[v.rows.length - 1];
  c.hover = { px: v.right - 4, py: top.mid };
  assert.equal(frame(c).views['profile tip'].tip.text, '101.99  Buy 2 (100%) \u00b7 Sell 0 (0%) \u00b7 of 2');
  c.hover = { px: v.right - G.prof - 4, py: poc.mid };
  assert.equal(frame(c).views['profile tip'].tip, null);
});

test('the profile tooltip as painted: a 20 px box in the raised colour with its border, the text 6 px in', async (t) => {
  initStore({ storage: null });
  setDrawingNamespace('');
  const c = chart('ES');
  const v = frame(c).views['session profile'];
  const paint = (tip) => {
    const ctx = opsContext();
    profileTip.draw(new Pen(ctx), { tip, W: 900 });
    return ctx.ops.map(({ clip, ...o }) => o);
  };
  await t.test('beside the hovered row, left of the lane', () => {
    c.hover = { px: v.right - 4, py: v.poc.mid };
    const { tip } = frame(c).views['profile tip'];
    const w = 6 * tip.text.length + 12;
    const x = Math.max(tip.plotLeft + 4, tip.laneLeft - w - 6);
    const top = tip.y - 10;
    assert.equal(tip.y, v.poc.mid);
    assert.deepEqual(paint(tip), [
      { op: 'rect', a: [x, top, w, 20], fill: '#222832' },
      { op: 'frame', a: [Math.round(x) + 0.5, Math.round(top) + 0.5, Math.round(w) - 1, 19], colour: '#2b323c', width: 1, dash: [] },
      { op: 'text', text: tip.text, x: x + 6, y: tip.y, fill: '#e6e9ee', baseline: 'middle' },
    ]);
  });
  await t.test('a text too long for the room left of the lane starts 4 px inside the plot', () => {
    const tip = { text: 'x'.repeat(200), y: 100.5, laneLeft: 300, plotLeft: 8 };
    assert.deepEqual(paint(tip)[0].a, [12, 90.5, 1212, 20]);
  });
  await t.test('no row under the pointer: nothing', () => {
    assert.deepEqual(paint(null), []);
  });
});

test('fixed-range profile texts as painted: the missing volume inside the box\'s top left, the proxy\'s name under it', () => {
  const box = { x1: 100, x2: 220, y1: 40, y2: 160 };
  const ctx = opsContext();
  fixedProfiles.draw(new Pen(ctx), { profiles: [
    { box, note: 'Loading ES volume\u2026', rows: [], lines: [], labels: true, source: 'ES volume' },
  ] });
  assert.deepEqual(ctx.ops.map(({ op, text, x, y, fill, baseline }) => ({ op, text, x, y, fill, baseline })), [
    { op: 'text', text: 'Loading ES volume\u2026', x: 106, y: 50, fill: '#9aa3af', baseline: 'middle' },
    { op: 'text', text: 'ES volume', x: 104, y: 169, fill: '#9aa3af', baseline: 'top' },
  ]);
});

test('a lane rebuilt for a smaller profile holds exactly the rows a fresh chart shows for it', () => {
  initStore({ storage: null });
  setDrawingNamespace('');
  const c = chart('ES');
  const before = frame(c).views['session profile'].rows.length;
  // The price scale zoomed out to 90..112 (a new bars version: the lane is rebuilt): the day's
  // 100..102 takes fewer rows.
  const yManual = { lo: 90, hi: 112 };
  c.yManual = yManual;
  c.barsVersion++;
  const rebuilt = frame(c).views['session profile'];
  const fresh = frame(chart('ES', { yManual })).views['session profile'];
  assert.ok(fresh.rows.length > 0 && fresh.rows.length < before);
  assert.deepEqual(rebuilt.rows, fresh.rows);
  assert.deepEqual(rebuilt.poc, fresh.poc);
});

test('no lane on a daily chart, in clean view or with svp off; none on SPX until ES volume is in', () => {
  for (const over of [{ tf: 'D', tfSec: 86400, intraday: false }, { clean: true }, { show: { ...defaultShow(), svp: false } }]) {
    const { input } = frame(chart('ES', over));
    assert.equal(input.G.prof, 0);
  }
  const saved = chartEnv.api;
  chartEnv.api = { history: () => new Promise(() => {}) };
  try {
    const { views } = frame(chart('SPX'));
    assert.equal(views['session profile'], null);
  } finally {
    chartEnv.api = saved;
  }
});

test('fixed-range profiles: lines with labels, none at the axis, and the texts without volume', async (t) => {
  initStore({ storage: null });
  setDrawingNamespace('');
  const vp = (a, b) => ({ id: 1, type: 'vp', color: '#93b8ff', pts: [{ t: a, p: 0 }, { t: b, p: 0 }] });
  const cases = [
    { name: 'over bars with volume', sym: 'ES', d: vp(bars()[1].t, bars()[6].t),
      // Every bar spans the whole range: all 24 rows equal, the lowest the POC, the area grown upward.
      want: { note: null, lines: ['POC 100.02', 'VAH 100.71', 'VAL 100.00'], labels: true } },
    { name: 'reaching the price axis: lines without labels', sym: 'ES', d: vp(bars()[1].t, bars()[13].t + 3600 * 24),
      want: { note: null, labels: false } },
    { name: 'bars without volume', sym: 'ES', bars: bars().map((b) => ({ ...b, v: 0 })), d: vp(bars()[1].t, bars()[6].t),
      want: { note: 'No volume for ES', lines: [] } },
    { name: 'an index before its future\'s volume', sym: 'SPX', d: vp(bars()[1].t, bars()[6].t),
      want: { note: 'Loading ES volume\u2026', lines: [] } },
  ];
  const saved = chartEnv.api;
  chartEnv.api = { history: () => new Promise(() => {}) };
  try {
    for (const c of cases) {
      await t.test(c.name, () => {
        const list = drawingsOf(c.sym);
        list.length = 0;
        list.push(c.d);
        const { views } = frame(chart(c.sym, c.bars ? { bars: c.bars } : {}));
        const [v] = views['fixed-range profiles'].profiles;
        assert.equal(v.note, c.want.note);
        if (c.want.lines) assert.deepEqual(v.lines.map((l) => l.text), c.want.lines);
        if ('labels' in c.want && !c.want.note) assert.equal(v.labels, c.want.labels);
        list.length = 0;
      });
    }
    await t.test('an index chart names its proxy volume only while the profile is selected', () => {
      const list = drawingsOf('SPX');
      const d = vp(bars()[1].t, bars()[6].t);
      list.length = 0;
      list.push(d);
      const sourceOf = (sel) => frame(chart('SPX', { sel })).views['fixed-range profiles'].profiles[0].source;
      assert.deepEqual([sourceOf(null), sourceOf(d)], [null, 'ES volume']);
      list.length = 0;
    });
    await t.test('as painted: a narrow box\u2019s POC row 40 px long, rows with a 1 px gap from a half pixel, lines on half pixels', () => {
      const list = drawingsOf('ES');
      list.length = 0;
      // Two bars, 10 px apart: 0.35 of the box would be 3.5 px.
      list.push(vp(bars()[1].t, bars()[2].t));
      const [v] = frame(chart('ES')).views['fixed-range profiles'].profiles;
      list.length = 0;
      const ctx = recordingContext();
      fixedProfiles.draw(new Pen(ctx), { profiles: [v] });
      const longest = Math.max(...v.rows.map((r) => r.up + r.down));
      assert.ok(Math.abs(longest - 40) < 1e-9, `${longest}`);
      for (let k = 0; k + 1 < v.rows.length; k++) {
        const [below, above] = [v.rows[k], v.rows[k + 1]];
        if (above.h > 1) assert.ok(Math.abs(below.top - (above.top + above.h + 1.5)) < 1e-9, `row ${k}`);
      }
      // The value area bright, the rest faint; the lowest row (the POC of equal rows) inside.
      const alphas = ctx.rects.filter((r) => r.fill === palette.up).map((r) => r.alpha);
      assert.deepEqual([alphas[0], [...new Set(alphas)].sort()], [0.42, [0.16, 0.42]]);
      assert.deepEqual(ctx.lines.map((l) => [l.colour, l.dash]), [
        ['#fde68a', []], ['rgba(230,233,238,0.55)', [3, 3]], ['rgba(230,233,238,0.55)', [3, 3]],
      ]);
      for (const l of ctx.lines) assert.ok(l.path.every(([, y]) => Number.isInteger(y - 0.5)), `${l.path}`);
    });
    await t.test('a profile being placed with one point drawn is not a profile yet', () => {
      drawingsOf('ES').length = 0;
      const pending = { id: 2, type: 'vp', color: '#93b8ff', pts: [{ t: bars()[1].t, p: 0 }] };
      const { views } = frame(chart('ES', { pending }));
      assert.equal(views['fixed-range profiles'], null);
    });
  } finally {
    chartEnv.api = saved;
  }
});

// A context that keeps its fills and lines with the colour, opacity and dash they were made in.
function recordingContext() {
  const st = { fillStyle: null, strokeStyle: null, globalAlpha: 1, dash: [] };
  const rects = [];
  const texts = [];
  const lines = [];
  let path = [];
  const ctx = {
    rects, texts, lines,
    set fillStyle(v) { st.fillStyle = v; },
    set strokeStyle(v) { st.strokeStyle = v; },
    set globalAlpha(v) { st.globalAlpha = v; },
    set font(v) {}, set textAlign(v) {}, set textBaseline(v) {}, set lineWidth(v) {},
    setLineDash: (d) => { st.dash = [...d]; },
    fillRect: (...a) => rects.push({ a, fill: st.fillStyle, alpha: st.globalAlpha }),
    fillText: (text, x, y) => texts.push({ text, x, y }),
    measureText: (text) => ({ width: 6 * text.length }),
    beginPath: () => { path = []; },
    moveTo: (x, y) => path.push([x, y]),
    lineTo: (x, y) => path.push([x, y]),
    stroke: () => lines.push({ path, colour: st.strokeStyle, dash: st.dash }),
  };
  return ctx;
}

test('the session lane as painted: parts, value area, the POC mark, and the pointer at the lane\u2019s edges', async (t) => {
  initStore({ storage: null });
  setDrawingNamespace('');
  const c = chart('ES');
  const v = frame(c).views['session profile'];
  await t.test('rows a pixel apart once 3 px tall; the POC in the value area, the top row outside it', () => {
    // Zoomed in on the day, the most rows (240) are over 3 px tall.
    const zoomed = frame(chart('ES', { yManual: { lo: 100.5, hi: 101.5 } })).views['session profile'];
    assert.ok(zoomed.rows.some((row) => row.bottom - row.top > 3));
    // A scale on which the day's 2 points take 24 px: eight rows of exactly 3 px.
    const exact = frame(chart('ES', { yManual: { lo: 100, hi: 100 + 892 / 24 } })).views['session profile'];
    assert.ok(exact.rows.some((row) => row.bottom - row.top === 3), 'a row of exactly 3 px');
    for (const row of [...v.rows, ...zoomed.rows, ...exact.rows]) {
      const span = row.bottom - row.top;
      assert.equal(row.h, span >= 3 ? span - 1 : Math.max(1, span), `row ${row.r}`);
    }
    assert.equal(v.rows[0].r, v.poc.r);
    assert.deepEqual([v.rows[0].alpha, v.rows[v.rows.length - 1].alpha], [0.55, 0.28]);
  });
  await t.test('from the lane\u2019s right edge leftward: up, down, doji; the POC\u2019s tick and figures left of it', () => {
    const ctx = recordingContext();
    sessionProfile.draw(new Pen(ctx), v);
    const poc = v.poc;
    const own = ctx.rects.filter((r) => r.a[1] === poc.top && r.fill !== '#fde68a');
    assert.deepEqual(own.map((r) => [r.fill, r.a[0], r.a[2], r.alpha]), [
      [palette.up, v.right - poc.up, poc.up, 0.55],
      [palette.down, v.right - poc.up - poc.down, poc.down, 0.55],
      ['#f5f5f5', v.right - poc.up - poc.down - poc.doji, poc.doji, 0.55],
    ]);
    const tick = ctx.rects.find((r) => r.fill === '#fde68a');
    assert.deepEqual(tick.a, [poc.left - 4, poc.mid - Math.max(2, poc.h) / 2, 3, Math.max(2, poc.h)]);
    assert.deepEqual(ctx.texts, [{ text: poc.text, x: poc.left - 7, y: poc.mid }]);
  });
  await t.test('a flat day on a wide scale: rows 1 px high, the POC tick still 2 px', () => {
    const flat = frame(chart('ES', { yManual: { lo: 0, hi: 1000 } })).views['session profile'];
    assert.equal(flat.poc.h, 1);
    const ctx = recordingContext();
    sessionProfile.draw(new Pen(ctx), flat);
    assert.equal(ctx.rects.find((r) => r.fill === '#fde68a').a[3], 2);
  });
  await t.test('the tooltip from 2 px right of the lane and from a row\u2019s top on', () => {
    const row = v.rows[1];
    const tipAt = (px, py) => {
      c.hover = { px, py };
      return frame(c).views['profile tip'].tip?.y ?? null;
    };
    assert.equal(tipAt(v.right + 2, row.mid), row.mid);
    assert.equal(tipAt(v.right + 3, row.mid), null);
    assert.equal(tipAt(v.right - 4, row.top), row.mid);
  });
});

test('an index chart\u2019s lane follows a new answer of its future\u2019s volume over the same bars', async () => {
  initStore({ storage: null });
  setDrawingNamespace('');
  const saved = { api: chartEnv.api, now: chartEnv.now };
  let answer = bars();
  let nowMs = NOW_MS;
  chartEnv.api = { history: () => Promise.resolve(answer) };
  chartEnv.now = () => nowMs;
  const settle = () => new Promise((resolve) => setImmediate(resolve));
  const lane = async (c) => {
    frame(c);
    await settle();
    const v = frame(c).views['session profile'];
    return { poc: v.poc.text, sums: v.rows.map((r) => r.sum) };
  };
  try {
    const c = chart('SPX');
    const first = await lane(c);
    // Two minutes on, the answer asked again holds more volume on the falling bars.
    answer = bars().map((b) => (b.c < b.o ? { ...b, v: 5 * b.v } : b));
    nowMs += 120000;
    const again = await lane(c);
    assert.notDeepEqual(again, first);
    assert.deepEqual(again, await lane(chart('SPX')));
  } finally {
    Object.assign(chartEnv, saved);
  }
});
