import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  DOJI, DOWN, UP, candleStyle, candleView, drawCandles, slotColumns, styleColour, styleFaded, styleHollow,
} from '../../src/chart/candles.js';
import { drawPriceGrid, timeLabels } from '../../src/chart/grid.js';
import { drawSessions, sessionMarks } from '../../src/chart/sessions.js';
import {
  axisTagRects, drawAxisTags, drawLastPrice, lastPriceRect, layoutAxisTags, placeTags,
} from '../../src/chart/tags.js';
import { withAlpha } from '../../src/chart/palette.js';
import { Pen } from '../../src/chart/pen.js';

const at = (iso) => Date.parse(iso) / 1000;

test('candle look', async (t) => {
  // fast, slow: the trend EMAs at the bar.
  const cases = [
    { name: 'rising bar, plain', o: 1, c: 2, colour: UP },
    { name: 'falling bar, plain', o: 2, c: 1, colour: DOWN },
    { name: 'doji, plain', o: 2, c: 2, colour: DOJI },
    { name: 'rising bar in an uptrend', o: 10, c: 12, fast: 11, slow: 10, trend: true, colour: UP },
    { name: 'falling bar in an uptrend is hollow up', o: 12, c: 11, fast: 11, slow: 10, trend: true, colour: UP, hollow: true },
    { name: 'rising bar in a downtrend is hollow down', o: 8, c: 9, fast: 9, slow: 10, trend: true, colour: DOWN, hollow: true },
    { name: 'neither trend: faded, own colour', o: 8, c: 9, fast: 11, slow: 10, trend: true, colour: UP, faded: true },
    { name: 'a doji in a trend is a doji', o: 11, c: 11, fast: 11, slow: 10, trend: true, colour: DOJI },
    { name: 'a faded doji stays faded', o: 9, c: 9, fast: 11, slow: 10, trend: true, colour: DOJI, faded: true },
    { name: 'the forming bar shows its own direction', o: 8, c: 9, fast: 9, slow: 10, trend: true, forming: true, colour: UP },
    { name: 'a forming bar at its open is a doji', o: 9, c: 9, forming: true, colour: DOJI },
    { name: 'trend off ignores the averages', o: 8, c: 9, fast: 9, slow: 10, colour: UP },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const s = candleStyle(c.o, c.c, c.fast ?? NaN, c.slow ?? NaN, !!c.trend, !!c.forming);
      assert.equal(styleColour(s), c.colour);
      assert.equal(styleHollow(s), !!c.hollow);
      assert.equal(styleFaded(s), !!c.faded);
    });
  }
});

// The frame input's parts a candle view reads; y maps price to px one to one (upside down).
const candleInput = (bars, { slotW, trend = null, dpr = 1 }) => ({
  coords: { bars, xOfIdx: () => 50, y: (p) => 200 - p }, G: { slotW }, dpr, trend, formingIndex: -1,
});

test('a hollow body too small to outline is filled', async (t) => {
  // A rising bar in a downtrend.
  const bars = [{ t: 0, o: 100, h: 110, l: 90, c: 105 }];
  const trend = { fast: [103], slow: [106] };
  const cases = [
    { name: 'slot 4: body 2.6 wide', slotW: 4, hollow: false },
    { name: 'slot 7: body 4.55 wide', slotW: 7, hollow: true },
    { name: 'a body exactly 3 px wide is filled', slotW: 3 / 0.65, hollow: false },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const v = candleView(candleInput(bars, { slotW: c.slotW, trend }), 0, 0);
      assert.equal(styleHollow(v.style[0]), c.hollow);
      assert.equal(styleColour(v.style[0]), DOWN);
    });
  }
  const flat = candleView(candleInput([{ t: 0, o: 5, h: 5.2, l: 4.9, c: 5.1 }], { slotW: 20, trend: { fast: [6], slow: [7] } }), 0, 0);
  assert.equal(styleHollow(flat.style[0]), false, 'a body 2 px tall or less is filled');
  assert.equal(flat.bodyHeight[0], 1, 'at least one px tall');
});

