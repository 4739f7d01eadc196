// Alerts in the window: the chart's alert menu, the Alerts card, and in the main window the alert
// symbols' subscriptions, the check of every tick and the firing (note, sound, broadcast, a request
// for the user's attention). A detached window shows the firings the main window broadcasts.

import { alertNoteText, createAlertWatch, createFiredReceiver, firedRecord } from '../analysis/alert-crossing.js';
import { alertMenu, alertRowLabel, newAlert, subscriptionChanges, withAlert, withoutAlert } from '../analysis/alert-list.js';
import { allAlerts, followStoredAlerts, onAlertsChange, storeAlerts } from '../core/alert-store.js';
import { BackendApi, hasBridge, requestAttention } from '../core/bridge.js';
import { addTickListener } from '../core/events.js';
import { onStoredChange, writePref } from '../core/store.js';
import { redrawAll } from './charts.js';
import { byId, el } from './dom.js';
import { joinResubscribe } from './resubscribe.js';
import { playAlertSound } from './sounds.js';
import { BELL_ICON, addToast, bellNote } from './toasts.js';
import { openSymbol } from './top-bar.js';

// The menu keeps this much room to the window's edges.
const MENU_MARGIN_PX = 8;

const noop = () => {};
const nowS = () => Date.now() / 1000;

export const addAlert = (fields) => storeAlerts(withAlert(allAlerts(), newAlert(fields, Date.now(), Math.random)));
export const removeAlert = (id) => storeAlerts(withoutAlert(allAlerts(), id));

// ---- the alert menu ----

let menuOpen = null;

export function closeAlertMenu() {
  if (!menuOpen) return;
  const { menu, onPress, onKey } = menuOpen;
  menu.hidden = true;
  menu.replaceChildren();
  document.removeEventListener('pointerdown', onPress, true);
  document.removeEventListener('keydown', onKey, true);
  globalThis.removeEventListener('blur', closeAlertMenu);
  menuOpen = null;
}

function menuButton(item, sym) {
  const button = el('button');
  button.type = 'button';
  button.setAttribute('role', 'menuitem');
  button.innerHTML = BELL_ICON;
  const text = el('span');
  if (item.existing) {
    button.className = 'rm';
    text.append('Remove alert ', el('b', null, item.existing.label));
  } else {
    text.append(`Alert when ${sym} crosses `, el('b', null, item.offer.label));
  }
  button.appendChild(text);
  return button;
}

// The chart's `alertMenu`: one button per offer, each adding an alert or removing the symbol's
// alert it matches.
export function openAlertMenu(chart, x, y, offers) {
  closeAlertMenu();
  const menu = byId('ctxmenu');
  if (!menu) return;
  const sym = chart.sym;
  for (const item of alertMenu(allAlerts(), sym, offers)) {
    const button = menuButton(item, sym);
    button.addEventListener('click', () => {
      closeAlertMenu();
      if (item.existing) removeAlert(item.existing.id);
      else addAlert({ sym, label: item.offer.label, price: item.offer.price, line: item.offer.line });
      redrawAll();
    });
    menu.appendChild(button);
  }
  menu.hidden = false;
  menu.style.left = `${Math.min(x, globalThis.innerWidth - menu.offsetWidth - MENU_MARGIN_PX)}px`;
  menu.style.top = `${Math.min(y, globalThis.innerHeight - menu.offsetHeight - MENU_MARGIN_PX)}px`;
  const onPress = (e) => {
    if (!menu.contains(e.target)) closeAlertMenu();
  };
  const onKey = (e) => {
    if (e.key === 'Escape') closeAlertMenu();
  };
  menuOpen = { menu, onPress, onKey };
  document.addEventListener('pointerdown', onPress, true);
  document.addEventListener('keydown', onKey, true);
  globalThis.addEventListener('blur', closeAlertMenu);
}

// ---- the Alerts card ----

function alertRow(alert, now) {
  const row = el('div', 'arow');
  const label = el('span', 'alabel mono', alertRowLabel(alert, now));
  label.title = alert.label;
  const remove = el('button', 'ax', '\u00d7');
  remove.type = 'button';
  remove.title = 'Remove this alert';
  remove.setAttribute('aria-label', `Remove alert ${alert.label}`);
  remove.addEventListener('click', () => {
    removeAlert(alert.id);
    redrawAll();
  });
  row.append(el('span', 'asym mono', alert.sym), label, remove);
  return row;
}

// The list of every symbol's alerts; a line alert's price now is worked out here only.
export function renderAlerts() {
  const list = allAlerts();
  const count = byId('alertCount');
  if (count) count.textContent = list.length ? String(list.length) : '';
  const now = nowS();
  byId('alertList')?.replaceChildren(...list.map((a) => alertRow(a, now)));
}

// ---- notes ----

// The note of a fired alert; clicking it (but for its close button) opens the symbol.
export function alertNote(rec) {
  const text = alertNoteText(rec);
  const note = bellNote('toast', { head: text.head, label: text.label, tail: ` ${text.arrow}`, detail: text.detail });
  const close = el('button', 'x', '\u00d7');
  close.type = 'button';
  close.setAttribute('aria-label', 'Dismiss');
  note.appendChild(close);
  note.addEventListener('click', (e) => {
    note.remove();
    if (!close.contains(e.target)) openSymbol(rec.sym);
  });
  return addToast(note);
}

// ---- the main window's watch ----

const subscribed = new Set();
const watch = createAlertWatch();

export function syncAlertSubscriptions() {
  const { subscribe, unsubscribe } = subscriptionChanges(allAlerts(), subscribed);
  for (const s of subscribe) {
    subscribed.add(s);
    BackendApi.subscribe(s, false).catch(noop);
  }
  for (const s of unsubscribe) {
    subscribed.delete(s);
    BackendApi.unsubscribe(s, false).catch(noop);
  }
}

// The main window's page goes away for good (a reload): the page after it subscribes the alerts'
// symbols afresh.
export function dropAlertSubscriptions() {
  for (const s of subscribed) BackendApi.unsubscribe(s, false).catch(noop);
  subscribed.clear();
}

export function fireAlert(alert, up, price) {
  removeAlert(alert.id);
  const rec = firedRecord(alert, up, price, nowS());
  alertNote(rec);
  playAlertSound();
  writePref('alertFired', rec);
  if (hasBridge) requestAttention().catch(noop);
}

// Every firing of the tick is known before the first is acted on.
function checkTick(tick) {
  for (const f of watch.onTick(allAlerts(), tick)) fireAlert(f.alert, f.up, f.price);
}

// An alert that fired here and that another window's late write put back is removed again.
function dropRefired(list) {
  const again = watch.refired(list);
  if (again.length) storeAlerts(list.filter((a) => !again.includes(a.id)));
}

export function startAlerts({ detached }) {
  followStoredAlerts();
  onAlertsChange((list) => {
    renderAlerts();
    redrawAll();
    if (detached) return;
    dropRefired(list);
    syncAlertSubscriptions();
  });
  renderAlerts();
  if (detached) {
    const receiver = createFiredReceiver();
    onStoredChange('alertFired', (value) => {
      const rec = receiver.accept(value);
      if (rec) alertNote(rec);
    });
    return;
  }
  syncAlertSubscriptions();
  addTickListener(checkTick);
  joinResubscribe(() => {
    for (const s of subscribed) BackendApi.subscribe(s, false).catch(noop);
  });
}
