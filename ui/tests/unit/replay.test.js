import { test } from 'node:test';
import assert from 'node:assert/strict';
import { dayFirst, dayLabel, replayDays, replayLevels } from '../../src/analysis/replay-days.js';
import {
  playBeat, playedAfter, profitText, replayBarModel, replayKey, replayProfit, replayRefusal, replayTo,
  replayTrade, sameConfigs, setPlaying, setSpeed, shownBars, startReplay, stepReplay,
} from '../../src/analysis/replay-state.js';
import { at, barsFrom } from './support/bars.js';

// Five-minute bars of a futures chart with extended hours: Tuesday's session and evening, then
// Wednesday's pre-market and session. Rows are [o, h, l, c, v].
const tuesday = [
  ...barsFrom('2025-07-15T09:30:00-04:00', 300, [[100, 104, 99, 103, 1], [103, 106, 102, 105, 1]]),
  ...barsFrom('2025-07-15T15:55:00-04:00', 300, [[105, 105, 98, 101, 1], [101, 102, 100, 100, 1], [100, 108, 100, 107, 1]]),
];
const wednesday = [
  ...barsFrom('2025-07-16T09:20:00-04:00', 300, [[107, 109, 95, 96, 1], [96, 97, 90, 91, 1]]),
  ...barsFrom('2025-07-16T09:30:00-04:00', 300, [[91, 93, 88, 92, 1], [92, 95, 91, 94, 1], [94, 96, 93, 95, 1], [95, 99, 94, 98, 1]]),
];
const twoDays = [...tuesday, ...wednesday];

test('the days offered for replay', async (t) => {
  const cases = [
    {
      name: 'distinct New York dates, newest first; a bar at 21:00 New York (the next day in UTC) stays on its date',
      bars: [...tuesday, ...barsFrom('2025-07-15T21:00:00-04:00', 300, [107]), ...wednesday],
      want: [20250716, 20250715],
    },
    {
      name: 'at most 15 days, the newest ones',
      bars: Array.from({ length: 20 }, (_, k) => ({ t: at('2025-07-01T10:00:00-04:00') + k * 86400, o: 1, h: 1, l: 1, c: 1, v: 1 })),
      want: Array.from({ length: 15 }, (_, k) => 20250720 - k),
    },
    { name: 'no bars, no days', bars: [], want: [] },
  ];
  for (const c of cases) await t.test(c.name, () => assert.deepEqual(replayDays(c.bars), c.want));
  assert.equal(dayLabel(20260105), 'Mon 1/5');
  assert.equal(dayLabel(20251231), 'Wed 12/31');
});

test('how many bars a replayed day starts with', async (t) => {
  const hourly = barsFrom('2025-07-16T08:00:00-04:00', 3600, [1, 2, 3, 4]);
  const sunday = [...barsFrom('2025-07-18T15:55:00-04:00', 300, [1]), ...barsFrom('2025-07-20T18:00:00-04:00', 300, [2, 3])];
  const cases = [
    { name: 'through the day\u2019s 9:30 bar, with its pre-market bars shown', bars: twoDays, date: 20250716, want: 8 },
    { name: 'the first day of the list starts at its own 9:30 bar', bars: twoDays, date: 20250715, want: 1 },
    { name: 'a day without regular-session bars (a futures Sunday evening) starts at its first bar', bars: sunday, date: 20250720, want: 2 },
    { name: 'a day that is not in the bars gives 1', bars: twoDays, date: 20250714, want: 1 },
    { name: 'on an hour chart the 9:00 bar lies outside the regular session, so the day starts at 10:00', bars: hourly, date: 20250716, want: 3 },
  ];
  for (const c of cases) await t.test(c.name, () => assert.equal(dayFirst(c.bars, c.date), c.want));
});

