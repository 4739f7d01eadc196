// The session profile's lane and the fixed-range profiles as views of the frame: rows from the
// lane's right edge with the POC the lane less 8 px, its shares and the row tooltip; a fixed-range
// profile's lines and labels, its texts without volume, and a lane-less chart.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chartEnv } from '../../src/chart/chart-env.js';
import { createInputMemo, frameInput } from '../../src/chart/frame-input.js';
import { OverlaySet, OVER, POINTER, UNDER } from '../../src/chart/overlay.js';
import { fixedProfiles, profileTip, sessionProfile } from '../../src/chart/overlays/volume-profiles.js';
import { defaultShow } from '../../src/core/show-flags.js';
import { initStore } from '../../src/core/store.js';
import { drawingsOf, setDrawingNamespace } from '../../src/drawings/drawings-store.js';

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
  return {
    sym, tf: '5', tfSec: 300, intraday: true, awake: true, cmp: [], cb: {}, clean: false,
    show: { ...defaultShow(), vol: false, svp: true }, levels: {}, fills: [], hourBars: [], replay: null,
    feedState: 'live', flash: null, hover: null, sel: null, pending: null, measure: null, slotW: 10, right: 0,
    yManual: null, barsVersion: 1, newestVersion: 1, bars: bars(), countdown: () => '', schedule: () => {},
    overlays: new OverlaySet([sessionProfile, fixedProfiles, profileTip]),
    ...over,
  };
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
  } finally {
    chartEnv.api = saved;
  }
});
