import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chartEnv } from '../../src/chart/chart-env.js';
import { loadCmp, setCmp, wireCompare } from '../../src/chart/chart-compare.js';

const settled = () => new Promise((resolve) => setImmediate(resolve));

// A back end whose histories answer when the test says; it keeps what it was asked.
function backEnd() {
  const api = { calls: [], pending: [] };
  api.subscribe = (...a) => { api.calls.push(['subscribe', ...a]); return Promise.resolve(); };
  api.unsubscribe = (...a) => { api.calls.push(['unsubscribe', ...a]); return Promise.resolve(); };
  api.history = (...a) => {
    api.calls.push(['history', ...a]);
    return new Promise((resolve, reject) => api.pending.push({ resolve, reject }));
  };
  return api;
}

// The chart widget's fields the compare code reads.
function chartOf(over = {}) {
  const chart = {
    sym: 'ES', tf: '5', show: { eth: true }, awake: true, cmp: [], cmpSubs: new Set(), cmpBars: new Map(), loadSeq: 1,
    yManual: null, sel: null, hints: [], scheduled: 0,
    toolsEl: { querySelector: () => null },
    cb: { hint: (_, text) => chart.hints.push(text) },
    schedule: () => { chart.scheduled++; },
    ...over,
  };
  return chart;
}

async function withApi(fn) {
  const saved = chartEnv.api;
  chartEnv.api = backEnd();
  try {
    await fn(chartEnv.api);
  } finally {
    chartEnv.api = saved;
  }
}

const BARS = [{ t: 1, o: 1, h: 1, l: 1, c: 1, v: 1 }];

test('a compare history counts only while its load is current and its symbol still compared', async (t) => {
  const cases = [
    { name: 'current: the bars are kept and the chart redrawn', then: () => {}, bars: ['SPX'], hints: ['SPX: gone'] },
    { name: 'the chart reloaded meanwhile (another symbol or timeframe)', then: (c) => { c.loadSeq++; }, bars: [], hints: [] },
    { name: 'the symbol taken out meanwhile', then: (c) => { c.cmp = []; }, bars: [], hints: [] },
  ];
  for (const c of cases) {
    await t.test(c.name, () => withApi(async (api) => {
      const chart = chartOf({ cmp: ['SPX'] });
      loadCmp(chart);
      c.then(chart);
      api.pending[0].resolve(BARS);
      await settled();
      assert.deepEqual([...chart.cmpBars.keys()], c.bars);
      if (c.bars.length) assert.ok(chart.scheduled >= 2, 'redrawn with the history');
      // The same for a failed history: the hint only for the load that asked.
      const failing = chartOf({ cmp: ['SPX'] });
      loadCmp(failing);
      c.then(failing);
      api.pending[1].reject(new Error('gone'));
      await settled();
      if (c.hints) assert.deepEqual(failing.hints, c.hints);
    }));
  }
  await t.test('histories are asked with the chart\u2019s timeframe and its extended-hours setting', () => withApi(async (api) => {
    for (const eth of [true, false]) loadCmp(chartOf({ cmp: ['SPX'], tf: '15', show: { eth } }));
    assert.deepEqual(api.calls.filter(([k]) => k === 'history'), [['history', 'SPX', '15', true], ['history', 'SPX', '15', false]]);
  }));
  await t.test('a symbol no longer compared is let go and its bars dropped; asking again loads it afresh', () => withApi(async (api) => {
    const chart = chartOf({ cmp: [], cmpSubs: new Set(['SPX']), cmpBars: new Map([['SPX', BARS]]) });
    loadCmp(chart);
    assert.deepEqual(api.calls, [['unsubscribe', 'SPX', false]]);
    assert.deepEqual([...chart.cmpSubs, ...chart.cmpBars.keys()], []);
    chart.cmp = ['SPX'];
    loadCmp(chart);
    assert.deepEqual(api.calls.slice(1), [['subscribe', 'SPX', false], ['history', 'SPX', '5', true]]);
  }));
});

test('a new compare list starts on an automatic percent scale', () => withApi(async () => {
  const chart = chartOf({ yManual: { lo: 90, hi: 110 }, sel: { id: 3 } });
  setCmp(chart, ['SPX']);
  assert.deepEqual([chart.cmp, chart.yManual, chart.sel], [['SPX'], null, null]);
  chart.yManual = { lo: -1, hi: 2 };
  setCmp(chart, []);
  assert.equal(chart.yManual, null, 'and the candles on an automatic price scale');
}));

test('keys typed into the compare input stay there', () => withApi(async () => {
  const handlers = {};
  const element = (name) => ({
    addEventListener: (type, fn) => { handlers[`${name}.${type}`] = fn; },
    classList: { toggle() {} },
  });
  const cmpIn = { ...element('input'), hidden: false, value: '' };
  const chart = chartOf({ cmpIn, legendEl: element('legend'), toolsEl: { querySelector: () => element('button') } });
  wireCompare(chart);
  for (const key of ['r', 'Delete', 'Escape', 'Enter']) {
    let stopped = false;
    cmpIn.value = key === 'Enter' ? 'nq' : cmpIn.value + key;
    handlers['input.keydown']({ key, stopPropagation: () => { stopped = true; } });
    assert.ok(stopped, `${key} reached the page's shortcuts`);
  }
  assert.deepEqual(chart.cmp, ['NQ']);
}));