test('a bar where neither trend holds is drawn at opacity 0.38, the others at 1', () => {
  // Rising in an uptrend, then rising with the fast average under the slow one and the close over it.
  const bars = [{ t: 0, o: 100, h: 110, l: 90, c: 105 }, { t: 1, o: 100, h: 110, l: 90, c: 105 }];
  const v = candleView(candleInput(bars, { slotW: 10, trend: { fast: [103, 103], slow: [101, 104] } }), 0, 1);
  let alpha = 1;
  const bodyAlphas = [];
  const ctx = {
    set globalAlpha(a) { alpha = a; },
    setTransform() {}, setLineDash() {}, beginPath() {}, moveTo() {}, lineTo() {}, stroke() {},
    fillRect: () => bodyAlphas.push(alpha),
  };
  drawCandles(new Pen(ctx), v);
  assert.deepEqual([styleFaded(v.style[0]), styleFaded(v.style[1])], [false, true]);
  assert.deepEqual(bodyAlphas.sort(), [0.38, 1]);
});

test('candle columns lie on whole device pixels with the wick in the body\'s middle', async (t) => {
  for (const dpr of [1, 1.25, 1.5, 2, 3]) {
    for (const slotW of [1.5, 4, 7, 7.3, 12, 40]) {
      await t.test(`ratio ${dpr}, slot ${slotW}`, () => {
        for (const x of [100, 100.25, 100.5, 333.7]) {
          const c = slotColumns(x, slotW, dpr);
          for (const v of [c.wickLeft, c.bodyLeft, c.bodyWidth, c.line]) assert.ok(Number.isInteger(v), `${v} whole`);
          assert.equal(c.line, Math.max(1, Math.round(dpr)));
          assert.equal(c.bodyLeft + (c.bodyWidth - c.line) / 2, c.wickLeft, 'the wick is centred');
          assert.ok(c.bodyWidth >= c.line);
          assert.ok(Math.abs(c.bodyWidth - Math.max(1, 0.65 * slotW) * dpr) <= 1, `body ${c.bodyWidth} px`);
          // The wick covers the middle of the slot's rounded centre pixel, as a CSS 1-px line would.
          const centre = (c.wickLeft + c.line / 2) / dpr;
          assert.ok(Math.abs(centre - (Math.round(x) + 0.5)) <= 0.5 / dpr + 1e-9, `centre ${centre}`);
        }
      });
    }
  }
  // Bodies and wicks in device pixels, rounded once.
  const v = candleView(candleInput([{ t: 0, o: 100, h: 110.3, l: 89.6, c: 105.2 }], { slotW: 7, dpr: 1.5 }), 0, 0);
  assert.deepEqual([v.highY[0], v.bodyTop[0], v.bodyHeight[0], v.lowY[0]], [Math.round(89.7 * 1.5), Math.round(94.8 * 1.5), Math.round(100 * 1.5) - Math.round(94.8 * 1.5), Math.round(110.4 * 1.5)]);
});

// 5-minute bars of New York times (Wednesday and Thursday) in the given order.
const fiveMin = (...isos) => isos.map((iso) => ({ t: at(iso), o: 1, h: 1, l: 1, c: 1, v: 1 }));