test('starting, stepping and leaving the chosen day', async (t) => {
  await t.test('a fresh replay takes the latest earlier day and shows through its 9:30 bar', () => {
    const s = startReplay(null, { bars: twoDays, levels: { pdh: 1 } });
    assert.equal(s.day, 20250715);
    assert.equal(s.at, 1);
    assert.deepEqual(s.live, { pdh: 1 });
    assert.deepEqual(shownBars(s), twoDays.slice(0, 1));
  });
  await t.test('a chart with bars of only today replays today from its 9:30 bar', () => {
    const s = startReplay(null, { bars: wednesday, levels: {} });
    assert.equal(s.day, 20250716);
    assert.equal(s.at, 3);
  });
  await t.test('stepping is clamped to the bars there are, and a step stops play', () => {
    let s = setPlaying(startReplay(null, { bars: twoDays, levels: {} }), true);
    s = stepReplay(s);
    assert.deepEqual([s.at, s.playing], [2, false]);
    assert.equal(replayTo(s, 99).at, twoDays.length);
    assert.equal(replayTo(s, -3).at, 1);
  });
  await t.test('"Back to 9:30" keeps the day and clears the practice trades; a new day restarts there', () => {
    let s = startReplay(null, { bars: twoDays, levels: {} });
    s = replayTrade(replayTrade(replayTo(s, 5), 'buy', 100), 'flat', 104);
    s = replayTrade(s, 'sell', 104);
    const again = startReplay(s, { bars: twoDays, levels: {} });
    assert.deepEqual([again.day, again.at, again.pos, again.real], [20250715, 1, null, 0]);
    const other = startReplay(s, { bars: [], levels: {}, day: 20250716 });
    assert.deepEqual([other.day, other.at, other.full], [20250716, 8, twoDays]);
  });
  await t.test('the shown list is a copy: a new live bar never reaches it', () => {
    const full = [...twoDays];
    const s = startReplay(null, { bars: full, levels: {} });
    const shown = shownBars(replayTo(s, full.length));
    full.push({ t: 0, o: 0, h: 0, l: 0, c: 0, v: 0 });
    assert.equal(shown.length, twoDays.length);
  });
  await t.test('a step forward grows the shown list; going back to 9:30 gives a new one', () => {
    const s = startReplay(null, { bars: twoDays, levels: {} });
    const shown = shownBars(replayTo(s, 3));
    const later = replayTo(s, 6);
    assert.equal(shownBars(later, shown), shown);
    assert.deepEqual(shown, twoDays.slice(0, 6));
    const again = shownBars(startReplay(later, { bars: twoDays, levels: {} }), shown);
    assert.notEqual(again, shown);
    assert.deepEqual(again, twoDays.slice(0, 1));
    const otherDay = shownBars(startReplay(later, { bars: twoDays, levels: {}, day: 20250716 }), [twoDays[1]]);
    assert.deepEqual(otherDay, twoDays.slice(0, 8));
  });
});

test('when replay is refused', async (t) => {
  const cases = [
    { name: 'a daily chart', chart: { tf: 'D', cmp: [], bars: twoDays }, refused: true },
    { name: 'a weekly chart', chart: { tf: 'W', cmp: [], bars: twoDays }, refused: true },
    { name: 'a chart that compares symbols', chart: { tf: '5', cmp: ['SPY'], bars: twoDays }, refused: true },
    { name: 'a chart with one bar', chart: { tf: '5', cmp: [], bars: twoDays.slice(0, 1) }, refused: true },
    { name: 'an hour chart', chart: { tf: '60', cmp: [], bars: twoDays }, refused: false },
  ];
  for (const c of cases) await t.test(c.name, () => assert.equal(replayRefusal(c.chart) !== null, c.refused));
});

