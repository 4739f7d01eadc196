// Level bells: which key levels can sound, how near counts for a symbol, the detector that rings
// once per approach, and the once-per-line note of a tested break. The main window runs the
// detector and the announcements; the sounds, notes and timers are the page's.

import { PREF_KEYS, nearDefault } from '../core/pref-keys.js';
import { tfLabel } from '../core/timeframes.js';

const finite = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : NaN);
const field = (key) => (lv) => finite(lv[key]);
const withEm = (sign) => (lv) => finite(lv.open) + sign * finite(lv.em);

// group key, the bell's accessible label, and the levels it sounds for [label, value of the Levels
// record]; in the order the detector walks them. Round numbers have no bell.
export const BELL_GROUPS = Object.freeze([
  { group: 'pd', aria: 'Sound near prior day high', levels: [['PDH', field('pdh')]] },
  { group: 'pdl', aria: 'Sound near prior day low', levels: [['PDL', field('pdl')]] },
  { group: 'pc', aria: 'Sound near prior close', levels: [['PC', field('pc')]] },
  { group: 'on', aria: 'Sound near overnight high and low', levels: [['ONH', field('onh')], ['ONL', field('onl')]] },
  { group: 'orb', aria: 'Sound near opening range', levels: [['ORH', field('orh')], ['ORL', field('orl')]] },
  { group: 'em', aria: 'Sound near expected move', levels: [['EM+', withEm(1)], ['EM\u2212', withEm(-1)]] },
  { group: 'op', aria: 'Sound near today open', levels: [['Open', field('open')]] },
  { group: 'hl', aria: 'Sound near day high and low', levels: [['HOD', field('hod')], ['LOD', field('lod')]] },
  { group: 'pw', aria: 'Sound near prior week high and low', levels: [['PWH', field('pwh')], ['PWL', field('pwl')]] },
]);

export const NEAR_NOTE_MS = 4000;
export const TESTED_NOTE_MS = 6000;

// A click on a group's bell: the current choice with that group flipped, to be stored whole.
export function toggleBell(bells, group) {
  return { ...bells, [group]: !bells[group] };
}

// The check a stored qv.near. value must pass: a number above 0.
const storedNear = PREF_KEYS.find((k) => k.name === 'near.').check;

// The near distance in points for a symbol: its stored distance (qv.near. + symbol, a number
// above 0), else the default from the price (pref-keys.js nearDefault).
export function nearDistance(stored, price) {
  const own = stored === undefined ? undefined : storedNear(stored);
  return own !== undefined ? own : nearDefault(price);
}

// The number the near-distance field stores, or null when the entry is not above 0 (the field
// then shows the distance in force again).
export function nearEntry(value) {
  const n = typeof value === 'number' ? value : value === '' || value == null ? NaN : Number(value);
  return Number.isFinite(n) && n > 0 ? n : null;
}

// Every level a bell can sound for, with its group, in the order the detector walks them.
const BELL_LEVELS = BELL_GROUPS.flatMap(({ group, levels }) => levels.map(([label, valueOf]) => ({ group, label, valueOf })));

// The levels that can sound now: {group, label, v} of every enabled group with a finite price, as
// the detector walks them (in place, without this list).
export function bellLevels(levels, bells) {
  const out = [];
  if (!levels) return out;
  for (const { group, label, valueOf } of BELL_LEVELS) {
    if (!bells[group]) continue;
    const v = valueOf(levels);
    if (Number.isFinite(v)) out.push({ group, label, v });
  }
  return out;
}

// The detector: onTick({symbol, price}, levels, bells, near) answers the rings of this tick,
// [{symbol, label, level, price}]. Each level price of a symbol is a key, armed when first seen
// only if price is farther than `near` from it (a level already near stays silent); an armed key
// rings once when price comes within `near` and re-arms after price has moved beyond twice that.
// A level that moves (a new day high) is a new key. The map lives as long as the page.
export function createBellDetector() {
  // symbol -> one slot per bell level: its keys (level price -> armed), and the level price it
  // had on the last tick with that key's state, so a level that stays put costs no lookup.
  const armed = new Map();
  const newSlots = () => BELL_LEVELS.map(() => ({ keys: new Map(), v: NaN, state: undefined }));
  return {
    onTick({ symbol, price }, levels, bells, near) {
      const rings = [];
      if (!levels) return rings;
      let slots = armed.get(symbol);
      for (let i = 0; i < BELL_LEVELS.length; i++) {
        const { group, label, valueOf } = BELL_LEVELS[i];
        if (!bells[group]) continue;
        const v = valueOf(levels);
        if (!Number.isFinite(v)) continue;
        if (!slots) armed.set(symbol, (slots = newSlots()));
        const slot = slots[i];
        if (v !== slot.v) {
          slot.v = v;
          slot.state = slot.keys.get(v);
        }
        const distance = Math.abs(price - v);
        let state = slot.state;
        if (state === undefined) state = distance > near;
        else if (state && distance <= near) {
          state = false;
          rings.push({ symbol, label, level: v, price });
        } else if (!state && distance > 2 * near) state = true;
        if (state !== slot.state) {
          slot.state = state;
          slot.keys.set(v, state);
        }
      }
      return rings;
    },
  };
}

// The near note's texts: "{symbol} near {label level}", then "Price {p}, {d} pts below|above".
export function nearNote({ symbol, label, level, price }) {
  return {
    head: `${symbol} near `,
    label: `${label} ${level.toFixed(2)}`,
    detail: `Price ${price.toFixed(2)}, ${Math.abs(price - level).toFixed(2)} pts ${price < level ? 'below' : 'above'}`,
    fadeMs: NEAR_NOTE_MS,
  };
}

// A tested break-and-retest line points up when it is an uptrend's continuation line or a
// downtrend's reversal line.
export const testPointsUp = (line) => (line.trend === 'up') === (line.kind === 'cont');

// The main window's announcements of tested lines: announce({sym, tf}, line, bellOn) answers the
// note {up, head, what, detail, chime}, or null when the same line (symbol, timeframe, kind, swing
// index and price) was announced before by any chart. The chime follows qv.bnrBell; the note
// shows either way.
export function createTestAnnouncer() {
  const told = new Set();
  return {
    announce({ sym, tf }, line, bellOn) {
      const key = [sym, tf, line.kind, line.i, line.p].join('|');
      if (told.has(key)) return null;
      told.add(key);
      return {
        up: testPointsUp(line),
        head: `${sym} ${tfLabel(tf)} `,
        what: `${line.kind === 'cont' ? 'Continuation' : 'Reversal'} tested`,
        detail: `At ${line.p.toFixed(2)}${line.quiet ? ', quiet retest (less volume than the break)' : ''}`,
        chime: bellOn === true,
        fadeMs: TESTED_NOTE_MS,
      };
    },
  };
}