test('session marks', async (t) => {
  const twoDays = fiveMin(
    '2025-07-16T09:25:00-04:00', '2025-07-16T09:30:00-04:00', '2025-07-16T15:55:00-04:00',
    '2025-07-16T16:00:00-04:00', '2025-07-17T04:00:00-04:00', '2025-07-17T09:30:00-04:00',
    '2025-07-17T09:35:00-04:00',
  );
  const rthOnly = fiveMin('2025-07-16T15:50:00-04:00', '2025-07-16T15:55:00-04:00', '2025-07-17T09:30:00-04:00', '2025-07-17T09:35:00-04:00');
  const cases = [
    {
      name: 'extended hours: markers at the session edges, regular slots shaded',
      bars: twoDays, eth: true,
      shaded: [[1, 2], [5, 6]],
      markers: [[0.5, '9:30'], [2.5, '16:00'], [4.5, '9:30'], [82.5, '16:00']],
      gaps: [],
      // 9:35 to 16:00 is 77 five-minute slots.
      future: [6.5, 82.5],
    },
    {
      name: 'regular hours only: a gap at each date change, no markers there',
      bars: rthOnly, eth: false,
      shaded: [[0, 3]],
      markers: [[79.5, '16:00']],
      gaps: [1.5],
      future: [3.5, 79.5],
    },
    {
      name: 'before 9:30: the session ahead in future slots',
      bars: fiveMin('2025-07-17T08:00:00-04:00', '2025-07-17T08:05:00-04:00'), eth: true,
      shaded: [],
      markers: [[1 + 17 - 0.5, '9:30'], [1 + 95 - 0.5, '16:00']],
      gaps: [],
      future: [1 + 17 - 0.5, 1 + 95 - 0.5],
    },
    {
      name: 'the newest bar opening the session: one 9:30 marker, the rest of the day ahead',
      bars: fiveMin('2025-07-17T09:25:00-04:00', '2025-07-17T09:30:00-04:00'), eth: true,
      shaded: [[1, 1]],
      markers: [[0.5, '9:30'], [1 + 78 - 0.5, '16:00']],
      gaps: [],
      future: [1.5, 1 + 78 - 0.5],
    },
    {
      name: 'the newest bar closing the session is marked at its right edge',
      bars: fiveMin('2025-07-17T15:50:00-04:00', '2025-07-17T15:55:00-04:00'), eth: true,
      shaded: [[0, 1]],
      markers: [[1.5, '16:00']],
      gaps: [],
      future: null,
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const m = sessionMarks(c.bars, 0, c.bars.length - 1, 300, c.eth);
      assert.deepEqual(m.shaded, c.shaded);
      assert.deepEqual(m.markers.map((k) => [k.at, k.label]), c.markers);
      assert.deepEqual(m.gaps, c.gaps);
      assert.deepEqual(m.future && [m.future.from, m.future.to], c.future);
    });
  }
  // On the hour chart the 10:00 bar is the session's first: its left edge carries 9:30.
  const hours = fiveMin('2025-07-16T09:00:00-04:00', '2025-07-16T10:00:00-04:00', '2025-07-16T15:00:00-04:00', '2025-07-16T16:00:00-04:00');
  const m = sessionMarks(hours, 0, 3, 3600, true);
  assert.deepEqual(m.markers.map((k) => [k.at, k.label]), [[0.5, '9:30'], [2.5, '16:00']]);
  // Scrolled so the view starts just after a session edge: the bar before the view still decides
  // its marker (a close at the left edge, no open marker inside the session).
  const markersFrom = (iFrom) => sessionMarks(twoDays, iFrom, twoDays.length - 1, 300, true).markers.map((k) => [k.at, k.label]);
  assert.deepEqual(markersFrom(3), [[2.5, '16:00'], [4.5, '9:30'], [82.5, '16:00']]);
  assert.deepEqual(markersFrom(6), [[82.5, '16:00']]);
  // History starting on the last bar of a day: the date change after it is a gap too.
  assert.deepEqual(sessionMarks(rthOnly.slice(1), 0, 2, 300, false).gaps, [0.5]);
  // A session whose 9:30 bar is missing opens with its 9:35 bar.
  const late = fiveMin('2025-07-16T09:25:00-04:00', '2025-07-16T09:35:00-04:00', '2025-07-16T09:40:00-04:00');
  assert.deepEqual(sessionMarks(late, 0, 2, 300, true).markers[0], { at: 0.5, label: '9:30' });
  // On a 15-second chart the 15:59:45 bar is the session's last: the close marker at its right edge.
  const secs = fiveMin('2025-07-16T15:59:30-04:00', '2025-07-16T15:59:45-04:00');
  const s15 = sessionMarks(secs, 0, 1, 15, true);
  assert.deepEqual([s15.markers.map((k) => [k.at, k.label]), s15.future], [[[1.5, '16:00']], null]);
});

