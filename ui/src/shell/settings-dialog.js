// The connection settings dialog: price source, TWS account and port, host, client id and where
// snapshots go. Saving makes the back end drop every subscription of every window and connect
// anew; then this window and every other one subscribe again to what they watch.

import { BackendApi, hasBridge } from '../core/bridge.js';
import { onStoredChange, readPref, writePref } from '../core/store.js';
import { byId, el } from './dom.js';
import { resubscribeAll } from './resubscribe.js';
import { openSnapPlace, portNote, portReadOnly, readSettingsForm, notePort, twsPorts } from './settings-rules.js';
import { addToast } from './toasts.js';

const SAVE_FAILED_TITLE = 'Connection settings not saved';

// While the dialog is open: the chosen snapshot folder and the last place chosen in the list.
let chosenFolder = '';
let lastPlace = 'pictures';
// The two snapshot-list entries that come and go, kept while out of the list.
let folderOption = null;
let pickOption = null;

const field = (id) => byId(id);

function showOption(option, shown, before) {
  const list = field('setSnapTo');
  if (!list || !option) return;
  if (!shown) option.remove();
  else if (option.parentNode !== list) list.insertBefore(option, before?.parentNode === list ? before : null);
}

function showFolderOption() {
  folderOption.textContent = chosenFolder;
  showOption(folderOption, chosenFolder !== '', pickOption);
}

// The note under the port, the marked account button and the TWS block.
function refreshPortNote() {
  const port = field('setPort');
  const note = portNote(notePort(port.value), port.readOnly);
  for (const b of field('setAcct').querySelectorAll('[data-v]')) b.classList.toggle('on', b.dataset.v === note.kind);
  const box = field('setPortNote');
  box.textContent = note.text;
  if (note.link) {
    const link = el('button', 'portlink', 'Use another port');
    link.type = 'button';
    link.id = 'setOtherPort';
    link.addEventListener('click', () => editPort());
    box.append(' ', link);
  }
  field('setIb').hidden = field('setSource').value === 'sim';
}

function focusField(input) {
  input.focus();
  input.select();
}

function editPort() {
  const port = field('setPort');
  port.readOnly = false;
  refreshPortNote();
  focusField(port);
}

function hide() {
  field('settings').hidden = true;
}

export async function openSettings() {
  let s;
  try {
    s = await BackendApi.settings();
  } catch {
    return;
  }
  if (!s || typeof s !== 'object') return;
  field('setSource').value = s.source === 'sim' ? 'sim' : 'ibkr';
  field('setHost').value = String(s.host ?? '');
  const port = field('setPort');
  port.value = String(s.port ?? '');
  port.readOnly = portReadOnly(s.port);
  port.removeAttribute('aria-invalid');
  field('setClient').value = String(s.client_id ?? '');
  field('setClient').removeAttribute('aria-invalid');
  refreshPortNote();

  field('setMark').checked = readPref('snapMark');
  chosenFolder = readPref('snapDir');
  showFolderOption();
  showOption(pickOption, hasBridge);
  const list = field('setSnapTo');
  list.value = openSnapPlace(readPref('snapPlace'), chosenFolder);
  lastPlace = list.value;
  field('settings').hidden = false;
}

async function placeChanged() {
  const list = field('setSnapTo');
  if (list.value !== 'pick') {
    lastPlace = list.value;
    return;
  }
  let folder = null;
  try {
    folder = await BackendApi.pickFolder();
  } catch {
    folder = null;
  }
  if (typeof folder === 'string' && folder !== '') {
    chosenFolder = folder;
    showFolderOption();
    list.value = 'folder';
  } else {
    list.value = lastPlace;
  }
  lastPlace = list.value;
}

// Saves the settings and, once the back end has dropped every subscription, has this window and
// the others subscribe again. Answers the save's failure, or null. A failed save changed nothing
// in the back end, so nothing is subscribed again then.
export async function applySettings(settings) {
  try {
    await BackendApi.saveSettings(settings);
  } catch (err) {
    return err;
  }
  writePref('settingsSaved', readPref('settingsSaved') + 1);
  resubscribeAll();
  return null;
}

function saveFailedNote(err) {
  const note = el('div', 'toast');
  note.setAttribute('role', 'status');
  const body = el('div', 'body');
  body.append(el('b', null, SAVE_FAILED_TITLE), el('small', null, err?.message ?? String(err)));
  const close = el('button', 'x', '×');
  close.type = 'button';
  close.setAttribute('aria-label', 'Dismiss');
  note.addEventListener('click', () => note.remove());
  note.append(body, close);
  addToast(note);
}

async function submit(e) {
  e.preventDefault();
  const read = readSettingsForm({
    source: field('setSource').value,
    host: field('setHost').value,
    port: field('setPort').value,
    clientId: field('setClient').value,
  });
  if (!read.ok) {
    const input = field(read.field === 'port' ? 'setPort' : 'setClient');
    input.setAttribute('aria-invalid', 'true');
    if (read.field === 'port') {
      input.readOnly = false;
      refreshPortNote();
    }
    focusField(input);
    return;
  }
  const list = field('setSnapTo');
  writePref('snapMark', field('setMark').checked);
  writePref('snapPlace', list.value === 'pick' ? lastPlace : list.value);
  writePref('snapDir', chosenFolder);
  hide();
  const failure = await applySettings(read.settings);
  if (failure) saveFailedNote(failure);
}

// The current settings with another port, saved: the TWS dialog's switch.
export async function switchPort(port) {
  const s = await BackendApi.settings();
  await applySettings({ ...s, port });
}

// Every window: the dialog's controls, the pill's click, and the saves of the other windows.
export function wireSettings() {
  const form = field('settingsForm');
  if (!form) return;
  folderOption = field('setSnapDir');
  pickOption = field('setSnapPick');
  showFolderOption();
  showOption(pickOption, hasBridge);
  form.addEventListener('submit', submit);
  field('setCancel').addEventListener('click', hide);
  field('setSource').addEventListener('change', refreshPortNote);
  field('setPort').addEventListener('input', () => {
    field('setPort').removeAttribute('aria-invalid');
    refreshPortNote();
  });
  field('setClient').addEventListener('input', () => field('setClient').removeAttribute('aria-invalid'));
  for (const b of field('setAcct').querySelectorAll('[data-v]')) {
    b.addEventListener('click', () => {
      const port = field('setPort');
      port.value = String(twsPorts[b.dataset.v]);
      port.readOnly = true;
      port.removeAttribute('aria-invalid');
      refreshPortNote();
    });
  }
  field('setSnapTo').addEventListener('change', placeChanged);
  onStoredChange('settingsSaved', () => resubscribeAll());
}
