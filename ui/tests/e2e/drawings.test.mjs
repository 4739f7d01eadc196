// Drawings in Chromium with the real mouse and keyboard: every tool placed, painted and stored, then
// selected and removed; drawings shared with a second page on the same storage and kept across a
// reload; stored records checked one by one; painting that never writes to storage.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite } from './harness.mjs';
import { shellProbe } from './page-kit.mjs';
import {
  BARS, at, boxPoint, click, currentTool, drag, drawPage, frames, hex, near, paintedAt, pixel, stored,
} from './draw-kit.mjs';

let suite;
let shellJs;
before(async () => {
  [suite, shellJs] = await Promise.all([startSuite(), shellProbe()]);
});
after(async () => { await suite?.close(); });

const N = BARS.length;
const tool = async (page, key) => {
  await page.click(`#rail [data-tool="${key}"]`);
  await frames(page);
};

// Each tool placed by clicks at bar indices and prices (a text note by a click and typing), with a
// point on screen where its own colour shows once it is drawn and selected.
const PLACINGS = [
  { tool: 'trend', clicks: [[N - 60, 6280], [N - 30, 6320]], points: 2, color: '#93b8ff', paint: [N - 45, 6300] },
  { tool: 'ray', clicks: [[N - 60, 6262], [N - 50, 6262]], points: 2, color: '#93b8ff', paint: [N - 20, 6262] },
  { tool: 'hline', clicks: [[N - 40, 6325]], points: 1, color: '#fde68a', paint: [N - 100, 6325] },
  { tool: 'rect', clicks: [[N - 70, 6258], [N - 50, 6275]], points: 2, color: '#93b8ff', paint: [N - 70, 6265] },
  { tool: 'fib', clicks: [[N - 70, 6260], [N - 40, 6340]], points: 2, color: '#fde68a', paint: [N - 48, 6300] },
  { tool: 'long', clicks: [[N - 60, 6300], [N - 59, 6290]], points: 3, color: '#93b8ff', paint: null },
  { tool: 'short', clicks: [[N - 60, 6300], [N - 30, 6310]], points: 3, color: '#93b8ff', paint: null },
  { tool: 'vp', clicks: [[N - 60, 6300], [N - 40, 6300]], points: 2, color: '#93b8ff', paint: null },
  { tool: 'channel', clicks: [[N - 70, 6262], [N - 40, 6285], [N - 55, 6300]], points: 3, color: '#c4a7ff', paint: [N - 62, 6262 + 23 * 8 / 30] },
  { tool: 'text', clicks: [[N - 50, 6335]], points: 1, color: '#e6e9ee', paint: null, note: 'breakout <b>here</b>' },
];