test('a date-change gap is the slot width, held to 4..10 px', () => {
  for (const [slotW, want] of [[2, 4], [7, 7], [20, 10]]) {
    const cleared = [];
    const texts = [];
    const ctx = new Proxy({}, {
      get: (_, k) => (...a) => {
        if (k === 'clearRect') cleared.push(a[2]);
        if (k === 'fillText') texts.push(a.slice(0, 2));
      },
    });
    const pen = new Proxy({}, { get: (_, k) => (k === 'ctx' ? ctx : () => pen) });
    const input = { G: { slotW, ch: 100 }, coords: { xOfIdx: (i) => 8 + i * slotW } };
    drawSessions(pen, input, { shaded: [], future: null, markers: [], gaps: [5.5] });
    assert.deepEqual(cleared, [want], `slot ${slotW}`);
    // The closing marker's label stands left of its line, the opening one's right of its line.
    const edge = 8 + 5.5 * slotW;
    const [[close, closeX], [open, openX]] = texts;
    assert.deepEqual([close, open], ['16:00', '9:30']);
    assert.ok(closeX < edge - want / 2 && openX > edge + want / 2, JSON.stringify(texts));
  }
});

test('a shaded run covers its slots from the first one\u2019s left edge to the last one\u2019s right edge', () => {
  for (const slotW of [2, 7, 20]) {
    const rects = [];
    const ctx = new Proxy({}, { get: (_, k) => (...a) => { if (k === 'rect') rects.push(a); } });
    const pen = new Proxy({}, { get: (_, k) => (k === 'ctx' ? ctx : () => pen) });
    const x = (i) => 8 + i * slotW;
    drawSessions(pen, { G: { slotW, ch: 100 }, coords: { xOfIdx: x } }, { shaded: [[2, 4]], future: null, markers: [], gaps: [] });
    assert.equal(rects.length, 1);
    const [left, top, w, h] = rects[0];
    assert.deepEqual([left, top, h], [x(2) - slotW / 2, 30, 100]);
    assert.ok(left + w >= x(4) + slotW / 2 && left + w <= x(4) + slotW / 2 + 0.5, `slot ${slotW}: ${w}`);
  }
});

test('price grid: lines across the plot only, labels with the step\u2019s decimals', async (t) => {
  const cases = [
    { name: 'a wide range in whole steps', lo: 4000, hi: 6000, dpr: 2, label: /^\d+$/ },
    { name: 'steps of 2.5: one decimal', lo: 5000, hi: 5013.5, dpr: 1.5, label: /^\d+\.\d$/ },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const lines = [];
      const texts = [];
      const ctx = {
        font: '', setTransform() {}, measureText: () => ({ width: 0 }),
        fillRect: (...a) => lines.push(a), fillText: (text) => texts.push(text),
      };
      const cw = 600;
      const ch = 300;
      const input = { dpr: c.dpr, G: { lo: c.lo, hi: c.hi, ch, cw }, coords: { y: (p) => 30 + ((c.hi - p) / (c.hi - c.lo)) * ch } };
      drawPriceGrid(new Pen(ctx), input);
      assert.ok(lines.length >= 3 && lines.length === texts.length);
      for (const [x, , w] of lines) assert.deepEqual([x, x + w], [Math.round(8 * c.dpr), Math.round((8 + cw) * c.dpr)]);
      assert.ok(texts.every((text) => c.label.test(text)), texts.join(' '));
    });
  }
});

test('time axis labels: time, and the date at the first label of a new day', () => {
  const bars = [];
  for (let k = 0; k < 200; k++) bars.push({ t: at('2025-07-16T15:00:00-04:00') + k * 300 });
  const f = { bars, iFrom: 0, iTo: 199, slotW: 20, cw: 5000, intraday: true, tfSec: 300, x: (i) => 30 + i * 20 };
  const labels = timeLabels(f);
  assert.deepEqual(labels.slice(0, 3).map((l) => l.text), ['15:00', '15:20', '15:40']);
  const firstNext = labels.findIndex((l) => l.text === '7/17');
  assert.ok(firstNext > 0);
  assert.notEqual(labels[firstNext + 1].text, '7/17');
  // The leftmost label shows a time even on a new day; labels near the plot's ends are left out.
  const late = timeLabels({ ...f, iFrom: 120 });
  assert.match(late[0].text, /^\d+:\d\d$/);
  assert.ok(timeLabels({ ...f, x: (i) => 10 + i * 20 }).every((l) => l.x >= 28));
  assert.ok(timeLabels({ ...f, intraday: false }).every((l) => /^\d+\/\d+$/.test(l.text)));
  assert.match(timeLabels({ ...f, tfSec: 15 })[0].text, /^15:00:00$/);
  assert.equal(timeLabels({ ...f, tfSec: 60 })[0].text, '15:00');
  // A label falls on the last bar in view; none comes within 20 px of the plot's right end.
  assert.equal(timeLabels({ ...f, iTo: 196 }).at(-1).x, 30 + 196 * 20);
  const narrow = timeLabels({ ...f, cw: 1000 });
  assert.ok(narrow.length > 5 && narrow.every((l) => l.x <= 8 + 1000 - 20));
});

