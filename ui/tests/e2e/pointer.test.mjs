// The chart under the real mouse and keyboard in Chromium: pan, wheel zoom to both limits, the axis
// drags and their double-click resets, moving and reshaping a drawing, the selection bar, the context
// menu's offers, the crosshair (one frame however many moves), the measurement and the keys.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite } from './harness.mjs';
import { shellProbe } from './page-kit.mjs';
import { BARS, at, boxPoint, click, currentTool, drag, drawPage, frames, paintedAt, stored } from './draw-kit.mjs';

let suite;
let shellJs;
before(async () => {
  [suite, shellJs] = await Promise.all([startSuite(), shellProbe()]);
});
after(async () => { await suite?.close(); });

const N = BARS.length;
const view = (page) => page.evaluate(() => {
  const c = window.shell.charts[0];
  return { right: c.right, slotW: c.slotW, yManual: c.yManual, lo: c.G.lo, hi: c.G.hi, cw: c.G.cw, ch: c.G.ch, H: c.G.H, anchor: c.G.anchor };
});
const idxUnder = (page, x) => page.evaluate((bx) => window.shell.charts[0].idxOfX(bx), x);

test('pan, wheel zoom to both limits, axis drags and their resets', async () => {
  const page = await drawPage(suite, shellJs);
  const v0 = await view(page);
  // A drag on empty plot space (below the candles, clear of the legend at the top) to the right
  // shows older bars; the automatic range stays.
  const a = await at(page, N - 20, 6300);
  await drag(page, a, { x: a.x + 70, y: a.y + 30 });
  let v = await view(page);
  assert.ok(Math.abs(v.right - 10) < 1e-6, `right ${v.right}`);
  assert.equal(v.yManual, null);

  // The wheel over a candle keeps that bar under the pointer, up to 40 px slots and down to 1.5.
  const px = (await boxPoint(page, 500, 300)).x;
  const before = await idxUnder(page, 500);
  await page.mouse.move(px, (await boxPoint(page, 500, 300)).y);
  await page.mouse.wheel(0, -100);
  await frames(page);
  v = await view(page);
  assert.ok(Math.abs(v.slotW - 7 * 1.12) < 1e-9);
  assert.ok(Math.abs((await idxUnder(page, 500)) - before) < 1e-6, 'the same bar under the pointer');
  for (let k = 0; k < 40; k++) await page.mouse.wheel(0, -100);
  await frames(page);
  assert.equal((await view(page)).slotW, 40);
  for (let k = 0; k < 60; k++) await page.mouse.wheel(0, 100);
  await frames(page);
  v = await view(page);
  assert.equal(v.slotW, 1.5);
  // Zoomed out this far all 150 bars fit: the scroll is held at its limit, bar 1 at the anchor at most.
  assert.ok(v.right <= N - 2);
  assert.equal(await page.evaluate(() => window.scrollY), 0, 'the page itself never scrolls');
  // Nor does the web view act on the wheel itself (Ctrl+wheel would zoom the whole page).
  const wheelPrevented = await page.evaluate(() => {
    const e = new WheelEvent('wheel', { bubbles: true, cancelable: true, clientX: 300, clientY: 300, deltaY: 100, ctrlKey: true });
    window.shell.charts[0].canvas.dispatchEvent(e);
    return e.defaultPrevented;
  });
  assert.equal(wheelPrevented, true);

  // The time axis: a double-click returns to 7 px slots at the live edge.
  const timeAxis = await boxPoint(page, 400, v.H - 10);
  await page.mouse.dblclick(timeAxis.x, timeAxis.y);
  await frames(page);
  v = await view(page);
  assert.deepEqual([v.slotW, v.right], [7, 0]);
  // Dragged right it widens the bars.
  await drag(page, timeAxis, { x: timeAxis.x + 100, y: timeAxis.y });
  assert.ok(Math.abs((await view(page)).slotW - 7 * Math.exp(0.6)) < 0.05);

  // The price axis dragged down by 100 px widens the range e^0.6 times about its middle; a
  // double-click there goes back to the automatic range.
  const auto = await view(page);
  const axis = await boxPoint(page, auto.cw + 30, 200);
  await drag(page, axis, { x: axis.x, y: axis.y + 100 }, { steps: 10 });
  v = await view(page);
  assert.ok(Math.abs((v.yManual.hi - v.yManual.lo) / (auto.hi - auto.lo) - Math.exp(0.6)) < 0.01);
  assert.ok(Math.abs((v.yManual.hi + v.yManual.lo) - (auto.hi + auto.lo)) < 1e-6);
  // With a manual range a pan moves the prices with the pointer.
  const p = await at(page, N - 20, 6350);
  await drag(page, p, { x: p.x, y: p.y + v.ch / 10 });
  const panned = await view(page);
  assert.ok(Math.abs(panned.yManual.lo - v.yManual.lo - (v.yManual.hi - v.yManual.lo) / 10) < 0.05);
  await page.mouse.dblclick(axis.x, axis.y);
  await frames(page);
  assert.equal((await view(page)).yManual, null);
  assert.ok(Math.abs((await view(page)).lo - v0.lo) < 1e-6);
  assert.deepEqual(page.pageErrors, []);
});

