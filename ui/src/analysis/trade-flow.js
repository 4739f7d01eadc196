// TradeFlow: the page-wide store that turns the live trades of every tick into order flow, the
// delta (buy volume minus sell volume) of each second and minute of the New York day, and big
// trades: runs of same-price same-side trades whose total reaches the flow symbol's minimum. The
// minute delta and the big trades are kept in storage so a reopened window still shows the day.
// Ticks are {symbol, t (Unix ms), price, size, side (+1, −1 or 0)}; other times are Unix seconds.

import { MAX_BIG_TRADES } from '../core/pref-keys.js';
import { bigMinOf, cleanBigMin, cleanBigMins, indicesOf, mergeBigMin } from './flow-symbols.js';
import { parseBigLog, parseDeltaDay, serialiseBigLog, serialiseDeltaDay } from './flow-stored.js';
import { BIG_PREFIX, DELTA_PREFIX } from './flow-storage.js';
import { nyDayNumber } from './ny-day.js';

// A change notice for a symbol's delta goes out this long after its first unnoticed trade.
export const NOTICE_DELAY_MS = 250;
// The page saves the changed symbols this often.
export const SAVE_EVERY_MS = 5000;
// Trades at one price and side join a run for this long after its first trade.
export const RUN_SPAN_MS = 1000;
// How many changes back changedSince can answer exactly; further back it answers "everything".
export const CHANGE_MEMORY = 1024;

const emptyDeltaDay = () => ({ dayN: NaN, m: new Map() });
const emptyLog = () => ({ dayN: NaN, list: [] });

