// Market structure from a chart's closed candles: swing highs and lows tagged HH, LH, HL and LL,
// the trend they make, and the continuation and reversal lines with their breaks and retests
// (structure-lines.js). Pure: bars are {t, o, h, l, c, v} records, oldest first, never changed.
//
// Only the newest LOOK_BACK_BARS closed bars are read, and the oldest of them decides the first
// tags and where the trend starts, so every closed bar moves the window and the reading is worked
// out again over all of it. Callers cache the reading (structure-tracker.js); a run costs one walk
// over at most LOOK_BACK_BARS bars.

import {
  ATR_BARS, HOLD_BARS, LOOK_BACK_BARS, MIN_BARS, SWING_SPAN, ZONE_FACTOR, ZONE_FLOOR,
  advanceLine, hasEnded, makeLine,
} from './structure-lines.js';

const EMPTY = Object.freeze({ trend: null, swings: Object.freeze([]), tests: Object.freeze([]) });

// The zone width at every index from `first` to closed - 1: ZONE_FACTOR of the mean true range of
// the last ATR_BARS bars (the first bar's previous close is its own close), at least ZONE_FLOOR of
// the absolute close.
function zoneWidths(bars, first, closed) {
  const tr = new Float64Array(closed - first);
  const zone = new Float64Array(closed - first);
  for (let k = first; k < closed; k++) {
    const b = bars[k];
    const pc = k > first ? bars[k - 1].c : b.c;
    tr[k - first] = Math.max(b.h - b.l, Math.abs(b.h - pc), Math.abs(b.l - pc));
    const from = Math.max(first, k - ATR_BARS + 1);
    let sum = 0;
    for (let j = from; j <= k; j++) sum += tr[j - first];
    zone[k - first] = Math.max(ZONE_FACTOR * (sum / (k - from + 1)), ZONE_FLOOR * Math.abs(b.c));
  }
  return zone;
}

// Bar W is a swing high (low) when its high (low) is beyond that of every other bar within
// SWING_SPAN; a tie disqualifies it.
function isSwing(bars, W, hi) {
  for (let j = W - SWING_SPAN; j <= W + SWING_SPAN; j++) {
    if (j !== W && (hi ? bars[j].h >= bars[W].h : bars[j].l <= bars[W].l)) return false;
  }
  return true;
}

function tagOf(hi, p, last) {
  if (!last) return hi ? 'H' : 'L';
  if (hi) return p > last.p ? 'HH' : 'LH';
  return p > last.p ? 'HL' : 'LL';
}

// Of the swings of one kind (hi) whose index lies strictly between after and before, the one
// ranked first by better(a, b) (a beats b), the earliest on ties; or null.
function bestSwing(swings, hi, after, before, better) {
  let best = null;
  for (const s of swings) {
    if (s.hi === hi && s.i > after && s.i < before && (!best || better(s, best))) best = s;
  }
  return best;
}

// A new swing while there is a trend: one in the trend's direction beyond the pending candidate
// (or the continuation line) becomes the continuation candidate, with the deepest swing of the
// other kind since the continuation line as its lead; one against it above the reversal line
// becomes the reversal candidate.
function feed(st, sw) {
  const dir = st.dir;
  if (sw.hi === dir > 0) {
    const ref = st.contCand ? st.contCand.swing : st.cont;
    if (!ref || dir * sw.p > dir * ref.p) {
      const after = st.cont ? st.cont.i : -Infinity;
      const lead = bestSwing(st.swings, !sw.hi, after, sw.i, (a, b) => dir * a.p < dir * b.p);
      st.contCand = { swing: sw, lead };
    }
  } else if (st.cont && st.rev && sw.i > st.cont.i && dir * sw.p > dir * st.rev.p) {
    st.revCand = sw;
  }
}

function findSwings(st, bars, W) {
  for (const hi of [true, false]) {
    if (!isSwing(bars, W, hi)) continue;
    const p = hi ? bars[W].h : bars[W].l;
    const sw = { i: W, p, hi, tag: tagOf(hi, p, hi ? st.hi : st.lo) };
    if (hi) st.hi = sw;
    else st.lo = sw;
    st.swings.push(sw);
    if (st.dir !== 0) feed(st, sw);
  }
}

function startTrend(st, zone) {
  if (st.dir !== 0 || !st.hi || !st.lo) return;
  const pair = `${st.hi.tag} ${st.lo.tag}`;
  st.dir = pair === 'HH HL' ? 1 : pair === 'LH LL' ? -1 : 0;
  if (st.dir === 0) return;
  const [along, against] = st.dir > 0 ? [st.hi, st.lo] : [st.lo, st.hi];
  st.cont = makeLine('cont', along, st.dir, zone);
  st.rev = makeLine('rev', against, st.dir, zone);
}

