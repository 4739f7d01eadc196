// When live prices cross an alert, and the record of a firing that the main window broadcasts.
//
// Only the main window evaluates (createAlertWatch); a detached window sees the same ticks but runs
// no watch, and shows a firing only from the broadcast record (createFiredReceiver). The record
// carries the alert's id, which makes each broadcast differ from the one before.
//
// A line alert's level moves with time, so each price is held against the line at its own time:
// the previous tick against the line at the previous tick's time, the new one against the line
// now. Across a session gap the line moves a long way between two ticks; judged at one time only,
// a price that stayed under the line would read as a cross, and one that gapped over it would not.
// For a price alert the level is fixed and the rule is simply previous < level <= price (or the
// mirror), so a tick at the previous price never fires it.

import { nyClock, pad2 } from '../core/ny-time.js';
import { firedAlert } from '../core/pref-keys.js';

// The alert's level at tS (Unix seconds): its price, or the straight line through its two points,
// extended both ways in time; points at the same time give the second point's price.
export function alertPrice(alert, tS) {
  if (!alert.line) return alert.price;
  const { a, b } = alert.line;
  if (a.t === b.t) return b.p;
  return a.p + ((b.p - a.p) * (tS - a.t)) / (b.t - a.t);
}

// 'up', 'down' or null: whether price crossed the alert from `prev` to `now` ({price, tS}). A
// price that reaches the level exactly counts; one that leaves it from exactly the level does not.
export function crossing(alert, prev, now) {
  const before = prev.price - alertPrice(alert, prev.tS);
  const after = now.price - alertPrice(alert, now.tS);
  if (before < 0 && after >= 0) return 'up';
  if (before > 0 && after <= 0) return 'down';
  return null;
}

// The main window's watch: the last price seen per symbol (from every tick), and the ids it has
// fired. onTick answers the firings of one tick, [{alert, up, price}], in list order, worked out
// over the whole list before any of them is acted on, so removing a fired alert never makes the
// caller skip the next one. An id fires once: an alert that another window's late write puts back
// in the list stays silent, and `refired` names it so the window removes it again.
export function createAlertWatch() {
  const last = new Map();
  const fired = new Set();
  return {
    onTick(alerts, tick) {
      const now = { price: tick.price, tS: tick.t / 1000 };
      const prev = last.get(tick.symbol);
      last.set(tick.symbol, now);
      if (!prev) return [];
      const out = [];
      for (const alert of alerts) {
        if (alert.sym !== tick.symbol || fired.has(alert.id)) continue;
        const dir = crossing(alert, prev, now);
        if (!dir) continue;
        fired.add(alert.id);
        out.push({ alert, up: dir === 'up', price: tick.price });
      }
      return out;
    },
    refired(alerts) {
      return alerts.filter((a) => fired.has(a.id)).map((a) => a.id);
    },
  };
}

// The New York time of a firing: two-digit hour (0 to 23), minute and second, "09:30:05".
export function firedAt(tS) {
  const c = nyClock(tS);
  return `${pad2(c.h)}:${pad2(c.mi)}:${pad2(((Math.floor(tS) % 60) + 60) % 60)}`;
}

// The broadcast of a firing, stored under alertFired: {sym, label, up, price, at, id}.
export function firedRecord(alert, up, price, nowS) {
  return { sym: alert.sym, label: alert.label, up, price, at: firedAt(nowS), id: alert.id };
}

// A detached window's side of the broadcast: accept(stored value) answers the record to show, or
// null for a value that is not a sound record (removed, garbled) or a firing already shown.
export function createFiredReceiver() {
  const shown = new Set();
  return {
    accept(value) {
      const rec = value == null ? undefined : firedAlert(value);
      if (!rec || shown.has(rec.id)) return null;
      shown.add(rec.id);
      return rec;
    },
  };
}

// The note of a firing: "{sym} crossed {label} ↑", then "{price} at {at} · click to open {sym}".
// Texts only: the page escapes them when it builds the note.
export function alertNoteText(rec) {
  return {
    head: `${rec.sym} crossed `,
    label: rec.label,
    arrow: rec.up ? '\u2191' : '\u2193',
    detail: `${rec.price.toFixed(2)} at ${rec.at} \u00b7 click to open ${rec.sym}`,
  };
}