test('the levels as known at the newest bar shown', async (t) => {
  const oneMinute = [
    ...barsFrom('2025-07-15T15:59:00-04:00', 60, [[50, 51, 49, 50, 1]]),
    ...barsFrom('2025-07-16T09:30:00-04:00', 60, Array.from({ length: 16 }, (_, k) => [60 + k, 61 + k, 59 - k, 60 + k, 1])),
  ];
  const onlyEvening = [
    ...barsFrom('2025-07-15T18:00:00-04:00', 300, [[10, 12, 9, 11, 1]]),
    ...barsFrom('2025-07-16T09:30:00-04:00', 300, [[20, 21, 19, 20, 1]]),
  ];
  const hourly = [
    ...barsFrom('2025-07-15T15:00:00-04:00', 3600, [[10, 11, 9, 10, 1]]),
    ...barsFrom('2025-07-16T08:00:00-04:00', 3600, [[20, 21, 19, 20, 1], [20, 30, 15, 25, 1], [25, 26, 24, 25, 1]]),
  ];
  const pick = (lv, keys) => Object.fromEntries(keys.map((k) => [k, lv[k]]));
  const cases = [
    {
      name: 'at Wednesday\u2019s 9:30 bar: Tuesday\u2019s session, the evening and pre-market, the open so far',
      args: [twoDays, 8, 20250716, 300],
      keys: ['pdh', 'pdl', 'pc', 'onh', 'onl', 'open', 'hod', 'lod', 'orh', 'em', 'pwh'],
      want: { pdh: 106, pdl: 98, pc: 101, onh: 109, onl: 90, open: 91, hod: 93, lod: 88, orh: null, em: null, pwh: null },
    },
    {
      name: 'on a five-minute chart the opening range is set once the 9:40 bar is shown',
      args: [twoDays, 10, 20250716, 300],
      keys: ['orh', 'orl', 'hod', 'lod'],
      want: { orh: 96, orl: 88, hod: 96, lod: 88 },
    },
    {
      name: '... and not at the 9:35 bar',
      args: [twoDays, 9, 20250716, 300],
      keys: ['orh', 'orl'],
      want: { orh: null, orl: null },
    },
    {
      name: 'on a one-minute chart it is set once the 9:44 bar is shown, from the bars before 9:45',
      args: [oneMinute, 16, 20250716, 60],
      keys: ['orh', 'orl', 'pdh', 'pc'],
      want: { orh: 75, orl: 45, pdh: 51, pc: 50 },
    },
    {
      name: '... the 9:43 bar is too early',
      args: [oneMinute, 15, 20250716, 60],
      keys: ['orh'],
      want: { orh: null },
    },
    {
      name: 'on a one-second chart whose first regular bar is 9:30:07 the range still ends at 9:45:00',
      args: [[
        { t: at('2025-07-16T09:30:07-04:00'), o: 10, h: 10, l: 10, c: 10, v: 1 },
        { t: at('2025-07-16T09:44:59-04:00'), o: 20, h: 20, l: 20, c: 20, v: 1 },
        { t: at('2025-07-16T09:45:00-04:00'), o: 30, h: 30, l: 30, c: 30, v: 1 },
      ], 3, 20250716, 1],
      keys: ['orh', 'orl', 'hod'],
      want: { orh: 20, orl: 10, hod: 30 },
    },
    {
      name: 'the previous date\u2019s 16:00 bar starts the overnight range',
      args: [[
        ...barsFrom('2025-07-15T15:55:00-04:00', 300, [[50, 51, 49, 50, 1], [50, 70, 48, 50, 1]]),
        ...barsFrom('2025-07-16T09:30:00-04:00', 300, [[60, 61, 59, 60, 1]]),
      ], 3, 20250716, 300],
      keys: ['pdh', 'pdl', 'onh', 'onl'],
      want: { pdh: 51, pdl: 49, onh: 70, onl: 48 },
    },
    {
      name: 'a previous date with only extended-hours bars gives no PDH, PDL or PC but an overnight range',
      args: [onlyEvening, 2, 20250716, 300],
      keys: ['pdh', 'pdl', 'pc', 'onh', 'onl'],
      want: { pdh: null, pdl: null, pc: null, onh: 12, onl: 9 },
    },
    {
      name: 'on an hour chart the 9:00 bar counts as pre-market and the open is the 10:00 bar\u2019s; no bar starts in 9:30-9:45',
      args: [hourly, 4, 20250716, 3600],
      keys: ['onh', 'onl', 'open', 'hod', 'orh', 'pdh'],
      want: { onh: 30, onl: 15, open: 25, hod: 26, orh: null, pdh: 11 },
    },
  ];
  for (const c of cases) await t.test(c.name, () => assert.deepEqual(pick(replayLevels(...c.args), c.keys), c.want));
});

test('practice trades and their profit', async (t) => {
  const s0 = startReplay(null, { bars: twoDays, levels: {} });
  const run = (steps) => steps.reduce((s, [action, close]) => replayTrade(s, action, close), s0);
  const cases = [
    {
      name: 'buy 100, buy again, sell 103 closes (+3); sell 103 opens a short; at 104 it reads +2 in the up tone',
      steps: [['buy', 100], ['buy', 100], ['sell', 103], ['sell', 103]], close: 104,
      pos: { side: -1, entry: 103 }, text: '+2.00 pts', tone: 'up',
    },
    {
      name: 'a sell while long closes the long and opens nothing',
      steps: [['buy', 100], ['sell', 103]], close: 110,
      pos: null, text: '+3.00 pts', tone: 'up',
    },
    {
      name: 'a short from 103 covered at 100 earns 3; a long from 100 marked at 98.5 loses 1.5',
      steps: [['sell', 103], ['buy', 100], ['buy', 100]], close: 98.5,
      pos: { side: 1, entry: 100 }, text: '+1.50 pts', tone: 'up',
    },
    {
      name: 'a losing short closed flat reads in the down tone with a true minus',
      steps: [['sell', 100], ['flat', 101.25]], close: 90,
      pos: null, text: '\u22121.25 pts', tone: 'down',
    },
    {
      name: 'flat without a position changes nothing',
      steps: [['flat', 100]], close: 100,
      pos: null, text: '+0.00 pts', tone: 'muted',
    },
    {
      name: 'a round trip that breaks even in floating point reads +0.00, muted',
      steps: [['buy', 0.3], ['flat', 0.1 + 0.2], ['sell', 0.3], ['flat', 0.1 + 0.2]], close: 0,
      pos: null, text: '+0.00 pts', tone: 'muted',
    },
    {
      name: 'a short that breaks even in floating point reads +0.00, muted, not \u22120.00',
      steps: [['sell', 0.3], ['flat', 0.1 + 0.2]], close: 0,
      pos: null, text: '+0.00 pts', tone: 'muted',
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const s = run(c.steps);
      assert.deepEqual(s.pos, c.pos);
      assert.deepEqual(profitText(replayProfit(s, c.close)), { text: c.text, tone: c.tone });
    });
  }
});

