// The alert list as plain records (read from storage through its key's check, pref-keys.js):
// adding and removing alerts (a new list each time, never a change in place), what the chart's
// menu offers, the Alerts card's rows, the chart markers' prices and the main window's
// subscriptions.
//
// Alert {sym, label, price | line: {a: {t, p}, b: {t, p}}, id, made}; times in Unix seconds, id
// and made in Unix milliseconds.

import { alertPrice } from './alert-crossing.js';

// Offers and stored alerts name the same price when they differ by less than this.
const SAME_PRICE = 1e-9;

// A new alert from the menu's fields {sym, label, price?, line?}; random() in [0, 1).
export function newAlert(fields, nowMs, random) {
  const alert = { sym: fields.sym, label: fields.label };
  if (fields.line) {
    const { a, b } = fields.line;
    alert.line = { a: { t: a.t, p: a.p }, b: { t: b.t, p: b.p } };
  } else {
    alert.price = fields.price;
  }
  alert.id = nowMs + random();
  alert.made = nowMs;
  return alert;
}

export const withAlert = (alerts, alert) => [...alerts, alert];
export const withoutAlert = (alerts, id) => alerts.filter((a) => a.id !== id);
export const forSymbol = (alerts, sym) => alerts.filter((a) => a.sym === sym);

// What the chart's context menu offers, in order: the horizontal line under the pointer, the
// trend line or ray under it (when its first two points differ in time), the nearest key level
// within reach, and the pointer's price rounded to cents.
//   hline, trend: drawing records or null; level: {code, v} or null; price: the pointer's price
export function alertOffers({ hline = null, trend = null, level = null, price }) {
  const offers = [];
  if (hline) {
    const p = hline.pts[0].p;
    offers.push({ label: `line ${p.toFixed(2)}`, price: p });
  }
  if (trend && trend.pts.length >= 2 && trend.pts[0].t !== trend.pts[1].t) {
    const [a, b] = trend.pts;
    offers.push({ label: 'trend line', line: { a: { t: a.t, p: a.p }, b: { t: b.t, p: b.p } } });
  }
  if (level) offers.push({ label: `${level.code} ${level.v.toFixed(2)}`, price: level.v });
  const cents = Math.round(price * 100) / 100;
  offers.push({ label: cents.toFixed(2), price: cents });
  return offers;
}

// The menu's items: each offer with the symbol's alert it would remove (same label, or both with a
// price less than 1e-9 apart), or null when choosing it adds an alert.
export function alertMenu(alerts, sym, offers) {
  const mine = forSymbol(alerts, sym);
  return offers.map((offer) => ({
    offer,
    existing: mine.find((a) => a.label === offer.label ||
      (a.price !== undefined && offer.price !== undefined && Math.abs(a.price - offer.price) < SAME_PRICE)) ?? null,
  }));
}

// The Alerts card's label of an alert: a line alert adds its price now, " (now 101.25)".
export function alertRowLabel(alert, nowS) {
  return alert.line ? `${alert.label} (now ${alertPrice(alert, nowS).toFixed(2)})` : alert.label;
}

// The levels at which a chart of `sym` draws its bells now.
export function alertPricesOf(alerts, sym, nowS) {
  return forSymbol(alerts, sym).map((a) => alertPrice(a, nowS));
}

// The main window's alert subscriptions brought in line with the list: symbols to subscribe and
// to unsubscribe (both with chart false). `subscribed` is the Set it holds now.
export function subscriptionChanges(alerts, subscribed) {
  const wanted = new Set(alerts.map((a) => a.sym));
  return {
    subscribe: [...wanted].filter((s) => !subscribed.has(s)),
    unsubscribe: [...subscribed].filter((s) => !wanted.has(s)),
  };
}