const held = (L, k) => !!L && (L.state === 'retesting' || (hasEnded(L) && k - L.end < HOLD_BARS));

function replaceLines(st, k, zone) {
  if (st.contCand && !held(st.cont, k)) {
    if (st.cont && (st.cont.state === 'broken' || hasEnded(st.cont))) st.kept.push(st.cont);
    st.cont = makeLine('cont', st.contCand.swing, st.dir, zone);
    const lead = st.contCand.lead;
    if (lead && !held(st.rev, k)) {
      if (st.rev && hasEnded(st.rev)) st.kept.push(st.rev);
      st.rev = makeLine('rev', lead, st.dir, zone);
      st.revCand = null;
    }
    st.contCand = null;
  }
  if (st.revCand && !held(st.rev, k)) {
    if (st.rev && hasEnded(st.rev)) st.kept.push(st.rev);
    st.rev = makeLine('rev', st.revCand, st.dir, zone);
    st.revCand = null;
  }
}

function advanceAll(st, k, bars, volumeOf) {
  advanceLine(st.cont, k, st.dir, bars, volumeOf);
  advanceLine(st.rev, k, st.dir, bars, volumeOf);
  const rearm = (L) => {
    if (!L || L.state !== 'failed' || k - L.end < HOLD_BARS) return L;
    return { kind: L.kind, trend: L.trend, i: L.i, p: L.p, zone: L.zone, state: 'idle' };
  };
  st.cont = rearm(st.cont);
  st.rev = rearm(st.rev);
  for (const L of st.kept) advanceLine(L, k, st.dir, bars, volumeOf);
  st.kept = st.kept.filter((L) => L.state === 'broken' || L.state === 'retesting'
    || (hasEnded(L) && k - L.end < HOLD_BARS && L.state !== 'expired'));
}

// A tested or expired reversal line turns the trend; the new lines stand at the most extreme swing
// in the new direction since the old continuation line, and at the latest swing against it.
//
// The old continuation line stays (as a kept line) only when its state is "broken", the state of
// that name, as everywhere else in these rules: a line that is retesting, or has ended, is dropped.
// From the flip on every line is judged in the new direction, so a retest under way would be read
// backwards: a close clear beyond the line in the old trend's direction would count as its failure
// and a close back through it as its test.
function flip(st, zone) {
  const rev = st.rev;
  if (!rev || (rev.state !== 'tested' && rev.state !== 'expired')) return;
  if (rev.state === 'tested') st.kept.push(rev);
  if (st.cont?.state === 'broken') st.kept.push(st.cont);
  const after = st.cont ? st.cont.i : -Infinity;
  st.dir = -st.dir;
  const dir = st.dir;
  const along = bestSwing(st.swings, dir > 0, after, Infinity, (a, b) => dir * a.p > dir * b.p);
  let against = null;
  for (const s of st.swings) if (s.hi === dir < 0) against = s;
  st.cont = along ? makeLine('cont', along, dir, zone) : null;
  st.rev = against ? makeLine('rev', against, dir, zone) : null;
  st.contCand = null;
  st.revCand = null;
}

// The StructureReading of bars 0..closed-1: {trend: "up", "dn" or null, swings: SwingPoint
// records {i, p, hi, tag} in the order found, tests: the lines to show}. volumeOf gives a bar's
// volume, or is null (then no line is ever quiet).
export function buildStructure(bars, closedCount, volumeOf = null) {
  const closed = Math.min(closedCount, bars.length);
  const first = Math.max(0, closed - LOOK_BACK_BARS);
  if (closed - first < MIN_BARS) return EMPTY;
  const zone = zoneWidths(bars, first, closed);
  const st = { dir: 0, hi: null, lo: null, cont: null, rev: null, kept: [], contCand: null, revCand: null, swings: [] };
  for (let k = first; k < closed; k++) {
    const W = k - SWING_SPAN;
    const z = zone[k - first];
    if (W - SWING_SPAN >= first) {
      findSwings(st, bars, W);
      startTrend(st, z);
    }
    if (st.dir === 0) continue;
    replaceLines(st, k, z);
    advanceAll(st, k, bars, volumeOf);
    flip(st, z);
  }
  const tests = st.kept.filter((L) => L.state !== 'broken');
  for (const L of [st.cont, st.rev]) if (L && L.state !== 'expired') tests.push(L);
  return { trend: st.dir > 0 ? 'up' : st.dir < 0 ? 'dn' : null, swings: st.swings, tests };
}