test('playing at each speed', async (t) => {
  for (const speed of [1, 2, 5, 10]) {
    await t.test(`at ${speed} a second the beats and the schedule agree, and play stops with every bar shown`, () => {
      let s = setPlaying(replayTo(startReplay(null, { bars: twoDays, levels: {} }), 3), true);
      s = setSpeed(s, speed).state;
      const interval = 1000 / speed;
      for (let beat = 1; s.playing; beat++) {
        s = playBeat(s);
        assert.deepEqual(playedAfter(3, twoDays.length, speed, beat * interval), { at: s.at, playing: s.playing });
      }
      assert.equal(s.at, twoDays.length);
      assert.ok(s.full === twoDays, 'replay stays on');
    });
  }
  await t.test('one second at 10 a second shows ten more bars', () => {
    assert.deepEqual(playedAfter(1, 100, 10, 1000), { at: 11, playing: true });
    assert.deepEqual(playedAfter(1, 100, 10, 999), { at: 10, playing: true });
  });
  await t.test('a new speed restarts the timer only while playing; an unknown one is ignored', () => {
    const paused = startReplay(null, { bars: twoDays, levels: {} });
    assert.deepEqual([setSpeed(paused, 5).state.speed, setSpeed(paused, 5).restartTimer], [5, false]);
    assert.equal(setSpeed(setPlaying(paused, true), 2).restartTimer, true);
    assert.equal(setSpeed(paused, 3).state.speed, 1);
  });
  await t.test('Space toggles and the right arrow steps, only while replay runs', () => {
    const s = startReplay(null, { bars: twoDays, levels: {} });
    assert.deepEqual([' ', 'ArrowRight', 'ArrowLeft', 'a'].map((k) => replayKey(s, k)), ['toggle', 'step', null, null]);
    assert.equal(replayKey(null, ' '), null);
  });
});

test('the replay bar read-out', () => {
  let s = replayTo(startReplay(null, { bars: twoDays, levels: {} }), 9);
  s = setPlaying(replayTrade(s, 'buy', 90), true);
  const m = replayBarModel(s, 300);
  assert.deepEqual(m.days, [
    { value: 20250716, text: 'Wed 7/16', selected: false },
    { value: 20250715, text: 'Tue 7/15', selected: true },
  ]);
  assert.equal(m.time, '9:35');
  assert.deepEqual([replayBarModel(s, 60).time, replayBarModel(s, 1).time], ['9:35', '9:35:00'], 'seconds only below one minute');
  assert.equal(m.playTitle, 'Pause (Space)');
  assert.deepEqual(m.profit, { text: '+4.00 pts', tone: 'up' });
});

test('a replay step stores the chart configuration only when it changed', async (t) => {
  const config = [{ sym: 'ES', tf: '5', cmp: [], show: { vwap: true, eth: false }, scr: {} }];
  const cases = [
    { name: 'the same list rebuilt, flags in another order', other: [{ sym: 'ES', tf: '5', cmp: [], show: { eth: false, vwap: true }, scr: {} }], same: true },
    { name: 'a flag switched', other: [{ sym: 'ES', tf: '5', cmp: [], show: { vwap: false, eth: false }, scr: {} }], same: false },
    { name: 'a compare symbol added', other: [{ sym: 'ES', tf: '5', cmp: ['NQ'], show: { vwap: true, eth: false }, scr: {} }], same: false },
    { name: 'a key missing on one side', other: [{ sym: 'ES', tf: '5', cmp: [], show: { vwap: true, eth: false } }], same: false },
    { name: 'a second chart', other: [...config, config[0]], same: false },
    { name: 'an empty list against an empty record', other: {}, same: false, base: [] },
  ];
  for (const c of cases) await t.test(c.name, () => assert.equal(sameConfigs(c.base ?? config, c.other), c.same));
});
