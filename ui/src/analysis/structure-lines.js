// The constants of the structure engine and the life of one break-and-retest line (a
// StructureLine): idle, broken, retesting, then tested, failed or expired. A line stands at a swing
// {i, p} and has a kind, "cont" (continuation: the last swing in the trend's direction) or "rev"
// (reversal: the last swing against it). Pure.

// A swing needs this many bars on each side; a line is not judged until more than this many bars
// after its swing.
export const SWING_SPAN = 3;
export const LOOK_BACK_BARS = 800;
// With fewer closed bars in the look-back the reading is empty.
export const MIN_BARS = 2 * SWING_SPAN + 2;
// The average true range is a plain mean over up to this many bars.
export const ATR_BARS = 14;
// A line's zone is this part of the average true range ...
export const ZONE_FACTOR = 0.25;
// ... and at least this part of the absolute close.
export const ZONE_FLOOR = 0.00002;
// A break needs a close beyond the line by more than this part of the zone.
export const BREAK_FACTOR = 0.25;
// Bars after the break within which a line must get clear (else it is idle again) and, once clear,
// be retested (else it expires).
export const RETEST_WINDOW_BARS = 20;
// An ended line stays the current line, and an ended kept line stays shown, this many bars; a
// failed current line is re-armed after as many.
export const HOLD_BARS = 12;

export const hasEnded = (L) => L.state === 'tested' || L.state === 'failed' || L.state === 'expired';

export function makeLine(kind, swing, dir, zone) {
  return { kind, trend: dir > 0 ? 'up' : 'dn', i: swing.i, p: swing.p, zone, state: 'idle' };
}

// Moves line L through its states with bar W, reading every price signed by the engine's current
// direction dir (also for a line drawn before the trend last turned). volumeOf gives a bar's volume
// or is null.
export function advanceLine(L, W, dir, bars, volumeOf) {
  if (!L || hasEnded(L) || W <= L.i + SWING_SPAN) return;
  const bar = bars[W];
  const C = dir * bar.c;
  const P = dir * L.p;
  const Z = L.zone;
  const cont = L.kind === 'cont';
  const beyond = (by) => (cont ? C > P + by : C < P - by);
  const clear = beyond(Z);

  if (L.state === 'idle') {
    // The break bar does nothing more, even when it is clear and reaches back into the zone: a
    // line's retest must come after its break, so a breakout bar never counts as its own retest.
    if (beyond(BREAK_FACTOR * Z)) Object.assign(L, { state: 'broken', broken: W, away: clear });
    return;
  }
  if (cont ? C < P - Z : C > P + Z) {
    Object.assign(L, { state: 'failed', end: W });
    return;
  }
  if (L.state === 'broken' && !L.away) {
    L.away = clear;
    if (!L.away && W - L.broken > RETEST_WINDOW_BARS) {
      L.state = 'idle';
      delete L.broken;
      delete L.away;
    }
    return;
  }
  if (L.state === 'broken') {
    const retest = cont ? dir * (dir > 0 ? bar.l : bar.h) <= P + Z : dir * (dir > 0 ? bar.h : bar.l) >= P - Z;
    if (retest) {
      Object.assign(L, { state: 'retesting', retest: W });
    } else {
      if (W - L.broken > RETEST_WINDOW_BARS) Object.assign(L, { state: 'expired', end: W });
      return;
    }
  }
  if (clear) {
    Object.assign(L, { state: 'tested', end: W });
    const breakVolume = volumeOf ? volumeOf(bars[L.broken]) : 0;
    if (breakVolume > 0) {
      let sum = 0;
      for (let j = L.retest; j <= W; j++) sum += volumeOf(bars[j]) || 0;
      L.quiet = sum / (W - L.retest + 1) < breakVolume;
    }
  }
}
