// The menu a chart's snapshot button opens. Composing the pictures is the snapshot feature's.

import { el } from './dom.js';
import { composeSnapshotOf } from './snapshots.js';

// The menu keeps this much room to the window's right edge.
const MENU_ROOM_PX = 190;
const MENU_GAP_PX = 4;

let open = null;

export function closeSnapshotMenu() {
  if (!open) return;
  open.menu.remove();
  document.removeEventListener('pointerdown', open.onPress, true);
  document.removeEventListener('keydown', open.onKey, true);
  open = null;
}

// items: text, small hint, what it composes
const ITEMS = [
  ['This chart', null, 'chart'],
  ['All charts', 'Shift+click', 'all'],
  ['Select area…', null, 'area'],
];

export function openSnapshotMenu(chart, button, shift) {
  closeSnapshotMenu();
  if (shift) {
    composeSnapshotOf('all', chart);
    return;
  }
  const menu = el('div', 'snapmenu');
  menu.setAttribute('role', 'menu');
  for (const [text, small, kind] of ITEMS) {
    const item = el('button', null, text);
    item.type = 'button';
    item.setAttribute('role', 'menuitem');
    if (small) item.appendChild(el('span', 'k', small));
    item.addEventListener('click', () => {
      closeSnapshotMenu();
      composeSnapshotOf(kind, chart);
    });
    menu.appendChild(item);
  }
  const r = button.getBoundingClientRect();
  menu.style.left = `${Math.min(r.left, globalThis.innerWidth - MENU_ROOM_PX)}px`;
  menu.style.top = `${r.bottom + MENU_GAP_PX}px`;
  document.body.appendChild(menu);
  const onPress = (e) => {
    if (!menu.contains(e.target)) closeSnapshotMenu();
  };
  const onKey = (e) => {
    if (e.key === 'Escape') closeSnapshotMenu();
  };
  open = { menu, onPress, onKey };
  document.addEventListener('pointerdown', onPress, true);
  document.addEventListener('keydown', onKey, true);
  menu.querySelector('button').focus();
}
