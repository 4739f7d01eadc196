// One chart's structure reading and its announcements of tested lines. The reading is worked out
// again only when a bar closes or the reading's inputs change; every other frame gets the cached
// one. Each tested line is considered for an announcement once per chart: it is announced only
// when it was tested on the newest closed bar no more than one bar's time ago, so loading a chart
// whose history holds tested lines announces nothing.

import { buildStructure } from './structure-engine.js';

// How many bars have closed at nowS (Unix seconds): all of them, less the newest while its time
// is not over. It counts once its time is over, even before the next bar opens.
export function closedCount(bars, tfSec, nowS) {
  const n = bars.length;
  return n && bars[n - 1].t + tfSec > nowS ? n - 1 : n;
}

const ownVolume = (bar) => bar.v;

// The volume the engine reads for quiet retests. While the chart shows volume it is the chart's
// volume accessor (null while an index's borrowed volume has not arrived); with volume hidden an
// index that borrows its future's volume (proxied) has none, and any other symbol reads each bar's
// own volume.
export function structureVolume(showVolume, volumes, proxied) {
  if (showVolume) return volumes ?? null;
  return proxied ? null : ownVolume;
}

// read(input) → {reading, reports}. input: sym, tf (timeframe code), tfSec, bars, version (changes
// whenever bars other than the newest are edited), nowS, volumeOf (from structureVolume) and
// replaying (true while bar replay runs: nothing is announced). reports lists the lines to hand to
// the chart's `tested` callback now, in the reading's order. The reading is cached and handed out
// again on later frames: read it, never change it.
export function createStructureTracker() {
  let key = null;
  let reading = buildStructure([], 0);
  const told = new Set();
  return {
    read({ sym, tf, tfSec, bars, version = '', nowS, volumeOf = null, replaying = false }) {
      const closed = closedCount(bars, tfSec, nowS);
      const last = closed ? bars[closed - 1] : null;
      const inputs = [sym, tf, closed, last?.t ?? '', last?.c ?? '', bars[0]?.t ?? '', volumeOf ? 1 : 0, version]
        .join('|');
      if (inputs !== key) {
        key = inputs;
        reading = buildStructure(bars, closed, volumeOf);
      }
      const reports = [];
      if (replaying || !closed) return { reading, reports };
      for (const L of reading.tests) {
        if (L.state !== 'tested') continue;
        const toldKey = [sym, tf, L.kind, L.i, L.p].join('|');
        if (told.has(toldKey)) continue;
        told.add(toldKey);
        if (L.end === closed - 1 && last.t + 2 * tfSec >= nowS) reports.push(L);
      }
      return { reading, reports };
    },
  };
}