test('a drawing moved across the night keeps its bars, is reshaped by a handle and stored once on release', async () => {
  // 150 bars of 78 a day: bars N-80 .. N-70 straddle the overnight gap.
  const t = (k) => BARS[k].t;
  const trend = { id: 1, type: 'trend', color: '#93b8ff', pts: [{ t: t(N - 90), p: 6340 }, { t: t(N - 70), p: 6340 }] };
  const page = await drawPage(suite, shellJs, { storage: { 'qv.drawings.ES': [trend] } });
  await page.evaluate(() => {
    window.writes = 0;
    const set = Storage.prototype.setItem;
    Storage.prototype.setItem = function counted(k, val) {
      if (k.startsWith('qv.drawings.')) window.writes++;
      return set.call(this, k, val);
    };
  });
  const mid = await at(page, N - 80, 6340);
  const to = await at(page, N - 60, 6320);
  await page.mouse.move(mid.x, mid.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 8 });
  await frames(page);
  assert.equal(await page.evaluate(() => window.writes), 0, 'moves write nothing');
  await page.mouse.up();
  await frames(page);
  assert.equal(await page.evaluate(() => window.writes), 1, 'stored once on release');
  const moved = (await stored(page))[0];
  const bars = await page.evaluate((pts) => pts.map((q) => window.shell.charts[0].idxOfT(q.t)), moved.pts);
  assert.ok(Math.abs(bars[1] - bars[0] - 20) < 1e-6, `still 20 bars long: ${bars}`);
  assert.ok(Math.abs(bars[0] - (N - 70)) < 0.01);
  assert.ok(Math.abs(moved.pts[0].p - 6320) < 0.3);
  // Its end handle dragged: only that point moves, the magnet does not act.
  const end = await at(page, bars[1], moved.pts[1].p);
  await drag(page, end, await at(page, N - 30, 6300.3));
  const reshaped = (await stored(page))[0];
  assert.deepEqual(reshaped.pts[0], moved.pts[0]);
  assert.ok(Math.abs(reshaped.pts[1].p - 6300.3) < 0.2);
  assert.equal(await page.evaluate(() => window.writes), 2);
});

