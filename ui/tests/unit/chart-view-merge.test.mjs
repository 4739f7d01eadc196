import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chartEnv } from '../../src/chart/chart-env.js';
import { MERGED_NEWEST, MERGED_NONE, MERGED_OLDER, mergeBars, resyncChart } from '../../src/chart/chart-load.js';

const bar = (t, o, h, l, c, v) => ({ t, o, h, l, c, v });
const flat = (t, p) => bar(t, p, p, p, p, p);

// held and fresh: the bars before and the history; want: the held list after the merge; reach: how
// far the change reached; kept: positions in the held list whose bar object must stay the same.
const cases = [
  {
    name: 'empty fresh history keeps the held bars',
    held: [bar(60, 1, 2, 0.5, 1.5, 10)],
    fresh: [],
    want: [bar(60, 1, 2, 0.5, 1.5, 10)],
    reach: MERGED_NONE,
    kept: [0],
  },
  {
    name: 'nothing held takes the history whole',
    held: [],
    fresh: [bar(0, 1, 2, 1, 2, 5), bar(60, 2, 3, 2, 3, 6)],
    want: [bar(0, 1, 2, 1, 2, 5), bar(60, 2, 3, 2, 3, 6)],
    reach: MERGED_NEWEST,
    kept: [],
  },
  {
    name: 'history that brings the held bars again changes nothing and keeps every bar',
    held: [flat(0, 1), flat(60, 2), bar(120, 3, 4, 2, 3.5, 9)],
    fresh: [flat(0, 1), flat(60, 2), bar(120, 3, 3.5, 2.5, 3, 8)],
    want: [flat(0, 1), flat(60, 2), bar(120, 3, 4, 2, 3.5, 9)],
    reach: MERGED_NONE,
    kept: [0, 1, 2],
  },
  {
    name: 'older held bars stay, overlapped ones are replaced, newer live bars stay after',
    held: [flat(0, 1), flat(60, 9), flat(180, 4), flat(240, 5)],
    fresh: [flat(60, 2), flat(120, 3)],
    want: [flat(0, 1), flat(60, 2), flat(120, 3), flat(180, 4), flat(240, 5)],
    reach: MERGED_OLDER,
    kept: [0],
  },
  {
    name: 'a corrected older bar is replaced and the others are kept',
    held: [flat(0, 1), flat(60, 2), flat(120, 3)],
    fresh: [flat(0, 1), bar(60, 2, 2.5, 2, 2, 2), flat(120, 3)],
    want: [flat(0, 1), bar(60, 2, 2.5, 2, 2, 2), flat(120, 3)],
    reach: MERGED_OLDER,
    kept: [0, 2],
  },
  {
    name: 'an older bar whose volume alone was corrected is replaced',
    held: [bar(0, 1, 2, 0.5, 1.5, 10), flat(60, 2)],
    fresh: [bar(0, 1, 2, 0.5, 1.5, 14), flat(60, 2)],
    want: [bar(0, 1, 2, 0.5, 1.5, 14), flat(60, 2)],
    reach: MERGED_OLDER,
    kept: [1],
  },
  {
    name: 'a live bar at the time of the last fresh bar: live close, widest range, larger volume',
    held: [bar(0, 10, 11, 9, 10, 100), bar(60, 10, 12, 9.5, 11.75, 40)],
    fresh: [bar(0, 10, 11.5, 8, 10.5, 120), bar(60, 10.25, 12.5, 10, 11, 35)],
    want: [bar(0, 10, 11.5, 8, 10.5, 120), bar(60, 10.25, 12.5, 9.5, 11.75, 40)],
    reach: MERGED_OLDER,
    kept: [],
  },
  {
    name: 'a change of the newest bar alone reaches only the newest',
    held: [flat(0, 1), bar(60, 2, 2, 2, 2, 5)],
    fresh: [flat(0, 1), bar(60, 2, 3, 1, 2.5, 7)],
    want: [flat(0, 1), bar(60, 2, 3, 1, 2, 7)],
    reach: MERGED_NEWEST,
    kept: [0],
  },
  {
    name: 'bars after an unchanged newest one are added as ticks add them',
    held: [flat(0, 1), flat(60, 2)],
    fresh: [flat(0, 1), flat(60, 2), flat(120, 3), flat(180, 4)],
    want: [flat(0, 1), flat(60, 2), flat(120, 3), flat(180, 4)],
    reach: MERGED_NEWEST,
    kept: [0, 1],
  },
  {
    name: 'bars added after a changed newest one reach the older bars',
    held: [flat(0, 1), flat(60, 2)],
    fresh: [flat(0, 1), flat(60, 5), flat(120, 3)],
    want: [flat(0, 1), flat(60, 5), flat(120, 3)],
    reach: MERGED_OLDER,
    kept: [0],
  },
  {
    name: 'a bar the history has between held bars is put in its place',
    held: [flat(0, 1), flat(120, 3), flat(180, 4)],
    fresh: [flat(0, 1), flat(60, 2), flat(120, 3)],
    want: [flat(0, 1), flat(60, 2), flat(120, 3), flat(180, 4)],
    reach: MERGED_OLDER,
    kept: [0],
  },
  {
    name: 'held bars inside the fresh span but missing from it are dropped',
    held: [flat(0, 1), flat(60, 2), flat(120, 3)],
    fresh: [flat(0, 7), flat(120, 8)],
    want: [flat(0, 7), bar(120, 8, 8, 3, 3, 8)],
    reach: MERGED_OLDER,
    kept: [],
  },
];

