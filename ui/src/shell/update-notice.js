// The update notice: the main window's scheduled checks (20 s after start, then hourly from start),
// the check the About card asks for, and the note at the bottom right that installs an update.
// Which answer shows the notice is decided in update-rules.js.

import { BackendApi } from '../core/bridge.js';
import { el } from './dom.js';
import { addToast } from './toasts.js';
import {
  INSTALL_LABELS, askedAnswer, createUpdateNotice, installFailedText, later, nextCheckAt, noticeTexts,
  readUpdateInfo, scheduledAnswer, scheduledAsks,
} from './update-rules.js';

let state = createUpdateNotice();
// The note on screen, or null.
let noticeEl = null;
const statusListeners = [];

export const updateStatus = () => state.status;

export function onUpdateStatus(fn) {
  statusListeners.push(fn);
}

function setState(next) {
  const changed = next.status !== state.status;
  state = next;
  if (changed) for (const fn of statusListeners) fn(state.status);
}

// A notice pushed out of the stack of notes by newer ones was never answered: it no longer
// counts as on screen, so the next check offers the update again.
function forgetLostNotice() {
  if (noticeEl && !noticeEl.isConnected) {
    noticeEl = null;
    state = { ...state, notice: null };
  }
}

function button(label, className) {
  const b = el('button', className, label);
  b.type = 'button';
  return b;
}

function showNotice(info) {
  const texts = noticeTexts(info);
  const note = el('div', 'toast update');
  note.setAttribute('role', 'status');
  const body = el('div', 'body');
  body.append(el('b', null, texts.head));
  if (texts.notes) body.append(el('small', 'notes', texts.notes));
  const foot = el('small', null, texts.foot);
  const install = button(INSTALL_LABELS.idle, 'btn primary');
  const put = button('Later', 'btn');
  const actions = el('div', 'acts');
  actions.append(install, put);
  body.append(foot, actions);
  note.append(body);

  install.addEventListener('click', async () => {
    install.disabled = true;
    install.textContent = INSTALL_LABELS.busy;
    put.hidden = true;
    try {
      // On success the program ends and the installer runs.
      await BackendApi.updateInstall();
    } catch (err) {
      install.disabled = false;
      install.textContent = INSTALL_LABELS.failed;
      put.hidden = false;
      foot.textContent = installFailedText(err?.message ?? String(err));
    }
  });
  put.addEventListener('click', () => {
    setState(later(state));
    note.remove();
    noticeEl = null;
  });
  noticeEl = addToast(note);
}

async function scheduledCheck() {
  forgetLostNotice();
  if (!scheduledAsks(state)) return;
  let answer;
  try {
    answer = await BackendApi.updateCheck();
  } catch {
    return;
  }
  const info = readUpdateInfo(answer, Date.now() / 1000);
  const { state: next, show } = scheduledAnswer(state, info);
  setState(next);
  if (show) showNotice(info);
}

// "Check for updates" in the About card: answers the update or null; a failure reaches the caller.
export async function checkForUpdate() {
  const answer = await BackendApi.updateCheck();
  // Newer notes may have pushed the notice out of the stack while the check ran.
  forgetLostNotice();
  const info = readUpdateInfo(answer, Date.now() / 1000);
  const { state: next, show } = askedAnswer(state, info);
  setState(next);
  if (show) showNotice(info);
  return info;
}

// The main window with the bridge only.
export function startUpdateChecks() {
  const startMs = Date.now();
  const plan = () => {
    const now = Date.now();
    setTimeout(() => {
      scheduledCheck().catch((err) => console.error(err));
      plan();
    }, nextCheckAt(startMs, now) - now);
  };
  plan();
}
