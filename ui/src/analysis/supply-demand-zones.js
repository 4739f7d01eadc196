// Supply and demand zones: the quiet base before a strong move on a symbol's hour bars. Pure: hour
// bars are {t, o, h, l, c, v} records, oldest first, never changed.
//
// findZones and zonesToDraw are the plain forms over a whole list. createZoneEngine gives the same
// answer as zonesToDraw while folding each settled hour bar into its state once and reading the
// newest hour bar, and the chart's newest close, on top of it.

import { partitionPoint } from './partition-point.js';

const HOUR_S = 3600;
// With fewer hour bars nothing is drawn.
export const ZONE_MIN_HOUR_BARS = 5;
// The average range is a plain mean over up to this many bars before the impulse.
export const AVG_RANGE_BARS = 20;
// An impulse has a range of at least this many average ranges ...
export const IMPULSE_RANGE_FACTOR = 2;
// ... and a body of at least this part of its own range.
export const IMPULSE_BODY_FACTOR = 0.6;
// The base is 1 to this many bars right before the impulse ...
export const BASE_MAX_BARS = 3;
// ... each with a range of at most this many average ranges.
export const BASE_RANGE_FACTOR = 1.4;
// The nearest zones drawn on each side of the price.
export const ZONES_PER_SIDE = 2;

const range = (b) => b.h - b.l;

// How many hour bars take part: all of them, or while bar replay runs (replayEndS = the newest
// replayed bar's start + the chart's timeframe) only those that had ended by then.
export function hourBarsUsed(hourBars, replayEndS = null) {
  if (replayEndS === null) return hourBars.length;
  return partitionPoint(hourBars, (b) => b.t + HOUR_S <= replayEndS);
}

// The zone whose impulse is bar o, or null. A bar without range is never an impulse: after other
// flat bars it would pass both tests (0 >= 2 x 0), so flat hours would make zones.
function zoneAt(bars, o) {
  if (o < 3) return null;
  const from = Math.max(0, o - AVG_RANGE_BARS);
  let sum = 0;
  for (let j = from; j < o; j++) sum += range(bars[j]);
  const avg = sum / (o - from);
  const impulse = bars[o];
  const r = range(impulse);
  const strong = r >= IMPULSE_RANGE_FACTOR * avg && Math.abs(impulse.c - impulse.o) >= IMPULSE_BODY_FACTOR * r;
  if (!(r > 0) || !strong) return null;
  let start = o;
  while (o - start < BASE_MAX_BARS && start > 0 && range(bars[start - 1]) <= BASE_RANGE_FACTOR * avg) start--;
  if (start === o) return null;
  let top = -Infinity;
  let bot = Infinity;
  for (let j = start; j < o; j++) {
    top = Math.max(top, bars[j].h);
    bot = Math.min(bot, bars[j].l);
  }
  return { t: bars[start].t, top, bot, demand: impulse.c > impulse.o, from: o + 1, broken: false, tested: false };
}

// What a later hour bar does to a zone: 'broken' (closed through it), 'tested' (reached into it)
// or null.
function touch(z, b) {
  if (z.demand) return b.c < z.bot ? 'broken' : b.l <= z.top ? 'tested' : null;
  return b.c > z.top ? 'broken' : b.h >= z.bot ? 'tested' : null;
}

function settle(z, b) {
  if (z.broken) return;
  const what = touch(z, b);
  if (what === 'broken') z.broken = true;
  else if (what === 'tested') z.tested = true;
}

// Every zone of the first `count` hour bars, in the order of their impulses, with its status.
export function findZones(hourBars, count = hourBars.length) {
  const zones = [];
  for (let o = 3; o < count; o++) {
    const z = zoneAt(hourBars, o);
    if (!z) continue;
    for (let j = z.from; j < count; j++) settle(z, hourBars[j]);
    zones.push(z);
  }
  return zones;
}

// Nearest first: demand by top (highest first), supply by bottom (lowest first); ties keep the
// order of the impulses.
const nearer = (a, b) => (a.demand ? b.top - a.top : a.bot - b.bot) || a.from - b.from;
const below = (z, close) => z.demand && z.top <= close;
const above = (z, close) => !z.demand && z.bot >= close;

// The zones drawn: up to ZONES_PER_SIDE unbroken demand zones at or below the chart's newest close,
// then as many supply zones at or above it, each side nearest first. A zone holding the close is
// neither.
export function chooseZones(zones, newestClose) {
  const pick = (side) => zones.filter((z) => !z.broken && side(z, newestClose)).sort(nearer).slice(0, ZONES_PER_SIDE);
  return [...pick(below), ...pick(above)];
}

export const zoneLabel = (z) => `${z.demand ? 'DEMAND' : 'SUPPLY'}${z.tested ? ' · tested' : ''}`;

export function zonesToDraw(hourBars, count, newestClose) {
  return count < ZONE_MIN_HOUR_BARS ? [] : chooseZones(findZones(hourBars, count), newestClose);
}

// The per-chart engine. read(hourBars, version, count, newestClose) answers what zonesToDraw
// answers. `version` must change whenever an hour bar other than the newest is changed; appending
// bars, updating the newest in place and a growing count (replay) keep it.
export function createZoneEngine() {
  let list = null;
  let version;
  let committed = 0;
  // Unbroken zones of the settled bars, each side sorted nearest-first as chooseZones orders them.
  let demand = [];
  let supply = [];
  return {
    read(hourBars, ver, count, newestClose) {
      if (hourBars !== list || ver !== version || committed > Math.max(0, count - 1)) {
        list = hourBars;
        version = ver;
        committed = 0;
        demand = [];
        supply = [];
      }
      for (; committed < count - 1; committed++) {
        const b = hourBars[committed];
        for (const z of demand) settle(z, b);
        for (const z of supply) settle(z, b);
        demand = demand.filter((z) => !z.broken);
        supply = supply.filter((z) => !z.broken);
        const z = zoneAt(hourBars, committed);
        if (!z) continue;
        const side = z.demand ? demand : supply;
        side.splice(partitionPoint(side, (y) => nearer(y, z) <= 0), 0, z);
      }
      if (count < ZONE_MIN_HOUR_BARS) return [];

      // The newest hour bar may break or test settled zones and may be an impulse itself.
      const newest = hourBars[count - 1];
      const young = zoneAt(hourBars, count - 1);
      const pick = (side, shown) => {
        const out = [];
        let j = partitionPoint(side, (z) => !shown(z, newestClose));
        for (; j < side.length && out.length < ZONES_PER_SIDE; j++) {
          const what = touch(side[j], newest);
          if (what !== 'broken') out.push({ ...side[j], tested: side[j].tested || what === 'tested' });
        }
        if (young && shown(young, newestClose)) out.push(young);
        return out.sort(nearer).slice(0, ZONES_PER_SIDE);
      };
      return [...pick(demand, below), ...pick(supply, above)];
    },
  };
}
