import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  chooseZones, createZoneEngine, findZones, hourBarsUsed, zoneLabel, zonesToDraw,
} from '../../src/analysis/supply-demand-zones.js';
import { walkLiveChart } from './support/bars.js';
import { randomSeries, timed } from './support/price-paths.js';

const T0 = 1752638400;   // Wednesday 16 July 2025 0:00 New York
const hours = (bars) => timed(bars, T0, 3600);

// An hour bar; quiet(p) has a range of 1 around p.
const hb = (o, h, l, c) => ({ t: 0, o, h, l, c, v: 1 });
const quiet = (p) => hb(p, p + 0.5, p - 0.5, p);
const upMove = hb(100, 103.2, 99.8, 103);
const downMove = hb(100, 100.2, 96.8, 97);
// Mirrors a bar around 100, so a demand fixture describes the matching supply case.
const mirror = (b) => ({ ...b, o: 200 - b.o, h: 200 - b.l, l: 200 - b.h, c: 200 - b.c });

test('zones from a quiet base and the strong hour after it', async (t) => {
  const zone = (base, top, bot, demand, from) => ({ t: T0 + base * 3600, top, bot, demand, from, broken: false, tested: false });
  const cases = [
    {
      name: 'three quiet hours before a strong rise make a demand zone',
      bars: [quiet(100), quiet(100), quiet(100), quiet(100), upMove],
      zones: [zone(1, 100.5, 99.5, true, 5)],
    },
    {
      name: 'a strong fall makes a supply zone',
      bars: [quiet(100), quiet(100), quiet(100), quiet(100), downMove],
      zones: [zone(1, 100.5, 99.5, false, 5)],
    },
    {
      name: 'the base is at most three hours long',
      bars: [quiet(100), quiet(100), quiet(100), quiet(101), quiet(100), quiet(100), upMove],
      zones: [zone(3, 101.5, 99.5, true, 7)],
    },
    {
      name: 'a wide hour ends the base',
      bars: [quiet(100), quiet(100), hb(100, 101, 99, 100), quiet(100), upMove],
      zones: [zone(3, 100.5, 99.5, true, 5)],
    },
    {
      name: 'without a quiet hour right before the move there is no zone',
      bars: [quiet(100), quiet(100), quiet(100), hb(100, 101, 99, 100), upMove],
      zones: [],
    },
    {
      name: 'a range of exactly twice the average is strong enough',
      bars: [quiet(100), quiet(100), quiet(100), quiet(100), hb(100, 101.75, 99.75, 101.5)],
      zones: [zone(1, 100.5, 99.5, true, 5)],
    },
    {
      name: 'a range a little under twice the average of the hours before is no impulse',
      bars: [quiet(100), quiet(100), quiet(100), quiet(100), hb(100, 101.65, 99.75, 101.5)],
      zones: [],
    },
    {
      name: 'a body of exactly 0.6 of the range is strong enough',
      bars: [quiet(100), quiet(100), quiet(100), quiet(100), hb(100, 102, 99.5, 101.5)],
      zones: [zone(1, 100.5, 99.5, true, 5)],
    },
    {
      name: 'an hour of exactly 1.4 average ranges still belongs to the base',
      bars: [quiet(100), quiet(100), hb(100, 100.625, 99.375, 100), hb(100, 100.875, 99.125, 100), upMove],
      zones: [zone(1, 100.875, 99.125, true, 5)],
    },
    {
      name: 'a body under 0.6 of the range is no impulse',
      bars: [quiet(100), quiet(100), quiet(100), quiet(100), hb(100, 101.75, 99.75, 101.125)],
      zones: [],
    },
    {
      name: 'flat hours make no zones',
      bars: Array.from({ length: 8 }, () => hb(100, 100, 100, 100)),
      zones: [],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => assert.deepEqual(findZones(hours(c.bars)), c.zones));
  }
});

test('later hours test and break a zone', async (t) => {
  const base = [quiet(100), quiet(100), quiet(100), quiet(100), upMove];
  const cases = [
    { name: 'staying above leaves it fresh', later: [hb(103, 104, 100.6, 103)], status: [false, false] },
    { name: 'a low at its top tests it', later: [hb(103, 104, 100.5, 103)], status: [false, true] },
    { name: 'a close at its bottom only tests it', later: [hb(103, 104, 99, 99.5)], status: [false, true] },
    { name: 'a close below its bottom breaks it', later: [hb(103, 104, 99, 99.4)], status: [true, false] },
    { name: 'once broken, it stays broken', later: [hb(103, 104, 99, 99.4), hb(99.4, 103, 99.4, 103)], status: [true, false] },
  ];
  for (const c of cases) {
    for (const [side, map] of [['demand', (b) => b], ['supply', mirror]]) {
      await t.test(`${side}: ${c.name}`, () => {
        const [z] = findZones(hours([...base, ...c.later].map(map)));
        assert.deepEqual([z.broken, z.tested], c.status);
        assert.equal(zoneLabel(z), `${side.toUpperCase()}${c.status[1] ? ' · tested' : ''}`);
      });
    }
  }
});