test('every tool places its drawing with the mouse, which is stored, selected and painted', async () => {
  const page = await drawPage(suite, shellJs);
  assert.equal(await currentTool(page), 'cursor');
  // The magnet off, so every point lies where it was clicked (the magnet has its own test).
  await page.click('#magnet');
  for (const [k, c] of PLACINGS.entries()) {
    await tool(page, c.tool);
    assert.equal(await currentTool(page), c.tool);
    for (const [i, p] of c.clicks) await click(page, await at(page, i, p));
    if (c.note) {
      // The note's input opens with its left edge at the pointer and its top 13 px above it.
      const pt = await at(page, ...c.clicks[0]);
      const box = await page.evaluate(() => {
        const r = document.querySelector('.chartbox .textin').getBoundingClientRect();
        return { left: r.left, top: r.top };
      });
      assert.ok(Math.abs(box.left - pt.x) <= 1 && Math.abs(box.top - (pt.y - 13)) <= 1, `note input at ${JSON.stringify(box)}, pointer ${JSON.stringify(pt)}`);
      await page.keyboard.type(c.note);
      await page.keyboard.press('Enter');
      await frames(page);
    }
    const list = await stored(page);
    assert.equal(list.length, k + 1, `${c.tool} stored`);
    const d = list[k];
    assert.equal(d.type, c.tool);
    assert.equal(d.pts.length, c.points, `${c.tool} points`);
    assert.equal(d.color, c.color);
    assert.ok(Number.isSafeInteger(d.id) && d.id > 0);
    if (c.note) assert.equal(d.text, c.note);
    assert.equal(await currentTool(page), 'cursor', `${c.tool}: the cursor comes back`);
    assert.equal(await page.evaluate(() => window.shell.charts[0].sel?.type), c.tool, `${c.tool} selected`);
    if (c.paint) {
      assert.ok(await paintedAt(page, await at(page, ...c.paint), c.color), `${c.tool} painted at ${c.paint}`);
    }
  }
  const ids = (await stored(page)).map((d) => d.id);
  assert.equal(new Set(ids).size, ids.length, 'every id differs');
  // A note is text: nothing of it became markup (the trend row's arrows are its own bold).
  assert.equal(await page.evaluate(() => [...document.querySelectorAll('.chartbox b')].filter((b) => !b.closest('.mtf')).length), 0);
  // The long position, its target clicked one bar right and below the entry: widened to 24 bars,
  // the target above the entry and the stop below at half the distance.
  const [entry, target, stop] = (await stored(page))[5].pts;
  assert.deepEqual([target.p - entry.p, entry.p - stop.p].map((v) => Math.round(v * 100) / 100), [10, 5]);
  assert.equal(await page.evaluate(([t0, t1]) => {
    const c = window.shell.charts[0];
    return Math.round(c.idxOfT(t1) - c.idxOfT(t0));
  }, [entry.t, target.t]), 24);
  assert.deepEqual(page.pageErrors, []);
});

test('a drag places a drawing as two clicks do; a drag of 6 px or less leaves it pending', async () => {
  const page = await drawPage(suite, shellJs);
  await tool(page, 'rect');
  await drag(page, await at(page, N - 60, 6258), await at(page, N - 40, 6275));
  assert.equal((await stored(page)).length, 1);
  await tool(page, 'trend');
  const a = await at(page, N - 60, 6335);
  await drag(page, a, { x: a.x + 4, y: a.y + 4 });
  assert.equal((await stored(page)).length, 1);
  assert.equal(await page.evaluate(() => window.shell.charts[0].pending?.type), 'trend');
  // A channel: a drag sets its base, a move its width, a click finishes it.
  await tool(page, 'channel');
  assert.equal(await page.evaluate(() => window.shell.charts[0].pending), null, 'a change of tool drops the pending line');
  await drag(page, await at(page, N - 70, 6262), await at(page, N - 40, 6285));
  const width = await at(page, N - 50, 6300);
  await page.mouse.move(width.x, width.y);
  await frames(page);
  assert.equal(await page.evaluate(() => window.shell.charts[0].pending?.pts.length), 3);
  await click(page, width);
  const channel = (await stored(page))[1];
  assert.equal(channel.type, 'channel');
  assert.equal(channel.pts.length, 3);
});

test('the position tools\' icons show the target green over the stop red for long and the other way round for short', async () => {
  const page = await drawPage(suite, shellJs);
  const boxes = await page.evaluate(() => Object.fromEntries(['long', 'short'].map((key) => [key,
    [...document.querySelectorAll(`#rail [data-tool="${key}"] svg rect`)]
      .sort((a, b) => a.y.baseVal.value - b.y.baseVal.value)
      .map((r) => getComputedStyle(r).stroke)])));
  const green = 'rgb(74, 222, 128)';
  const red = 'rgb(240, 50, 46)';
  assert.deepEqual(boxes, { long: [green, red], short: [red, green] });
  await page.close();
});

test('a note closed with Escape or with only blanks stores nothing and brings the cursor back', async () => {
  const page = await drawPage(suite, shellJs);
  for (const [typed, key] of [['never mind', 'Escape'], ['   ', 'Enter']]) {
    await tool(page, 'text');
    await click(page, await at(page, N - 50, 6335));
    assert.equal(await page.evaluate(() => document.activeElement.className), 'textin');
    await page.keyboard.type(typed);
    await page.keyboard.press(key);
    await frames(page);
    assert.equal(await stored(page), null);
    assert.equal(await currentTool(page), 'cursor');
    assert.equal(await page.evaluate(() => document.querySelector('.textin')), null);
  }
});

