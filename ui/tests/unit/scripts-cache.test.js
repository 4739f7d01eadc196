import { test } from 'node:test';
import assert from 'node:assert/strict';
import { CACHE_LIMIT, createScriptCache, evalScript, scriptsFor } from '../../src/scripts/script-cache.js';
import { appliedText, legendValues, swatchColor } from '../../src/scripts/script-texts.js';
import { defaultScripts } from '../../src/scripts/default-scripts.js';

const bars = [1, 3, 2, 5, 4].map((c, i) => ({ t: i * 60, o: c, h: c + 1, l: c - 1, c, v: 100 }));
const chartOf = (over = {}) => ({ sym: 'ES', tf: '5', bars, vwap: () => bars.map((b) => b.c), ...over });
const SRC = 'plot(close + ta.vwap())';

test('the evaluation cache runs a script again only when its key changes', async (t) => {
  const withBar = (i, changes) => bars.map((b, k) => (k === i ? { ...b, ...changes } : b));
  const cases = [
    { name: 'the same source and chart hit', change: {}, hit: true },
    { name: 'an older bar changed, same count and newest close, hit', change: { bars: withBar(1, { c: 9 }) }, hit: true },
    { name: 'the newest bar\'s high changed, hit', change: { bars: withBar(4, { h: 9 }) }, hit: true },
    { name: 'another symbol misses', change: { sym: 'NQ' }, hit: false },
    { name: 'another timeframe misses', change: { tf: '1' }, hit: false },
    { name: 'one more bar misses', change: { bars: [...bars, { ...bars[4], t: 300 }] }, hit: false },
    { name: 'a new newest close misses', change: { bars: withBar(4, { c: 4.25 }) }, hit: false },
    { name: 'a new bars version misses', change: { barsVersion: 2 }, hit: false },
    { name: 'another source misses', change: {}, src: `${SRC}\n`, hit: false },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const cache = createScriptCache();
      let vwapCalls = 0;
      const chart = chartOf({
        vwap: () => {
          vwapCalls++;
          return [];
        },
      });
      const first = evalScript(cache, SRC, chart);
      const again = evalScript(cache, c.src ?? SRC, { ...chart, ...c.change });
      assert.equal(again === first, c.hit);
      assert.equal(vwapCalls, c.hit ? 1 : 2);
    });
  }
  await t.test('with a bars version, an older bar\'s change runs the script again', () => {
    const cache = createScriptCache();
    const first = evalScript(cache, 'plot(ta.sma(close, 5))', chartOf({ barsVersion: 1 }));
    const edited = chartOf({ barsVersion: 2, bars: withBar(0, { c: 6 }) });
    const again = evalScript(cache, 'plot(ta.sma(close, 5))', edited);
    assert.deepEqual([first.result.plots[0].data[4], again.result.plots[0].data[4]], [3, 4]);
  });
  await t.test('failures are cached as their message', () => {
    const cache = createScriptCache();
    const first = evalScript(cache, 'plot(foo)', chartOf());
    assert.deepEqual(first, { error: 'Line 1: unknown name foo' });
    assert.equal(evalScript(cache, 'plot(foo)', chartOf()), first);
  });
  await t.test('a chart without bars has a key of its own', () => {
    const cache = createScriptCache();
    const empty = evalScript(cache, SRC, chartOf({ bars: [] }));
    assert.equal(empty.result.plots[0].data.length, 0);
    assert.equal(evalScript(cache, SRC, chartOf({ bars: [] })), empty);
    assert.notEqual(evalScript(cache, SRC, chartOf()), empty);
  });
});

test('the cache is emptied when a new entry comes while it holds more than the limit', () => {
  const cache = createScriptCache();
  const srcs = Array.from({ length: CACHE_LIMIT + 2 }, (_, i) => `hline(${i})`);
  const kept = evalScript(cache, srcs[0], chartOf());
  for (const src of srcs.slice(1, CACHE_LIMIT + 1)) evalScript(cache, src, chartOf());
  assert.equal(cache.size, CACHE_LIMIT + 1);
  assert.equal(evalScript(cache, srcs[0], chartOf()), kept);
  evalScript(cache, srcs[CACHE_LIMIT + 1], chartOf());
  assert.equal(cache.size, 1);
  assert.notEqual(evalScript(cache, srcs[0], chartOf()), kept);
});

test('each chart keeps one slot per script, replaced by its newest run', async (t) => {
  const tickTo = (c) => bars.map((b, k) => (k === bars.length - 1 ? { ...b, c } : b));
  await t.test('a live chart holds one result per script however many ticks come', () => {
    const cache = createScriptCache();
    for (let i = 0; i < 50; i++) {
      const chart = chartOf({ slot: 0, bars: tickTo(4 + i / 4) });
      for (const s of defaultScripts) evalScript(cache, s.src, chart);
    }
    assert.equal(cache.size, defaultScripts.length);
  });
  await t.test('two charts of one symbol and timeframe keep their own results', () => {
    const cache = createScriptCache();
    const a = evalScript(cache, SRC, chartOf({ slot: 0 }));
    const b = evalScript(cache, SRC, chartOf({ slot: 1 }));
    const ticked = evalScript(cache, SRC, chartOf({ slot: 0, bars: tickTo(7) }));
    assert.notEqual(ticked, a);
    assert.equal(evalScript(cache, SRC, chartOf({ slot: 1 })), b);
    assert.equal(evalScript(cache, SRC, chartOf({ slot: 0, bars: tickTo(7) })), ticked);
  });
  await t.test('going back to an earlier key runs the script again', () => {
    const cache = createScriptCache();
    const first = evalScript(cache, SRC, chartOf({ slot: 0 }));
    evalScript(cache, SRC, chartOf({ slot: 0, tf: '1' }));
    const back = evalScript(cache, SRC, chartOf({ slot: 0 }));
    assert.notEqual(back, first);
    assert.deepEqual(back, first);
  });
});