// storage  {read(name) → text or null, write(name, text) that throws on failure}, names without
//          the "qv." prefix; null keeps everything in memory.
// schedule (fn, ms) runs fn ms later (the page's setTimeout); without it notices go out at once.
// onWriteFailure (name, error) hears of every failed write.
export function createTradeFlow({ storage = null, schedule = null, onWriteFailure = () => {} } = {}) {
  const symbols = new Map();
  const listeners = [];
  const dirty = new Set();
  const pending = new Set();

  function read(name) {
    try {
      return storage ? storage.read(name) : null;
    } catch {
      return null;
    }
  }

  function write(name, text) {
    try {
      storage?.write(name, text);
    } catch (err) {
      onWriteFailure(name, err);
    }
  }

  let userMins = {};
  try {
    userMins = cleanBigMins(JSON.parse(read('bigMin') ?? 'null'));
  } catch {
    // unreadable minimums read as none
  }

  // A change of the symbol's delta at `second`, or with `second` -Infinity a change of all of it.
  function touch(st, second) {
    st.ver++;
    if (second === -Infinity) st.resetVer = st.ver;
    else st.changes[st.ver % CHANGE_MEMORY] = second;
  }

  function state(symbol) {
    let st = symbols.get(symbol);
    if (!st) {
      st = {
        last: null, secDayN: NaN, sec: new Map(), minute: null, log: null, run: null,
        ver: 0, resetVer: 0, changes: new Float64Array(CHANGE_MEMORY),
      };
      symbols.set(symbol, st);
    }
    if (!st.minute) {
      st.minute = parseDeltaDay(read(DELTA_PREFIX + symbol)) ?? emptyDeltaDay();
      touch(st, -Infinity);
    }
    return st;
  }

  const logOf = (symbol, st) => (st.log ??= parseBigLog(read(BIG_PREFIX + symbol)) ?? emptyLog());

  function emit(symbol) {
    for (const fn of listeners) fn(symbol);
  }

  function noticeLater(symbol) {
    if (pending.has(symbol)) return;
    if (!schedule) return emit(symbol);
    pending.add(symbol);
    schedule(() => {
      pending.delete(symbol);
      emit(symbol);
    }, NOTICE_DELAY_MS);
  }

  function takeRun(symbol, st, tMs, price, side, size) {
    let run = st.run;
    if (!run || run.side !== side || run.p !== price || tMs - run.t > RUN_SPAN_MS) {
      run = st.run = { t: tMs, p: price, side, s: 0, rec: null };
    }
    run.s += size;
    if (run.s < bigMinOf(userMins, symbol)) return;
    if (run.rec) {
      run.rec.s = run.s;
    } else {
      const rec = { t: run.t / 1000, p: price, s: run.s, side };
      for (const index of indicesOf(symbol)) {
        const last = symbols.get(index)?.last;
        if (last) (rec.q ??= {})[index] = last.p;
      }
      const log = logOf(symbol, st);
      const dayN = nyDayNumber(rec.t);
      // A trade from before the log's day (late across midnight) must not empty today's log.
      if (dayN < log.dayN) return;
      if (dayN !== log.dayN) {
        log.dayN = dayN;
        log.list = [];
      }
      log.list.push(rec);
      if (log.list.length > MAX_BIG_TRADES) log.list.splice(0, log.list.length - MAX_BIG_TRADES);
      run.rec = rec;
    }
    emit(symbol);
  }

  function onTick({ symbol, t, price, size, side }) {
    if (!Number.isFinite(t) || !Number.isFinite(price)) return;
    const st = state(symbol);
    st.last ??= { p: price, side: 1 };
    if (!(size > 0)) {
      st.last.p = price;
      return;
    }
    const s = side === 1 || side === -1 ? side : price > st.last.p ? 1 : price < st.last.p ? -1 : st.last.side;
    st.last.p = price;
    st.last.side = s;
    const second = Math.floor(t / 1000);
    const minute = second - (((second % 60) + 60) % 60);
    const dayN = nyDayNumber(second);
    const store = st.minute;
    // A trade from before the stores' day (late across midnight) must not empty today's delta.
    if (dayN < store.dayN) return;
    if (dayN !== store.dayN || dayN !== st.secDayN) {
      if (dayN !== store.dayN) store.m = new Map();
      if (dayN !== st.secDayN) st.sec = new Map();
      store.dayN = dayN;
      st.secDayN = dayN;
      touch(st, -Infinity);
    }
    const d = s * size;
    st.sec.set(second, (st.sec.get(second) ?? 0) + d);
    store.m.set(minute, (store.m.get(minute) ?? 0) + d);
    touch(st, second);
    dirty.add(symbol);
    noticeLater(symbol);
    takeRun(symbol, st, t, price, s, size);
  }

  return {
    onTick,

    bigMinFor: (flowSym) => bigMinOf(userMins, flowSym),

    // Answers the minimum stored, or null for a value that is not a number above 0 (ignored).
    setBigMin(flowSym, value) {
      const v = cleanBigMin(value);
      if (v === null) return null;
      userMins = { ...userMins, [flowSym]: v };
      let stored = null;
      try {
        stored = JSON.parse(read('bigMin') ?? 'null');
      } catch {
        // an unreadable record is replaced
      }
      write('bigMin', JSON.stringify(mergeBigMin(stored, flowSym, v)));
      emit(flowSym);
      return v;
    },

    // Today's big trades in the order they qualified; a log of another day is emptied first. The
    // list is the store's own: read it, don't change it.
    bigTradesToday(flowSym, nowS) {
      const log = logOf(flowSym, state(flowSym));
      const today = nyDayNumber(nowS);
      if (log.dayN !== today) {
        log.dayN = today;
        log.list = [];
      }
      return log.list;
    },

    // The summed delta of [startS, startS + lengthS), or null when the store has no entry in it.
    // Spans under a minute read the per-second store, longer ones the minutes from the span's
    // start rounded down to its minute; only a store of the span start's New York day counts.
    spanDelta(flowSym, startS, lengthS) {
      const st = state(flowSym);
      const dayN = nyDayNumber(startS);
      const short = lengthS < 60;
      if (dayN !== (short ? st.secDayN : st.minute.dayN)) return null;
      const m = short ? st.sec : st.minute.m;
      const step = short ? 1 : 60;
      const end = startS + lengthS;
      let sum = 0;
      let found = false;
      for (let k = short ? startS : startS - (((startS % 60) + 60) % 60); k < end; k += step) {
        const d = m.get(k);
        if (d === undefined) continue;
        sum += d;
        found = true;
      }
      return found ? sum : null;
    },

    onFlowChange(callback) {
      listeners.push(callback);
    },

    // A number that changes whenever the symbol's delta changes.
    version: (flowSym) => state(flowSym).ver,

    // The earliest second whose delta changed after version `ver`: Infinity when nothing did,
    // -Infinity when it cannot say (the day turned, the store was read, or too long ago).
    changedSince(flowSym, ver) {
      const st = state(flowSym);
      if (ver === st.ver) return Infinity;
      if (ver < st.resetVer || ver > st.ver || st.ver - ver >= CHANGE_MEMORY) return -Infinity;
      let earliest = Infinity;
      for (let v = ver + 1; v <= st.ver; v++) earliest = Math.min(earliest, st.changes[v % CHANGE_MEMORY]);
      return earliest;
    },

    // Writes the big-trade log and minute delta of every symbol that changed since the last save,
    // whichever of the two is in memory. The page calls it every SAVE_EVERY_MS.
    save() {
      for (const symbol of dirty) {
        const st = symbols.get(symbol);
        if (st.log && Number.isFinite(st.log.dayN)) write(BIG_PREFIX + symbol, serialiseBigLog(st.log));
        if (Number.isFinite(st.minute.dayN)) write(DELTA_PREFIX + symbol, serialiseDeltaDay(st.minute));
      }
      dirty.clear();
    },
  };
}
