// The one stack of notes at the bottom right, and the note a snapshot leaves.

import { BackendApi } from '../core/bridge.js';
import { byId, el } from './dom.js';

export const MAX_NOTES = 4;
export const SNAP_NOTE_MS = 6000;

// The bell of the alert menu and of the alert and bell notes: a small filled bell.
export const BELL_ICON =
  '<svg viewBox="0 0 16 16" width="16" height="16" fill="currentColor" aria-hidden="true">' +
  '<path d="M8 1.5a4 4 0 0 0-4 4v3.2L2.5 11v1h11v-1L12 8.7V5.5a4 4 0 0 0-4-4z"/><circle cx="8" cy="13.7" r="1.6"/></svg>';

// A note with the bell: {head, label, tail} make its first line (the label bold), `detail` the
// small second line. Texts only; they never become markup.
export function bellNote(className, { head, label, tail = '', detail }) {
  const note = el('div', className);
  note.setAttribute('role', 'alert');
  note.insertAdjacentHTML('afterbegin', BELL_ICON);
  const body = el('div', 'body');
  const line = el('div');
  line.append(head, el('b', null, label), tail);
  body.append(line, el('small', null, detail));
  note.appendChild(body);
  return note;
}

// Appends a note; the oldest go while more than MAX_NOTES are shown.
export function addToast(note) {
  const stack = byId('toasts');
  if (!stack) return note;
  stack.appendChild(note);
  while (stack.children.length > MAX_NOTES) stack.firstElementChild.remove();
  return note;
}

// The folder of a path: everything before its last slash or backslash.
export function folderOf(path) {
  const at = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return at >= 0 ? path.slice(0, at) : path;
}

// With a path (the first file ever saved) the note tells where snapshots go and stays until
// clicked; without one it shows the title and text and goes by itself.
export function snapNote(title, text, path) {
  const note = el('div', 'toast snapnote');
  note.setAttribute('role', 'status');
  const body = el('div', 'body');
  note.appendChild(body);
  note.addEventListener('click', () => note.remove());
  if (path) {
    const head = el('b', null, 'Snapshot saved to ');
    head.appendChild(el('span', 'path', folderOf(path)));
    const open = el('button', 'btn', 'Open folder');
    open.type = 'button';
    open.addEventListener('click', () => {
      BackendApi.showSnapshot(path).catch(() => {});
    });
    body.append(head, el('small', null, 'To change where snapshots go, click the connection status (top right) → Save snapshots to.'), open);
  } else {
    body.append(el('b', null, title), el('small', null, text));
    const close = el('button', 'x', '×');
    close.type = 'button';
    close.setAttribute('aria-label', 'Dismiss');
    note.appendChild(close);
    setTimeout(() => note.remove(), SNAP_NOTE_MS);
  }
  return addToast(note);
}