test('the selection bar restyles and deletes the selected drawing', async () => {
  const t = (k) => BARS[k].t;
  const rect = { id: 5, type: 'rect', color: '#93b8ff', pts: [{ t: t(N - 60), p: 6330 }, { t: t(N - 40), p: 6340 }] };
  const line = { id: 6, type: 'hline', color: '#fde68a', pts: [{ t: t(N - 40), p: 6256 }] };
  const page = await drawPage(suite, shellJs, { storage: { 'qv.drawings.ES': [rect, line] } });
  const bar = '.chartbox .selbar';
  assert.equal(await page.isHidden(bar), true);
  await click(page, await at(page, N - 50, 6335));
  assert.equal(await page.isVisible(bar), true);
  const labels = await page.$$eval(`${bar} button`, (bs) => bs.map((b) => b.getAttribute('aria-label') ?? b.textContent));
  assert.deepEqual(labels, ['Color #93b8ff', 'Color #fde68a', 'Color #4ade80', 'Color #f0322e', 'Color #c4a7ff', 'Color #e6e9ee',
    'Solid line', 'Dashed line', 'Dotted line', 'Extend left', 'Extend right', 'Delete']);
  assert.equal(await page.$eval(`${bar} .dot.on`, (b) => b.dataset.c), '#93b8ff');
  // A drawing without a dash has the solid line marked; each dash button shows its own pattern.
  assert.deepEqual(await page.$$eval(`${bar} [data-ls]`, (bs) => bs.map((b) => [b.dataset.ls, b.classList.contains('on'),
    b.querySelector('path').getAttribute('stroke-dasharray')])), [['solid', true, null], ['dash', false, '5 3'], ['dot', false, '1.5 2.5']]);
  await page.click(`${bar} [data-c="#4ade80"]`);
  await page.click(`${bar} [data-ext="r"]`);
  await frames(page);
  // Extended right, the rectangle reaches the plot's right edge in its new colour.
  const edge = await page.evaluate(() => 8 + window.shell.charts[0].G.cw - 3);
  const y = (await at(page, N - 50, 6340)).y;
  assert.ok(await paintedAt(page, { x: (await boxPoint(page, edge, 0)).x, y }, '#4ade80'));
  await page.click(`${bar} [data-ls="dot"] svg`);
  await frames(page);
  assert.deepEqual((await stored(page))[0], { ...rect, color: '#4ade80', dash: 'dot', ext: { l: false, r: true } });
  assert.equal(await page.$eval(`${bar} [data-ext="r"]`, (b) => b.classList.contains('on')), true);
  await page.click(`${bar} [data-ext="r"]`);
  await page.click(`${bar} [data-ls="solid"]`);
  await frames(page);
  assert.deepEqual((await stored(page))[0], { ...rect, color: '#4ade80' });
  // A horizontal line cannot be extended: no extend buttons.
  await click(page, await at(page, N - 100, 6256));
  assert.equal(await page.$$eval(`${bar} [data-ext]`, (bs) => bs.length), 0);
  await page.click(`${bar} [data-del]`);
  await frames(page);
  assert.deepEqual((await stored(page)).map((d) => d.id), [5]);
  assert.equal(await page.isHidden(bar), true);
});

test('the context menu offers the drawing, the key level and the price; never the browser\'s own menu', async () => {
  const t = (k) => BARS[k].t;
  const line = { id: 7, type: 'hline', color: '#fde68a', pts: [{ t: t(N - 40), p: 6312.5 }] };
  const trend = { id: 8, type: 'trend', color: '#93b8ff', pts: [{ t: t(N - 60), p: 6262 }, { t: t(N - 30), p: 6262 }] };
  const page = await drawPage(suite, shellJs, { storage: { 'qv.drawings.ES': [line, trend] } });
  await page.evaluate(() => {
    window.menus = [];
    // What the chart offers, caught where it hands it to the shell's menu.
    window.shell.charts[0].cb.alertMenu = (chart, x, y, items) => window.menus.push({ x, y, items });
    // The key-level lines of the last frame, as the levels overlay leaves them; the next frame
    // replaces them, the first right-click comes before it.
    window.shell.charts[0].lines = [{ v: 6313, col: '#fff', code: 'PDH' }];
  });
  const menu = async (pt) => {
    await page.mouse.click(pt.x, pt.y, { button: 'right' });
    await frames(page);
    return page.evaluate(() => window.menus.at(-1));
  };
  const onLine = await at(page, N - 100, 6312.5);
  let m = await menu(onLine);
  assert.ok(Math.abs(m.x - onLine.x) <= 1 && Math.abs(m.y - onLine.y) <= 1, 'the menu opens at the pointer');
  assert.deepEqual(m.items.map((o) => o.label).slice(0, 2), ['line 6312.50', 'PDH 6313.00']);
  assert.equal(m.items.length, 3);
  assert.equal(m.items[2].label, m.items[2].price.toFixed(2));
  m = await menu(await at(page, N - 45, 6262));
  assert.deepEqual(m.items[0], { label: 'trend line', line: { a: trend.pts[0], b: trend.pts[1] } });
  assert.equal(m.items.length, 2);
  // Below the main pane nothing is offered.
  const count = await page.evaluate(() => window.menus.length);
  const G = await view(page);
  await menu(await boxPoint(page, 300, G.H - 10));
  assert.equal(await page.evaluate(() => window.menus.length), count);
  const prevented = await page.evaluate(() => {
    const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 300, clientY: 300 });
    window.shell.charts[0].canvas.dispatchEvent(e);
    return e.defaultPrevented;
  });
  assert.equal(prevented, true);
});

