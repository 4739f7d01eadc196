// The watchlist card and the window's quote store: quotes of VIX, ES, SPX and the listed symbols
// from live ticks and daily bars, the rows with their prices, adding, removing and reordering by
// drag. Each render hands the VIX quote to the charts' chip and the ES and SPX prices to the gap in
// the top bar. Rows are updated in place: a render that finds nothing new changes nothing.

import { BackendApi } from '../core/bridge.js';
import { addTickListener } from '../core/events.js';
import { afterFirstPaint } from '../core/start-order.js';
import { readPref, writePref } from '../core/store.js';
import { vixQuote } from '../core/vix-quote.js';
import { activeChart, redrawAll } from './charts.js';
import { byId, el, setText } from './dom.js';
import { joinResubscribe } from './resubscribe.js';
import { openSymbol } from './top-bar.js';
import { showBasis } from './top-readouts.js';
import { createWatchQuotes } from './watch-quotes.js';
import {
  WATCH_FULL_NOTE, WATCH_NOTE_MS, addToWatch, dragMove, dragPress, quotedSymbols, removeFromWatch, watchRow,
} from './watchlist-rules.js';

const DAILY_EVERY_MS = 300000;

const quotes = createWatchQuotes();
let list = [];
// symbol → {row, last, change} of the rows on the page, in list order.
let rows = new Map();
let drag = null;
let swallowClick = false;
let noteTimer = 0;

const noop = () => {};
const nowS = () => Date.now() / 1000;

// Quotes start once the page's first chart has painted; a window that goes away before then holds
// none, and giving up VIX, ES and SPX would take them from the other windows' count.
let started = false;

// The symbols this window has subscribed for its quotes.
export const quotedNow = () => (started ? quotedSymbols(list) : []);

function askDaily(symbol) {
  BackendApi.history(symbol, 'D', false).then((bars) => {
    if (quotes.onDaily(symbol, bars, nowS())) renderWatchlist();
  }, noop);
}

// Starts a symbol's quote afresh: an empty quote, its subscription, then its daily bars (after the
// page's first chart has painted). Also after the connection settings were saved, which stops every
// feed of the back end.
export function watchSymbol(symbol) {
  quotes.forget(symbol);
  quotes.start(symbol);
  BackendApi.subscribe(symbol, false).catch(noop);
  afterFirstPaint(() => askDaily(symbol));
}

function makeRow(symbol) {
  const row = el('div', 'wrow');
  row.dataset.w = symbol;
  const last = el('span', 'wlast mono');
  const change = el('span', 'wchg mono');
  const remove = el('button', 'wx', '\u00d7');
  remove.type = 'button';
  remove.title = `Remove ${symbol}`;
  remove.setAttribute('aria-label', `Remove ${symbol}`);
  row.append(el('span', 'wsym mono', symbol), last, change, remove);
  return { row, last, change };
}

// The rows as the list holds them now; built again only when the list changed.
function syncRows(box) {
  const same = rows.size === list.length && [...rows.keys()].every((s, i) => s === list[i]);
  if (same) return;
  const next = new Map();
  for (const symbol of list) next.set(symbol, rows.get(symbol) ?? makeRow(symbol));
  rows = next;
  box.replaceChildren(...[...rows.values()].map((r) => r.row));
}

function handOnVix() {
  const q = quotes.quote('VIX') ?? { last: null, prev: null };
  if (q.last === vixQuote.last && q.prev === vixQuote.prev) return;
  vixQuote.last = q.last;
  vixQuote.prev = q.prev;
  redrawAll();
}

export function renderWatchlist() {
  const box = byId('wl');
  if (box) {
    syncRows(box);
    const active = activeChart()?.sym ?? null;
    for (const [symbol, r] of rows) {
      const w = watchRow(symbol, quotes.quote(symbol), active);
      setText(r.last, w.last);
      setText(r.change, w.change);
      for (const tone of ['na', 'up', 'down']) r.change.classList.toggle(tone, w.tone === tone);
      r.row.classList.toggle('on', w.on);
      r.row.classList.toggle('drag', drag?.moved === true && drag.symbol === symbol);
    }
  }
  handOnVix();
  showBasis(quotes.quote('ES')?.last ?? null, quotes.quote('SPX')?.last ?? null);
}

function storeList() {
  writePref('watch', list);
}

function hideNote() {
  clearTimeout(noteTimer);
  const note = byId('wnote');
  if (note) note.hidden = true;
}

function showFullNote() {
  const note = byId('wnote');
  if (!note) return;
  note.textContent = WATCH_FULL_NOTE;
  note.hidden = false;
  clearTimeout(noteTimer);
  noteTimer = setTimeout(hideNote, WATCH_NOTE_MS);
}

function add(text) {
  const r = addToWatch(list, text);
  if (r.refused === 'full') showFullNote();
  if (!r.added) return;
  list = r.list;
  storeList();
  if (!quotes.has(r.added)) watchSymbol(r.added);
  renderWatchlist();
}

function remove(symbol) {
  hideNote();
  const r = removeFromWatch(list, symbol);
  list = r.list;
  if (r.forget) {
    quotes.forget(symbol);
    BackendApi.unsubscribe(symbol, false).catch(noop);
  }
  storeList();
  renderWatchlist();
}

// ---- reordering by drag ----

const rowMiddles = () => [...rows.values()].map(({ row }) => {
  const r = row.getBoundingClientRect();
  return r.top + r.height / 2;
});

function onDragMove(e) {
  if (!drag) return;
  const r = dragMove(drag, e.clientY, list, rowMiddles());
  drag = r.drag;
  if (!drag.moved) return;
  list = r.list;
  renderWatchlist();
}

function onDragEnd() {
  if (!drag) return;
  if (drag.moved) {
    storeList();
    // The click that follows the release belongs to the drag.
    swallowClick = true;
    setTimeout(() => { swallowClick = false; }, 0);
  }
  drag = null;
  renderWatchlist();
}

function wireRows(box) {
  box.addEventListener('click', (e) => {
    const row = e.target.closest('.wrow');
    if (!row) return;
    if (e.target.closest('.wx')) remove(row.dataset.w);
    else if (!swallowClick) openSymbol(row.dataset.w);
  });
  box.addEventListener('pointerdown', (e) => {
    const row = e.target.closest('.wrow');
    if (e.button !== 0 || !row || e.target.closest('.wx')) return;
    drag = dragPress(row.dataset.w, e.clientY);
  });
  addEventListener('pointermove', onDragMove);
  addEventListener('pointerup', onDragEnd);
  addEventListener('pointercancel', onDragEnd);
}

// Start-up: the stored list, every quoted symbol's quote, the ticks and the daily refresh.
export function startWatchlist() {
  list = readPref('watch');
  started = true;
  for (const symbol of quotedNow()) watchSymbol(symbol);
  addTickListener((tick) => quotes.onTick(tick));
  // A settings save stops every feed of the back end: each quote starts again.
  joinResubscribe(() => quotedNow().forEach(watchSymbol));
  setInterval(() => quotedNow().forEach(askDaily), DAILY_EVERY_MS);
  const box = byId('wl');
  if (box) wireRows(box);
  const input = byId('wadd');
  input?.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    const text = input.value;
    input.value = '';
    add(text);
  });
  renderWatchlist();
}