test('scriptsFor answers every overlay that is on, in list order, and the first pane', () => {
  const list = [
    { id: 'a', on: true, src: 'indicator("A", overlay=false)\nplot(close)' },
    { id: 'b', on: true, src: 'indicator("B")\nplot(close)' },
    { id: 'c', on: true, src: 'indicator("C")\nplot(nothing)' },
    { id: 'd', on: true, src: 'indicator("D", overlay=false)\nplot(close)' },
    { id: 'e', on: false, src: 'indicator("E")\nplot(close)' },
    { id: 'f', on: true, src: 'indicator("F")\nhline(1)' },
  ];
  const out = scriptsFor(createScriptCache(), list, chartOf(), (s) => s.on);
  assert.deepEqual([out.overlay.map((r) => r.title), out.pane.title], [['B', 'F'], 'A']);
  const none = scriptsFor(createScriptCache(), list, chartOf(), () => false);
  assert.deepEqual(none, { overlay: [], pane: null });
});

test('scriptsFor answers the chart\'s last answer while its results stay the same', () => {
  const cache = createScriptCache();
  const list = defaultScripts.map((s) => ({ ...s, on: true }));
  const on = (s) => s.on;
  const first = scriptsFor(cache, list, chartOf(), on);
  assert.equal(scriptsFor(cache, list, chartOf(), on, first), first);
  const ticked = scriptsFor(cache, list, chartOf({ bars: [...bars.slice(0, 4), { ...bars[4], c: 9 }] }), on, first);
  assert.notEqual(ticked, first);
  assert.notEqual(scriptsFor(cache, list, chartOf(), (s) => s.id === 's1', first), first);
});

test('scriptsFor answers anew when a result it holds changes', async (t) => {
  const [ema, rsi] = defaultScripts;
  const ticked = chartOf({ bars: [...bars.slice(0, 4), { ...bars[4], c: 9 }] });
  const cases = [
    { name: 'a tick on a chart with overlays only', before: [ema], after: [ema], chart: ticked },
    { name: 'a tick on a chart with a pane only', before: [rsi], after: [rsi], chart: ticked },
    { name: 'the pane switched off while the overlay stays', before: [ema, rsi], after: [ema], chart: chartOf() },
    { name: 'the overlay switched off while the pane stays', before: [ema, rsi], after: [rsi], chart: chartOf() },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const cache = createScriptCache();
      const first = scriptsFor(cache, c.before, chartOf(), () => true);
      const again = scriptsFor(cache, c.after, c.chart, () => true, first);
      const want = c.after.map((s) => evalScript(cache, s.src, c.chart).result);
      assert.deepEqual(again, { overlay: want.filter((r) => r.overlay), pane: want.find((r) => !r.overlay) ?? null });
    });
  }
});

test('legend values, apply reports and row swatches', async (t) => {
  const cache = createScriptCache();
  const ema = evalScript(cache, defaultScripts[0].src, chartOf());
  const rsi = evalScript(cache, defaultScripts[1].src, chartOf());
  await t.test('the legend shows each overlay plot that has a value at the bar, two decimals, its colour', () => {
    const bands = evalScript(cache, 'plot(ta.sma(close, 2), "Avg")\nplot(close / 3, "Third", color=color.red)', chartOf());
    assert.deepEqual(legendValues([ema.result, bands.result], 0), [
      { text: 'EMA fast 1.00', color: '#7dd3fc' },
      { text: 'EMA slow 1.00', color: '#fdba74' },
      { text: 'Third 0.33', color: '#f0322e' },
    ]);
    assert.deepEqual(legendValues([bands.result], 1)[0], { text: 'Avg 2.00', color: '#93b8ff' });
  });
  await t.test('a plot title written from a whole series is cut to what a chart can show', () => {
    // The whole text of 25,000 prices, laid out again on every pointer move, held the page.
    const many = Array.from({ length: 25000 }, (_, i) => ({ t: i * 60, o: 1, h: 2, l: 0, c: 4500 + i / 16, v: 1 }));
    const long = evalScript(cache, 'plot(close, close)', chartOf({ bars: many }));
    const [item] = legendValues([long.result], 0);
    assert.ok(item.text.startsWith('4500,4500.0625,4500.125,'), item.text.slice(0, 40));
    assert.ok(item.text.endsWith(' 4500.00'), item.text.slice(-40));
    assert.ok(item.text.length < 1000, `${item.text.length} characters`);
  });
  const reports = [
    { name: 'the EMA cross', outcome: ema, text: 'Applied: 2 plots, on the price chart.' },
    { name: 'the RSI', outcome: rsi, text: 'Applied: 1 plot, 2 lines, in its own pane.' },
    { name: 'one line and no plot', outcome: evalScript(cache, 'hline(1)', chartOf()), text: 'Applied: 0 plots, 1 line, on the price chart.' },
  ];
  for (const c of reports) await t.test(`apply report of ${c.name}`, () => assert.equal(appliedText(c.outcome.result), c.text));
  const swatches = [
    { name: 'EMA cross', outcome: ema, color: '#7dd3fc' },
    { name: 'RSI', outcome: rsi, color: '#c4a7ff' },
    { name: 'a failing script', outcome: evalScript(cache, 'x', chartOf()), color: '#9aa3af' },
    { name: 'a script without plots', outcome: evalScript(cache, 'hline(2)', chartOf()), color: '#9aa3af' },
  ];
  for (const c of swatches) await t.test(`swatch of ${c.name}`, () => assert.equal(swatchColor(c.outcome), c.color));
});