test('the crosshair follows the pointer in one frame per refresh; Shift+drag measures; Escape and Delete', async () => {
  const t = (k) => BARS[k].t;
  const line = { id: 9, type: 'hline', color: '#fde68a', pts: [{ t: t(N - 40), p: 6256 }] };
  const page = await drawPage(suite, shellJs, { storage: { 'qv.drawings.ES': [line] } });
  await page.evaluate(() => {
    const c = window.shell.charts[0];
    window.paints = 0;
    const draw = c.drawQueued.bind(c);
    c.drawQueued = () => { window.paints++; draw(); };
  });
  const a = await boxPoint(page, 300, 200);
  for (let k = 0; k < 12; k++) await page.mouse.move(a.x + k * 5, a.y + k);
  await frames(page, 17);
  assert.equal(await page.evaluate(() => window.paints), 1, 'twelve moves, one frame');
  assert.deepEqual(await page.evaluate(() => window.shell.charts[0].hover), { px: 355, py: 211 });
  // A leave reported while the pointer still rests on the chart (the web view sends one when it
  // lets go of a captured pointer) keeps the crosshair; leaving the chart for the top bar drops it.
  const hoverAfterLeave = (pt) => page.evaluate(({ x, y }) => {
    const c = window.shell.charts[0];
    c.canvas.dispatchEvent(new PointerEvent('pointerleave', { clientX: x, clientY: y, pointerId: 1 }));
    return c.hover;
  }, pt);
  assert.deepEqual(await hoverAfterLeave({ x: a.x + 55, y: a.y + 11 }), { px: 355, py: 211 }, 'a leave over the chart itself');
  await page.mouse.move(a.x + 55, 5);
  await frames(page);
  assert.equal(await page.evaluate(() => window.shell.charts[0].hover), null, 'the pointer left for the top bar');
  // The pointer shows what a press does.
  const cursor = () => page.evaluate(() => window.shell.charts[0].box.style.cursor);
  await page.mouse.move(...Object.values(await at(page, N - 100, 6256)));
  await frames(page);
  assert.equal(await cursor(), 'move');
  const axis = await boxPoint(page, (await view(page)).cw + 30, 200);
  await page.mouse.move(axis.x, axis.y);
  await frames(page);
  assert.equal(await cursor(), 'ns-resize');
  assert.equal(await page.evaluate(() => window.shell.charts[0].hover), null, 'no crosshair over the price axis');

  // Shift+drag measures and stops following at the release.
  await page.keyboard.down('Shift');
  await drag(page, await at(page, N - 60, 6280), await at(page, N - 40, 6300));
  await page.keyboard.up('Shift');
  const m = await page.evaluate(() => window.shell.charts[0].measure);
  assert.equal(m.live, false);
  assert.deepEqual(m.pts.map((q) => q.p.toFixed(0)), ['6280', '6300']);
  await page.keyboard.press('Escape');
  await frames(page);
  assert.equal(await page.evaluate(() => window.shell.charts[0].measure), null, 'Escape drops the measurement');
  // So does a plain press on the chart.
  await page.keyboard.down('Shift');
  await drag(page, await at(page, N - 60, 6280), await at(page, N - 40, 6300));
  await page.keyboard.up('Shift');
  await click(page, await at(page, N - 45, 6330));
  assert.equal(await page.evaluate(() => window.shell.charts[0].measure), null, 'a plain press drops the measurement');
  // The measuring tool measures once, then the cursor tool comes back.
  await page.click('#rail [data-tool="measure"]');
  await frames(page);
  await drag(page, await at(page, N - 60, 6280), await at(page, N - 40, 6300));
  assert.equal(await currentTool(page), 'cursor');
  // Or by two clicks: the start, then the end, which the measurement follows in between.
  const measured = () => page.evaluate(() => {
    const m = window.shell.charts[0].measure;
    return m && [m.live, ...m.pts.map((q) => q.p.toFixed(0))];
  });
  const [start, end] = [await at(page, N - 60, 6280), await at(page, N - 40, 6300)];
  await page.keyboard.down('Shift');
  await click(page, start);
  await page.mouse.move(end.x, end.y);
  await frames(page);
  assert.deepEqual(await measured(), [true, '6280', '6300'], 'following the pointer after the first click');
  await click(page, end);
  await page.keyboard.up('Shift');
  assert.deepEqual(await measured(), [false, '6280', '6300'], 'held at the second click');
  await page.click('#rail [data-tool="measure"]');
  await click(page, start);
  await page.mouse.move(end.x, end.y);
  await frames(page);
  assert.equal((await measured())[0], true);
  assert.equal(await currentTool(page), 'measure');
  await click(page, end);
  assert.equal((await measured())[0], false);
  assert.equal(await currentTool(page), 'cursor', 'the tool is done at the second click');
  // Escape drops the measurement and the selection and restores a maximized chart.
  await click(page, await at(page, N - 100, 6256));
  await page.evaluate(() => window.shell.toggleMax(window.shell.charts[0]));
  await page.keyboard.press('Escape');
  await frames(page);
  assert.deepEqual(await page.evaluate(() => {
    const c = window.shell.charts[0];
    return [c.measure, c.sel, window.shell.layoutState.max];
  }), [null, null, null]);
  // A double-click on empty plot space maximizes the chart; on a drawing it does not.
  const empty = await at(page, N - 45, 6330);
  await page.mouse.dblclick(empty.x, empty.y);
  await frames(page);
  assert.equal(await page.evaluate(() => window.shell.layoutState.max === window.shell.charts[0]), true);
  await page.keyboard.press('Escape');
  const onLine = await at(page, N - 100, 6256);
  await page.mouse.dblclick(onLine.x, onLine.y);
  await frames(page);
  assert.equal(await page.evaluate(() => window.shell.layoutState.max), null, 'a double-click on a drawing does not maximize');
  // Delete with a selection removes it.
  await click(page, await at(page, N - 100, 6256));
  await page.keyboard.press('Delete');
  await frames(page);
  assert.deepEqual(await stored(page), []);
  // With a drawing tool the magnet catches a bar's high 5 px away: the crosshair stands on that price.
  await page.click('#rail [data-tool="hline"]');
  const high = await at(page, N - 30, BARS[N - 30].h);
  await page.mouse.move(high.x, high.y - 5);
  await frames(page);
  assert.equal(await page.evaluate(() => window.shell.charts[0].hover?.snapP), BARS[N - 30].h);
});