test('axis tags are pushed 17 px apart going down', () => {
  const y = (p) => 1000 - p;
  const placed = placeTags([{ v: 500 }, { v: 505 }, { v: 498 }, { v: 2000 }], 0, 1000, y);
  assert.deepEqual(placed.map((p) => p.yy), [495, 512, 529]);
  // Tags on the range's bounds are in it; a hair outside, out.
  const edges = placeTags([{ v: 0 }, { v: 1000 }, { v: -0.01 }, { v: 1000.01 }], 0, 1000, y);
  assert.deepEqual(edges.map((p) => p.tag.v), [1000, 0]);
});

test('which axis tags are drawn and where their code chips stand', async (t) => {
  // Chips measure 6 px a character: "PDH" is 18 + 8 wide. The plot is 600 px wide and 300 px high,
  // so its right edge is at 608 and the price pane ends at 330; a price v stands at 330 - v.
  const pen = new Pen({ font: '', measureText: (text) => ({ width: text.length * 6 }) });
  const place = { cw: 600, ch: 300, prof: 0, lo: -10, hi: 300, y: (p) => 330 - p, lastY: -100, chipEdge: Infinity };
  // want: [code, y, chip x, chip width] of each tag drawn
  const cases = [
    { name: 'a tag within 14 px of the last price gives way to it', tags: [{ v: 100, code: 'PDH' }, { v: 70, code: 'PDL' }], over: { lastY: 250 }, want: [['PDH', 230, 578, 26]] },
    { name: 'a tag 14 px from the last price stays', tags: [{ v: 100, code: 'PDH' }, { v: 70, code: 'PDL' }], over: { lastY: 246 }, want: [['PDH', 230, 578, 26], ['PDL', 260, 578, 26]] },
    { name: 'a tag pushed more than 4 px below the price pane is not drawn', tags: [{ v: 0, code: 'PDH' }, { v: -1, code: 'PDL' }], want: [['PDH', 330, 578, 26]] },
    { name: 'a tag 4 px below the price pane is drawn', tags: [{ v: -4, code: 'PDL' }], want: [['PDL', 334, 578, 26]] },
    { name: 'at the live edge the chips stand right of the newest bar', tags: [{ v: 100, code: 'PDH' }], over: { chipEdge: 300 }, want: [['PDH', 230, 300, 26]] },
    { name: 'the plot\u2019s right edge is the chips\u2019 limit', tags: [{ v: 100, code: 'PDH' }], over: { chipEdge: 590 }, want: [['PDH', 230, 578, 26]] },
    { name: 'the chips keep out of the session profile\u2019s lane', tags: [{ v: 100, code: 'PDH' }], over: { prof: 60 }, want: [['PDH', 230, 518, 26]] },
    { name: 'a tag without a code has no chip', tags: [{ v: 100 }], want: [[undefined, 230, 0, 0]] },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const laid = layoutAxisTags(pen, { ...place, ...c.over }, c.tags.map((tag) => ({ col: '#fff', ...tag })));
      assert.deepEqual(laid.map((l) => [l.tag.code, l.yy, l.chipX, l.chipW]), c.want);
    });
  }
});

