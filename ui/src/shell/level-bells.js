// Level bells in the window: the bell buttons and the near-distance field of the Key levels card,
// the break-and-retest bell of the Indicators card, and in the main window the detector that
// rings near enabled levels and the notes of tested breaks. Every setting is read afresh where it
// is used, so a change made in any window applies at once.

import { BELL_GROUPS, createBellDetector, createTestAnnouncer, nearEntry, nearNote, toggleBell } from '../analysis/level-bells.js';
import { addTickListener } from '../core/events.js';
import { readPref, readPrefKept, writePref } from '../core/store.js';
import { activeChart, charts } from './charts.js';
import { byId, el } from './dom.js';
import { playChime } from './sounds.js';
import { addToast, bellNote } from './toasts.js';

const FADE_MS = 400;

const OUTLINE_BELL =
  '<svg viewBox="0 0 16 16" width="13" height="13" fill="none" stroke="currentColor" stroke-width="1.4" ' +
  'stroke-linejoin="round" aria-hidden="true"><path d="M8 2a3.6 3.6 0 0 0-3.6 3.6v2.9L3 11h10l-1.4-2.5V5.6A3.6 3.6 0 0 0 8 2z"/>' +
  '<path d="M6.6 13a1.5 1.5 0 0 0 2.8 0"/></svg>';
const BELL_TIP = 'Sound when price gets close to this level';
const NEAR_TIP = 'How close counts for the bells. It sounds once as price comes within this distance of a level, ' +
  'then again only after price has moved away and come back.';

const nearOf = (sym, price) => readPref(`near.${sym}`, { price });

function bellButton(label, tip) {
  const button = el('button', 'bell');
  button.type = 'button';
  button.title = tip;
  button.setAttribute('aria-label', label);
  button.innerHTML = OUTLINE_BELL;
  return button;
}

// The chart whose near distance the field was filled with before it had bars, or null: the field
// then reads the distance without a price (2), not the one its bells ring at.
let filledBeforeBars = null;

// The active chart's bells and near distance, the latter for its symbol and newest close.
export function refreshBells() {
  const bells = readPref('bells');
  for (const b of document.querySelectorAll('.side .bell[data-bell]')) {
    const on = !!bells[b.dataset.bell];
    b.classList.toggle('on', on);
    b.setAttribute('aria-pressed', String(on));
  }
  const chart = activeChart();
  const field = byId('nearPts');
  if (chart && field) {
    field.value = nearOf(chart.sym, chart.last?.c).toFixed(2);
    filledBeforeBars = chart.last ? null : chart;
  }
}

// At start-up the field is filled before the active chart's bars are in: it is filled again once
// they are. Run with the side panel's refresh.
export function refreshNearOnceBarsIn() {
  const chart = activeChart();
  if (chart && chart === filledBeforeBars && chart.last) refreshBells();
}

function showBnrBell() {
  const button = byId('bnrBell');
  const on = readPref('bnrBell');
  button?.classList.toggle('on', on);
  button?.setAttribute('aria-pressed', String(on));
}

// The bells of the level rows (before each row's switch), the near-distance row under them, and
// the break-and-retest bell.
function buildControls() {
  const card = document.querySelector('.side [data-card="levels"]');
  for (const { group, aria } of BELL_GROUPS) {
    const toggle = card?.querySelector(`.tog[data-k="${group}"]`);
    if (!toggle) continue;
    const bell = bellButton(aria, BELL_TIP);
    bell.dataset.bell = group;
    bell.addEventListener('click', () => {
      writePref('bells', toggleBell(readPref('bells'), group));
      refreshBells();
    });
    toggle.before(bell);
  }

  const row = el('div', 'row near');
  row.title = NEAR_TIP;
  const field = el('input');
  field.id = 'nearPts';
  field.type = 'number';
  field.min = '0.05';
  field.step = '0.25';
  field.setAttribute('aria-label', 'Points from the level');
  // The keypad's decimal key types a comma on many European layouts (German among them), which a
  // number field refuses: the web view then reads no number and puts the old distance back, and
  // Chromium drops the comma, so that 2,75 became 275. The comma is typed as the point.
  field.addEventListener('keydown', (e) => {
    if (e.key !== ',' || e.ctrlKey || e.altKey || e.metaKey) return;
    e.preventDefault();
    document.execCommand('insertText', false, '.');
  });
  field.addEventListener('change', () => {
    const chart = activeChart();
    const n = nearEntry(field.value);
    if (chart && n !== null) writePref(`near.${chart.sym}`, n);
    refreshBells();
  });
  row.append(el('span', 'name', 'Sound within'), field, el('span', 'unit', 'pts'));
  byId('kvNote')?.before(row);

  const bnr = document.querySelector('.side .tog[data-k="bnr"]');
  if (bnr) {
    const bell = bellButton('Sound when a break and retest is tested', 'Sound when a line is tested');
    bell.id = 'bnrBell';
    bell.addEventListener('click', () => {
      writePref('bnrBell', !readPref('bnrBell'));
      showBnrBell();
    });
    bnr.before(bell);
    showBnrBell();
  }
}

// ---- notes ----

function fadingNote(note, afterMs) {
  note.addEventListener('click', () => note.remove());
  addToast(note);
  setTimeout(() => {
    note.classList.add('fade');
    setTimeout(() => note.remove(), FADE_MS);
  }, afterMs);
}

function ringNear(ring) {
  const text = nearNote(ring);
  fadingNote(bellNote('toast near', text), text.fadeMs);
  playChime();
}

// The main window's `tested` callback: one note per line, whichever chart tests it.
const announcer = createTestAnnouncer();

export function announceTested(chart, line) {
  const told = announcer.announce({ sym: chart.sym, tf: chart.tf }, line, readPref('bnrBell'));
  if (!told) return;
  const note = bellNote('toast near', { head: told.head, label: told.what, detail: told.detail });
  note.querySelector('.body b').className = told.up ? 'tested up' : 'tested down';
  fadingNote(note, told.fadeMs);
  if (told.chime) playChime();
}

// ---- the detector ----

// The live levels of the first chart of the window, in slot order, that shows the symbol. A chart
// in bar replay shows a past day's levels, but the prices that ring the bells are today's: its
// live levels wait beside the replay.
function levelsOf(sym) {
  const chart = charts.find((c) => c.sym === sym);
  if (!chart) return null;
  return (chart.replay ? chart.replay.live : chart.levels) ?? null;
}

// Whether any group of a bell choice is on: with none on, the detector has nothing to ring or arm.
const anyBellOn = (bells) => BELL_GROUPS.some(({ group }) => bells[group]);

export function startBells({ detached }) {
  buildControls();
  refreshBells();
  if (detached) return;
  const detector = createBellDetector();
  // The storage name of each symbol's near distance, made once per symbol rather than per tick.
  const nearNames = new Map();
  let bellsSeen = null;
  let anyOn = false;
  addTickListener((tick) => {
    const levels = levelsOf(tick.symbol);
    if (!levels) return;
    // Kept answers: read afresh once the storage changes, not on each of thousands of ticks.
    const bells = readPrefKept('bells');
    if (bells !== bellsSeen) {
      bellsSeen = bells;
      anyOn = anyBellOn(bells);
    }
    if (!anyOn) return;
    let name = nearNames.get(tick.symbol);
    if (name === undefined) nearNames.set(tick.symbol, (name = `near.${tick.symbol}`));
    const near = readPrefKept(name, { price: tick.price });
    for (const ring of detector.onTick(tick, levels, bells, near)) ringNear(ring);
  });
}