test('the magnet catches a candle\'s high 10 px above it, not 20 px above it', async () => {
  const page = await drawPage(suite, shellJs);
  // A low candle, away from the selection bar at the top of the chart.
  const k = N - 50;
  const high = BARS[k].h;
  for (const [above, caught] of [[10, true], [20, false]]) {
    await tool(page, 'hline');
    const pt = await at(page, k, high);
    await click(page, { x: pt.x, y: pt.y - above });
    const d = (await stored(page)).at(-1);
    if (caught) assert.deepEqual(d.pts[0], { t: BARS[k].t, p: high });
    else assert.ok(d.pts[0].p > high + 1, `${d.pts[0].p}`);
  }
  // On from the start, its button shows it; switched off, it catches nothing.
  const marked = () => page.evaluate(() => document.getElementById('magnet').classList.contains('on'));
  assert.equal(await marked(), true);
  await page.click('#magnet');
  assert.equal(await marked(), false);
  await tool(page, 'hline');
  const pt = await at(page, k, high);
  await click(page, { x: pt.x, y: pt.y - 10 });
  assert.notEqual((await stored(page)).at(-1).pts[0].p, high);
});

test('selecting with the cursor, then Delete, Backspace and remove-all', async () => {
  const trend = { id: 1, type: 'trend', color: '#93b8ff', pts: [{ t: BARS[N - 60].t, p: 6344 }, { t: BARS[N - 30].t, p: 6344 }] };
  const line = { id: 2, type: 'hline', color: '#fde68a', pts: [{ t: BARS[N - 40].t, p: 6256 }] };
  const rect = { id: 3, type: 'rect', color: '#4ade80', pts: [{ t: BARS[N - 70].t, p: 6290 }, { t: BARS[N - 60].t, p: 6300 }] };
  const page = await drawPage(suite, shellJs, { storage: { 'qv.drawings.ES': [trend, line, rect], 'qv.drawings.NQ': [line] } });
  const sel = () => page.evaluate(() => window.shell.charts[0].sel?.id ?? null);
  // The chart is active already: a press on a drawing selects it, a handle shows on its end.
  await click(page, await at(page, N - 45, 6344));
  assert.equal(await sel(), 1);
  const end = await at(page, N - 30, 6344);
  assert.ok(near(await pixel(page, { x: end.x + 3.5, y: end.y }), hex('#93b8ff'), 60), 'the handle\'s ring');
  await click(page, await at(page, N - 45, 6300));
  assert.equal(await sel(), null, 'a press on empty space drops the selection');
  await click(page, await at(page, N - 100, 6256));
  assert.equal(await sel(), 2);
  await page.keyboard.press('Delete');
  await frames(page);
  assert.deepEqual((await stored(page)).map((d) => d.id), [1, 3]);
  await click(page, await at(page, N - 65, 6295));
  assert.equal(await sel(), 3);
  await page.keyboard.press('Backspace');
  await frames(page);
  assert.deepEqual((await stored(page)).map((d) => d.id), [1]);
  // Remove-all takes the selected drawing too, and its selection bar with it.
  await click(page, await at(page, N - 45, 6344));
  assert.equal(await sel(), 1);
  await page.click('#clearAll');
  await frames(page);
  assert.deepEqual(await stored(page), []);
  assert.equal(await sel(), null);
  assert.equal(await page.isHidden('.chartbox .selbar'), true);
  assert.equal((await stored(page, 'NQ')).length, 1, 'only the active chart\'s symbol');
});

