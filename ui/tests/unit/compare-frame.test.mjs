import { test } from 'node:test';
import assert from 'node:assert/strict';
import { compareColors } from '../../src/analysis/compare-lines.js';
import { compareSessionMarks, compareTimeLabels, drawCompare, drawCompareCrosshair } from '../../src/chart/compare-frame.js';
import { Pen } from '../../src/chart/pen.js';
import { at } from './support/bars.js';

const bars = (isoTimes) => isoTimes.map((iso) => ({ t: at(iso), o: 1, h: 1, l: 1, c: 1, v: 1 }));
const day = (d, hm) => `2025-07-${d}T${hm}:00-04:00`;

test('the 9:30 and 16:00 markers of the compare frame', async (t) => {
  const cases = [
    {
      name: 'extended hours: the open at the 9:30 bar, the close at the first bar after 15:55',
      tfSec: 300, list: [day(16, '09:25'), day(16, '09:30'), day(16, '09:35'), day(16, '15:55'), day(16, '16:00')],
      want: [{ at: 0.5, label: '9:30' }, { at: 3.5, label: '16:00' }],
    },
    {
      name: 'regular session only: the close of one day and the open of the next stand at the same place',
      tfSec: 300, list: [day(15, '15:50'), day(15, '15:55'), day(16, '09:30'), day(16, '09:35')],
      want: [{ at: 1.5, label: '9:30' }, { at: 1.5, label: '16:00' }],
    },
    {
      name: 'a session that starts late (a gap in the data past 9:30 plus one bar) gets no open marker',
      tfSec: 300, list: [day(16, '09:00'), day(16, '09:40')], want: [],
    },
    {
      name: 'a close that did not reach 16:00 (the data stop at 15:00) gets no close marker',
      tfSec: 300, list: [day(16, '14:55'), day(16, '18:00')], want: [],
    },
    {
      name: 'a missing 9:30 bar: the open marker before the 9:35 bar',
      tfSec: 300, list: [day(16, '09:25'), day(16, '09:35')], want: [{ at: 0.5, label: '9:30' }],
    },
    { name: 'the first bar has no bar before it and gets no marker', tfSec: 300, list: [day(16, '09:30')], want: [] },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const list = bars(c.list);
      assert.deepEqual(compareSessionMarks(list, 0, list.length - 1, c.tfSec), c.want);
    });
  }
  await t.test('only the bars in view get markers', () => {
    const list = bars([day(16, '09:25'), day(16, '09:30'), day(16, '15:55'), day(16, '16:00')]);
    assert.deepEqual(compareSessionMarks(list, 2, 3, 300), [{ at: 2.5, label: '16:00' }]);
  });
});

test('the compare frame\u2019s time labels: every k-th bar from index 0, the date where it changes', () => {
  // 10 px slots: every 9th bar. Bar i stands at x = 8 + 10 i; labels within 24 px of an edge go.
  const list = bars(Array.from({ length: 40 }, (_, i) => new Date((at(day(15, '15:00')) + i * 1800) * 1000).toISOString()));
  const G = { slotW: 10, cw: 400 };
  const labels = compareTimeLabels(list, 0, 39, G, '30', true, (i) => 8 + 10 * i);
  assert.deepEqual(labels.map((l) => [l.x, l.text]), [
    [98, '19:30'], [188, '7/16'], [278, '4:30'], [368, '9:00'],
  ]);
  const daily = compareTimeLabels(list.slice(0, 10), 0, 9, G, 'D', false, (i) => 8 + 10 * i);
  assert.deepEqual(daily.map((l) => l.text), ['7/15']);
  const xy = (ls) => ls.map((l) => [l.x, l.text]);
  // 7 px slots: 90 / 7 rounded up, every 13th bar.
  assert.deepEqual(xy(compareTimeLabels(list, 0, 39, { slotW: 7, cw: 400 }, '30', true, (i) => 8 + 7 * i)),
    [[99, '21:30'], [190, '7/16'], [281, '10:30']]);
  // Scrolled so that bar 5 is the first in view: still the multiples of 9.
  assert.deepEqual(xy(compareTimeLabels(list, 5, 39, G, '30', true, (i) => 8 + 10 * i)),
    [[98, '19:30'], [188, '7/16'], [278, '4:30'], [368, '9:00']]);
  // A plot 380 px wide: the label at 368 lies within 24 px of its right edge.
  assert.deepEqual(xy(compareTimeLabels(list, 0, 39, { slotW: 10, cw: 380 }, '30', true, (i) => 8 + 10 * i)),
    [[98, '19:30'], [188, '7/16'], [278, '4:30']]);
  // From 23:00: the label of bar 0 lies at the left edge and is not drawn, so the first one drawn
  // shows its time, though its date differs from bar 0's.
  const late = bars(Array.from({ length: 20 }, (_, i) => new Date((at(day(15, '23:00')) + i * 1800) * 1000).toISOString()));
  assert.deepEqual(xy(compareTimeLabels(late, 0, 19, G, '30', true, (i) => 8 + 10 * i)), [[98, '3:30'], [188, '8:00']]);
});