for (const c of cases) {
  test(c.name, () => {
    const held = structuredClone(c.held);
    const before = [...held];
    const fresh = structuredClone(c.fresh);
    assert.equal(mergeBars(held, fresh), c.reach);
    assert.deepEqual(held, c.want);
    assert.deepEqual(fresh, c.fresh, 'the fresh bars are not changed');
    for (const i of c.kept) assert.equal(held[i], before[i], `bar ${i} is the one held before`);
  });
}

// A chart as the resync sees it, with a back end that answers `history` from a table.
function fakeChart(bars, cmpBars = new Map()) {
  return {
    awake: true, loaded: true, replay: null, loadSeq: 1, sym: 'ES', tf: '1', show: { eth: true },
    cmp: [...cmpBars.keys()], cmpBars, bars, barsVersion: 0, newestVersion: 0, scheduled: 0,
    schedule() { this.scheduled++; },
  };
}

async function resyncWith(chart, answers) {
  const api = chartEnv.api;
  chartEnv.api = { history: async (sym) => structuredClone(answers[sym]) };
  try {
    await resyncChart(chart);
  } finally {
    chartEnv.api = api;
  }
}

const history = [flat(0, 1), flat(60, 2), flat(120, 3)];

const resyncCases = [
  { name: 'the same history keeps the list and its versions', fresh: history, bars: 0, newest: 0, scheduled: 0 },
  {
    name: 'a changed newest bar moves only the newest version',
    fresh: [flat(0, 1), flat(60, 2), bar(120, 3, 4, 3, 3, 3)], bars: 0, newest: 1, scheduled: 1,
  },
  {
    name: 'a corrected older bar moves both versions',
    fresh: [flat(0, 1), flat(60, 2.5), flat(120, 3)], bars: 1, newest: 1, scheduled: 1,
  },
];

for (const c of resyncCases) {
  test(`resync: ${c.name}`, async () => {
    const chart = fakeChart(structuredClone(history));
    const list = chart.bars;
    await resyncWith(chart, { ES: c.fresh });
    assert.equal(chart.bars, list, 'the chart holds the same list');
    assert.deepEqual({ bars: chart.barsVersion, newest: chart.newestVersion, scheduled: chart.scheduled },
      { bars: c.bars, newest: c.newest, scheduled: c.scheduled });
  });
}

test('resync: a chart asleep, still loading or replaying asks no history and keeps its bars', async () => {
  for (const [name, state] of [['asleep', { awake: false }], ['loading', { loaded: false }], ['replaying', { replay: {} }]]) {
    const chart = Object.assign(fakeChart(structuredClone(history)), state);
    let asked = 0;
    const api = chartEnv.api;
    chartEnv.api = { history: async () => { asked++; return [flat(0, 9)]; } };
    try {
      await resyncChart(chart);
    } finally {
      chartEnv.api = api;
    }
    assert.deepEqual([asked, chart.bars, chart.scheduled], [0, history, 0], name);
  }
});

test('resync: a compare list is kept unless bars before its newest changed', async () => {
  const same = structuredClone(history);
  const corrected = structuredClone(history);
  const chart = fakeChart(structuredClone(history), new Map([['NQ', same], ['YM', corrected]]));
  await resyncWith(chart, { ES: history, NQ: history, YM: [flat(0, 9), flat(60, 2), flat(120, 3)] });
  assert.equal(chart.cmpBars.get('NQ'), same);
  assert.notEqual(chart.cmpBars.get('YM'), corrected, 'the compare series must see a new list');
  assert.deepEqual(chart.cmpBars.get('YM'), [flat(0, 9), flat(60, 2), flat(120, 3)]);
});

// The answer comes after the chart has moved on: it must change nothing the chart holds now.
const movedOnCases = [
  {
    name: 'bar replay started meanwhile: the bars shown stay the replayed day\u2019s',
    then: (chart) => {
      chart.replay = { full: chart.bars };
      chart.bars = chart.bars.slice(0, 1);
    },
  },
  {
    name: 'a new load meanwhile (another symbol or timeframe)',
    then: (chart) => {
      chart.loadSeq++;
      chart.bars = [flat(0, 7)];
    },
  },
];

for (const c of movedOnCases) {
  test(`resync: ${c.name}`, async () => {
    const chart = fakeChart(structuredClone(history));
    const api = chartEnv.api;
    let answer;
    chartEnv.api = { history: () => new Promise((resolve) => { answer = resolve; }) };
    try {
      const done = resyncChart(chart);
      c.then(chart);
      const now = structuredClone(chart.bars);
      answer([...structuredClone(history), flat(180, 4)]);
      await done;
      assert.deepEqual(chart.bars, now);
      assert.deepEqual({ bars: chart.barsVersion, newest: chart.newestVersion, scheduled: chart.scheduled },
        { bars: 0, newest: 0, scheduled: 0 });
    } finally {
      chartEnv.api = api;
    }
  });
}