test('the zones drawn, nearest to the close first', async (t) => {
  let from = 0;
  const d = (top, bot, extra = {}) => ({ t: 0, top, bot, demand: true, from: ++from, broken: false, tested: false, ...extra });
  const s = (top, bot, extra = {}) => ({ ...d(top, bot, extra), demand: false });
  const pairs = (list) => list.map((z) => `${z.demand ? 'D' : 'S'}${z.top}/${z.bot}`);
  const cases = [
    { name: 'the two highest demand zones below, then the two lowest supply zones above', zones: [d(95, 94), s(105, 104), d(98, 97), s(103, 102), d(97, 96), s(108, 107)], close: 100, drawn: ['D98/97', 'D97/96', 'S103/102', 'S105/104'] },
    { name: 'equal tops keep the order of their impulses', zones: [d(98, 96), d(98, 97), d(98, 95)], close: 100, drawn: ['D98/96', 'D98/97'] },
    { name: 'broken zones are left out', zones: [d(99, 98, { broken: true }), d(97, 96), s(101, 100.5, { broken: true })], close: 100, drawn: ['D97/96'] },
    { name: 'a zone holding the close is neither', zones: [d(101, 99), s(101, 99)], close: 100, drawn: [] },
    { name: 'a zone edge at the close is shown', zones: [d(100, 99), s(101, 100)], close: 100, drawn: ['D100/99', 'S101/100'] },
    { name: 'a demand zone above the close is not drawn', zones: [d(103, 102)], close: 100, drawn: [] },
  ];
  for (const c of cases) {
    await t.test(c.name, () => assert.deepEqual(pairs(chooseZones(c.zones, c.close)), c.drawn));
  }
  await t.test('with four hour bars nothing is drawn', () => {
    const bars = hours([quiet(100), quiet(100), quiet(100), upMove, quiet(103)]);
    assert.equal(zonesToDraw(bars, 4, 103).length, 0);
    assert.equal(zonesToDraw(bars, 5, 103).length, 1);
  });
});

test('during replay only the hour bars that had ended count', () => {
  const bars = hours([quiet(100), quiet(100), quiet(100), quiet(100), quiet(100), quiet(100), upMove]);
  const impulseEnd = bars[6].t + 3600;
  const cases = [
    { endS: null, used: 7, zones: 1 },
    { endS: impulseEnd, used: 7, zones: 1 },
    { endS: impulseEnd - 1, used: 6, zones: 0 },
    { endS: T0 + 3600, used: 1, zones: 0 },
  ];
  for (const c of cases) {
    const used = hourBarsUsed(bars, c.endS);
    assert.deepEqual([used, zonesToDraw(bars, used, 104).length], [c.used, c.zones], `replay end ${c.endS}`);
  }
});

test('the engine draws what a full recomputation draws', async (t) => {
  const close = (bars, k) => bars[bars.length - 1].c + Math.round(Math.sin(k) * 8) * 0.25;
  await t.test('hour bars growing and their newest hour changing, on a coarse price grid', () => {
    const engine = createZoneEngine();
    let k = 0;
    let shown = 0;
    randomSeries({
      seed: 5, count: 800, stepS: 3600, start: 4000, tickSize: 0.25,
      onTick(bars) {
        const c = close(bars, k++);
        const want = zonesToDraw(bars, bars.length, c);
        assert.deepEqual(engine.read(bars, 'v', bars.length, c), want, `hour ${bars.length - 1}`);
        shown += want.length;
      },
    });
    assert.ok(shown > 2000, `${shown} zones shown`);
  });
  await t.test('a live chart with gaps, bursts of new bars and older bars edited', () => {
    const engine = createZoneEngine();
    let k = 0;
    let shown = 0;
    walkLiveChart({
      seed: 6, steps: 2000, startIso: '2025-07-14T04:00:00-04:00',
      visit(bars, version) {
        const c = close(bars, k++);
        const want = zonesToDraw(bars, bars.length, c);
        assert.deepEqual(engine.read(bars, version, bars.length, c), want, `hour ${bars.length - 1}`);
        shown += want.length;
      },
    });
    assert.ok(shown > 2000, `${shown} zones shown`);
  });
  await t.test('two demand zones with the same top keep the order of their impulses', () => {
    const q = (p, n) => Array.from({ length: n }, () => quiet(p));
    const bars = hours([...q(100, 4), upMove, ...q(103, 4), hb(103, 103.2, 99.8, 100), ...q(100, 3), upMove, quiet(103)]);
    const drawn = createZoneEngine().read(bars, 1, bars.length, 102);
    assert.deepEqual(drawn, zonesToDraw(bars, bars.length, 102));
    assert.deepEqual(drawn.map((z) => [z.demand, (z.t - T0) / 3600, z.tested]), [[true, 1, true], [true, 10, false], [false, 6, true]]);
  });
  await t.test('a replay walking through fixed hour bars, then an older bar edited, then another list', () => {
    const bars = randomSeries({ seed: 9, count: 1200, stepS: 3600 });
    const engine = createZoneEngine();
    for (let used = 0; used <= bars.length; used++) {
      assert.deepEqual(engine.read(bars, 1, used, close(bars, used)), zonesToDraw(bars, used, close(bars, used)), `${used} used`);
    }
    // Replay started again at an earlier time: the zones of the later hours must go.
    for (const used of [600, 5]) {
      assert.deepEqual(engine.read(bars, 1, used, close(bars, used)), zonesToDraw(bars, used, close(bars, used)), `back to ${used} used`);
    }
    bars[1000].c = bars[1000].l;
    bars[1000].h += 20;
    assert.deepEqual(engine.read(bars, 2, 1200, 100), zonesToDraw(bars, 1200, 100), 'an older bar edited in place');
    const other = randomSeries({ seed: 10, count: 800, stepS: 3600 });
    assert.deepEqual(engine.read(other, 2, 800, 100), zonesToDraw(other, 800, 100), 'another list');
  });
});