test('a drawing made in one page shows in a second page on the same storage, and after a reload', async () => {
  const first = await drawPage(suite, shellJs);
  const context = first.context();
  const second = await drawPage(suite, shellJs, { context });
  const count = (page) => page.evaluate(() => window.shell.charts[0].frame.overlays.entries
    .find((e) => e.overlay.name === 'drawings').view?.shapes.length ?? 0);
  await tool(first, 'hline');
  const pt = await at(first, N - 40, 6345);
  await click(first, pt);
  await frames(second);
  assert.equal(await count(second), 1);
  assert.ok(near(await pixel(second, await at(second, N - 100, 6345)), hex('#fde68a'), 60), 'painted in the second page');
  await second.reload();
  await frames(second);
  assert.equal(await count(second), 1, 'kept across a reload');
});

test('a drawing half placed when the chart takes another symbol is dropped, not finished on the new symbol', async () => {
  const page = await drawPage(suite, shellJs);
  await tool(page, 'trend');
  await click(page, await at(page, N - 60, 6300));
  await page.fill('#sym', 'NQ');
  await page.press('#sym', 'Enter');
  await frames(page);
  assert.equal(await currentTool(page), 'trend');
  // Two clicks on NQ place a line of NQ's own prices.
  await click(page, await at(page, N - 30, 6320));
  await click(page, await at(page, N - 20, 6330));
  const prices = (await stored(page, 'NQ')).map((d) => d.pts.map((pt) => Math.round(pt.p)));
  assert.deepEqual(prices, [[6320, 6330]]);
  assert.equal(await stored(page), null);
});

test('a drawing selected in one page is restyled and deleted there after another page wrote the list', async () => {
  const trend = { id: 1, type: 'trend', color: '#93b8ff', pts: [{ t: BARS[N - 60].t, p: 6344 }, { t: BARS[N - 30].t, p: 6344 }] };
  const first = await drawPage(suite, shellJs, { storage: { 'qv.drawings.ES': [trend] } });
  const second = await drawPage(suite, shellJs, { context: first.context() });
  await click(second, await at(second, N - 45, 6344));
  // The first page adds a line: the second reads the symbol's list afresh.
  await tool(first, 'hline');
  await click(first, await at(first, N - 40, 6300));
  await frames(second);
  const line = (await stored(second)).at(-1).id;
  await second.click('.selbar [data-c="#4ade80"]');
  await frames(second);
  assert.deepEqual((await stored(second)).map((d) => [d.id, d.color]), [[1, '#4ade80'], [line, '#fde68a']]);
  await second.keyboard.press('Delete');
  await frames(second);
  assert.deepEqual((await stored(second)).map((d) => d.id), [line]);
  assert.equal(await second.evaluate(() => window.shell.charts[0].sel), null);
  // The second selects the line and the first deletes it: the selection goes with it.
  await click(second, await at(second, N - 100, 6300));
  assert.equal(await second.evaluate(() => window.shell.charts[0].sel?.id), line);
  await click(first, await at(first, N - 100, 6300));
  await first.keyboard.press('Delete');
  await frames(second);
  assert.deepEqual(await stored(second), []);
  assert.equal(await second.evaluate(() => window.shell.charts[0].sel), null);
  assert.equal(await second.isHidden('.chartbox .selbar'), true);
});