test('the live picture\u2019s rectangles hold every tag, chip and the last-price tag it paints', async (t) => {
  // Each rectangle painted must lie inside the rectangles the live picture clears and repaints, or a
  // moved tag leaves its old self behind.
  const W = 680;
  const cw = 600;
  const painted = [];
  const fills = [];
  const texts = [];
  const ctx = {
    font: '', measureText: (text) => ({ width: text.length * 6 }), setLineDash() {}, fillText: (text) => texts.push(text),
    fillRect(x, y, w, h) {
      painted.push([x, y, w, h]);
      fills.push({ fill: this.fillStyle, alpha: this.globalAlpha });
    },
    strokeRect: (x, y, w, h) => painted.push([x - 1, y - 1, w + 2, h + 2]),
  };
  const pen = new Pen(ctx);
  const inside = ([x, y, w, h], rects) => rects.some(([rx, ry, rw, rh]) => x >= rx && y >= ry && x + w <= rx + rw && y + h <= ry + rh);
  await t.test('tags with and without chips', () => {
    painted.length = 0;
    const place = { cw, ch: 300, prof: 0, lo: -10, hi: 300, y: (p) => 330 - p, lastY: -100, chipEdge: Infinity };
    const laid = layoutAxisTags(pen, place, [{ v: 100, code: 'PDH', col: '#fff' }, { v: 50, col: '#fff' }]);
    drawAxisTags(pen, cw, laid);
    const rects = axisTagRects(cw, W, laid);
    assert.ok(painted.length >= 3 && painted.every((r) => inside(r, rects)), JSON.stringify({ painted, rects }));
  });
  for (const countdown of ['0:42', '']) {
    await t.test(`the last-price tag${countdown ? ' with its countdown' : ''}, flashing`, () => {
      painted.length = 0;
      const bar = { t: 0, o: 10, h: 12, l: 9, c: 11 };
      drawLastPrice(pen, { cw, bar, y: 200, countdown, flash: { at: 1000, up: true }, nowPerf: 1100 });
      const rects = [lastPriceRect(cw, W, 200, countdown)];
      assert.ok(painted.length >= 2 && painted.every((r) => inside(r, rects)), JSON.stringify({ painted, rects }));
    });
  }
  await t.test('the last-price tag: two decimals, green at or above the open, red below', () => {
    const tagOf = (o, c) => {
      fills.length = 0;
      texts.length = 0;
      drawLastPrice(pen, { cw, bar: { t: 0, o, h: 12, l: 9, c }, y: 200, countdown: '', flash: null, nowPerf: 0 });
      return [fills[0].fill, texts[0]];
    };
    const [up, upText] = tagOf(10, 11);
    assert.equal(upText, '11.00');
    assert.deepEqual(tagOf(11, 11), [up, '11.00'], 'a doji is green');
    assert.notEqual(tagOf(11.5, 11)[0], up);
  });
  await t.test('a broken level\u2019s chip is dimmed', () => {
    const place = { cw, ch: 300, prof: 0, lo: -10, hi: 300, y: (p) => 330 - p, lastY: -100, chipEdge: Infinity };
    const chipAlpha = (faded) => {
      fills.length = 0;
      drawAxisTags(pen, cw, layoutAxisTags(pen, place, [{ v: 100, code: 'PDH', col: '#4ade80', faded }]));
      return fills[1].alpha;
    };
    assert.equal(chipAlpha(false), 1);
    assert.ok(chipAlpha(true) < 1);
  });
});

test('withAlpha', () => {
  assert.equal(withAlpha('#4ade80', 0.45), 'rgba(74,222,128,0.45)');
  assert.equal(withAlpha('#fff', 1), 'rgba(255,255,255,1)');
  // Kept texts: each colour at each opacity is its own.
  for (const [hex, a, want] of [['#4ade80', 1, 'rgba(74,222,128,1)'], ['#fff', 0.45, 'rgba(255,255,255,0.45)']]) {
    assert.equal(withAlpha(hex, a), want);
  }
});

test('the pen measures a text once per font, each font its own width', () => {
  let asked = 0;
  const ctx = { font: '', measureText(text) { asked++; return { width: text.length * (this.font === '10px a' ? 1 : 2) }; } };
  const pen = new Pen(ctx);
  const widths = ['10px a', '20px b', '10px a', '20px b'].map((f) => pen.font(f).measure('abc'));
  assert.deepEqual(widths, [3, 6, 3, 6]);
  assert.equal(asked, 2);
});