test('the tool strip: clean view and maximize; its buttons but clean view make their chart the active one', async () => {
  const page = await drawPage(suite, shellJs, {
    storage: { 'qv.layout': '2', 'qv.charts': [{ sym: 'ES', tf: '5' }, { sym: 'ES', tf: '5' }], 'qv.active': 0 },
  });
  const button = (slot, a) => page.locator(`.chartbox [data-a="${a}"]`).nth(slot);
  const activeSlot = () => page.evaluate(() => window.shell.activeChart().slot);
  await button(1, 'clean').click();
  await frames(page);
  assert.deepEqual(await page.evaluate(() => window.shell.charts.map((c) => c.clean)), [false, true]);
  assert.equal(await button(1, 'clean').evaluate((b) => b.classList.contains('on')), true);
  assert.equal(await activeSlot(), 0);
  await button(1, 'snap').click();
  assert.equal(await activeSlot(), 1);
  await page.keyboard.press('Escape');
  await button(0, 'replay').click();
  await frames(page);
  assert.equal(await activeSlot(), 0);
  await button(1, 'max').click();
  await frames(page);
  assert.equal(await activeSlot(), 1);
  assert.equal(await page.evaluate(() => window.shell.layoutState.max === window.shell.charts[1]), true);
});

test('the first press on a chart that is not active only activates it and pans; the second selects', async () => {
  const line = { id: 3, type: 'hline', color: '#fde68a', pts: [{ t: BARS[N - 40].t, p: 6300 }] };
  const page = await drawPage(suite, shellJs, {
    storage: { 'qv.layout': '2', 'qv.charts': [{ sym: 'ES', tf: '5' }, { sym: 'ES', tf: '5' }], 'qv.active': 0, 'qv.drawings.ES': [line] },
  });
  const state = () => page.evaluate(() => window.shell.charts.map((c) => [c.box.classList.contains('active'), c.sel?.id ?? null]));
  assert.deepEqual(await state(), [[true, null], [false, null]]);
  const onLine = await at(page, N - 20, 6300, 1);
  await click(page, onLine);
  assert.deepEqual(await state(), [[false, null], [true, null]]);
  await click(page, onLine);
  assert.deepEqual(await state(), [[false, null], [true, 3]]);
  // A press on empty plot space of the active chart drops its selection.
  await click(page, await at(page, N - 45, 6330, 1));
  assert.deepEqual(await state(), [[false, null], [true, null]]);
  // Selected again, for the step below.
  await click(page, onLine);
  assert.deepEqual(await state(), [[false, null], [true, 3]]);
  // A press in the volume pane activates the other chart and starts nothing.
  const pane = await page.evaluate(() => {
    const c = window.shell.charts[0];
    const r = c.canvas.getBoundingClientRect();
    return { x: r.left + 300, y: r.top + 30 + c.G.ch + 20 };
  });
  await click(page, pane);
  // The chart that was active loses its selection.
  assert.deepEqual(await state(), [[true, null], [false, null]]);
  assert.equal(await page.evaluate(() => window.shell.charts[0].gesture), null);
  // A drag there starts nothing either: the view stays where it was.
  const right = await page.evaluate(() => window.shell.charts[0].right);
  await drag(page, pane, { x: pane.x + 80, y: pane.y });
  assert.equal(await page.evaluate(() => window.shell.charts[0].right), right);
  // With a drawing tool the first press on the other chart places the drawing there, as on the active one.
  await page.click('#rail [data-tool="hline"]');
  await frames(page);
  await click(page, await at(page, N - 45, 6330, 1));
  assert.deepEqual((await state()).map(([active]) => active), [false, true]);
  assert.deepEqual((await stored(page)).map((d) => [d.type, Math.round(d.pts[0].p)]), [['hline', 6300], ['hline', 6330]]);
  // A tool's hint shows on the active chart only and moves with the activation.
  await page.click('#rail [data-tool="hline"]');
  const hints = () => page.evaluate(() => window.shell.charts.map((c) => (c.hintEl.hidden ? null : c.hintEl.textContent)));
  const [, hint] = await hints();
  assert.ok(hint);
  assert.deepEqual(await hints(), [null, hint]);
  await click(page, pane);
  assert.deepEqual(await hints(), [hint, null]);
});