test('a bad stored record is dropped alone; painting writes nothing to storage', async () => {
  const t = (k) => BARS[k].t;
  const good1 = { id: 11, type: 'hline', color: '#fde68a', pts: [{ t: t(N - 40), p: 6345 }] };
  const good2 = { id: 12, type: 'vp', color: '#93b8ff', pts: [{ t: t(N - 60), p: 1 }, { t: t(N - 1), p: 2 }] };
  const corrupt = [
    { id: 13, type: 'trend', color: '#93b8ff', pts: [{ t: t(N - 50), p: 'high' }, { t: t(N - 40), p: 6300 }] },
    { id: 14, type: 'text', color: '#e6e9ee', pts: [{ t: t(N - 50), p: 6300 }], text: 'x'.repeat(600) },
    { id: 15, type: 'rect', color: 'red', pts: [{ t: t(N - 50), p: 6300 }, { t: t(N - 40), p: 6310 }] },
    null,
  ];
  const page = await drawPage(suite, shellJs, { storage: { 'qv.drawings.ES': [good1, ...corrupt, good2] } });
  const context = page.context();
  const other = await drawPage(suite, shellJs, { context });
  await other.evaluate(() => {
    window.drawingEvents = 0;
    addEventListener('storage', (e) => { if (e.key?.startsWith('qv.drawings.')) window.drawingEvents++; });
  });
  const before = await page.evaluate(() => localStorage.getItem('qv.drawings.ES'));
  const listed = await page.evaluate(() => window.shell.charts[0].frame.overlays.entries
    .find((e) => e.overlay.name === 'drawings').view.shapes.map((s) => s.drawing.id));
  assert.deepEqual(listed, [11, 12]);
  assert.ok(near(await pixel(page, await at(page, N - 100, 6345)), hex('#fde68a'), 60));
  // The profile's prices follow its bars in memory; hovering, ticks of time and frames write nothing.
  const profile = await page.evaluate(() => window.shell.charts[0].frame.overlays.entries
    .find((e) => e.overlay.name === 'drawings').view.shapes[1].drawing.pts.map((p) => p.p));
  const span = BARS.slice(N - 60);
  assert.deepEqual(profile, [Math.max(...span.map((b) => b.h)), Math.min(...span.map((b) => b.l))]);
  for (let k = 0; k < 5; k++) {
    const p = await at(page, N - 50 + k, 6300);
    await page.mouse.move(p.x, p.y);
    await frames(page, 1000);
  }
  assert.equal(await page.evaluate(() => localStorage.getItem('qv.drawings.ES')), before);
  await frames(other);
  assert.equal(await other.evaluate(() => window.drawingEvents), 0);
  // A new drawing's id is above every stored one, whatever this window's own counter says.
  await page.evaluate(() => {
    const list = JSON.parse(localStorage.getItem('qv.drawings.ES'));
    list[0].id = 9e12;
    localStorage.setItem('qv.drawings.ES', JSON.stringify(list));
  });
  await page.reload();
  await frames(page);
  await tool(page, 'hline');
  await click(page, await at(page, N - 40, 6256));
  assert.equal((await stored(page)).at(-1).id, 9e12 + 1);
  assert.deepEqual(page.pageErrors, []);
});

test('Alt letters choose the tools, Escape the cursor; keys typed into a field stay there', async () => {
  const page = await drawPage(suite, shellJs);
  for (const [letter, key] of [['t', 'trend'], ['r', 'ray'], ['h', 'hline'], ['b', 'rect'], ['f', 'fib'], ['n', 'text'], ['T', 'trend']]) {
    await page.keyboard.press(`Alt+${letter}`);
    assert.equal(await currentTool(page), key, letter);
  }
  await page.keyboard.press('Escape');
  assert.equal(await currentTool(page), 'cursor');
  // A layout whose keys type no Latin letters (Russian here): Alt with the key of T.
  await page.evaluate(() => document.body.dispatchEvent(
    new KeyboardEvent('keydown', { key: '\u0435', code: 'KeyT', altKey: true, bubbles: true, cancelable: true })));
  assert.equal(await currentTool(page), 'trend', 'Alt and the key of T on a Russian layout');
  await page.keyboard.press('Escape');
  await page.focus('#sym');
  await page.keyboard.press('Alt+t');
  assert.equal(await currentTool(page), 'cursor');
  await page.evaluate(() => document.activeElement.blur());
  // Alt's tool while the chart is active shows the tool's hint on it.
  await page.keyboard.press('Alt+h');
  await frames(page);
  assert.equal(await page.evaluate(() => {
    const h = window.shell.charts[0].hintEl;
    return h.hidden ? null : h.textContent;
  }), 'Click a price');
  const box = await boxPoint(page, 100, 100);
  assert.equal(await page.evaluate(([x, y]) => getComputedStyle(document.elementFromPoint(x, y).parentElement).cursor, [box.x, box.y]), 'crosshair');
});