// A context that keeps what it is told: calls as [name, ...args], settings as ['=name', value].
function recordingContext() {
  const log = [];
  const ctx = new Proxy({}, {
    get: (_, k) => (k === 'log' ? log : k === 'measureText' ? (text) => ({ width: 6 * text.length }) : (...a) => log.push([k, ...a])),
    set: (_, k, v) => log.push([`=${String(k)}`, v]) > 0,
  });
  return ctx;
}

test('the compare frame on the canvas', async (t) => {
  // Six 5-minute bars of a Wednesday afternoon, all in view; 1 % is 10 px, 0 % at y = 130.
  const list = bars(Array.from({ length: 6 }, (_, i) => day(16, `13:${String(10 + 5 * i)}`)));
  const input = (compare, hover = null) => ({
    G: { cw: 400, ch: 200, W: 470, H: 260, slotW: 20 }, bars: list, n: 6, right: 0, tf: '5', tfSec: 300,
    intraday: false, hover,
    coords: { xOfIdx: (i) => 20 + 20 * i, y: (p) => 130 - 10 * p, pOfY: (y) => (130 - y) / 10 },
    compare: { syms: ['ES', 'SPX'], F: 0, V: 5, H: 2, lo: -5, hi: 5, ...compare },
  });
  const draw = (fn, inp) => {
    const ctx = recordingContext();
    fn(new Pen(ctx), inp);
    return ctx.log;
  };
  // The path of each stroked line, by its colour.
  const strokes = (log) => {
    const out = [];
    let colour = null;
    let path = [];
    for (const [k, ...a] of log) {
      if (k === '=strokeStyle') colour = a[0];
      else if (k === 'beginPath') path = [];
      else if (k === 'moveTo' || k === 'lineTo') path.push([k, a[0]]);
      else if (k === 'stroke') out.push({ colour, path });
    }
    return out;
  };
  const own = { pct: [0, 1, 2, 1, 0, -1] };
  const spx = { pct: [0, NaN, NaN, 1, 2, 3] };

  await t.test('a line stops where values are missing and starts again after them', () => {
    const drawn = strokes(draw(drawCompare, input({ lines: [own, spx] }))).find((s) => s.colour === compareColors[1]);
    assert.deepEqual(drawn.path, [['moveTo', 20], ['moveTo', 80], ['lineTo', 100], ['lineTo', 120]]);
  });
  await t.test('the chart\u2019s own line is drawn last, over the others', () => {
    const lines = strokes(draw(drawCompare, input({ syms: ['ES', 'SPX', 'NQ'], lines: [own, spx, { pct: [0, 0, 0, 0, 0, 0] }] })))
      .filter((s) => compareColors.includes(s.colour) && s.path.length >= 4);
    assert.deepEqual(lines.map((s) => s.colour), [compareColors[2], compareColors[1], compareColors[0]]);
  });
  await t.test('the percentage at the pointer\u2019s height shows on the axis only beside the plot', () => {
    const texts = (py) => draw(drawCompareCrosshair, input({ lines: [own, spx] }, { px: 60, py }))
      .filter(([k]) => k === 'fillText').map(([, text]) => text);
    assert.deepEqual(texts(100), ['+3.00%']);
    assert.deepEqual(texts(229), ['\u22129.90%']);
    assert.deepEqual(texts(230), [], 'the pointer under the plot, over the time labels');
    assert.deepEqual(texts(245), []);
  });
});
