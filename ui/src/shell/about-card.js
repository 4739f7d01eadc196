// The About card (opened from the settings dialog's footer) and that footer's version pill and
// help link. Every window reads the version and wires both.

import { BackendApi, hasBridge } from '../core/bridge.js';
import { byId, el } from './dom.js';
import { MAKER } from './maker.js';
import { checkForUpdate, onUpdateStatus, updateStatus } from './update-notice.js';
import {
  CHECKING_LABEL, COPIED_TEXT, aboutStatusText, aboutVersionText, checkMessage, footerTexts, versionLine,
} from './update-rules.js';

const CHECK_LABEL = 'Check for updates';

// Empty until the shell answers.
let version = '';

const openUrl = (url) => BackendApi.openUrl(url).catch(() => {});

function refreshFooter() {
  const texts = footerTexts(version, updateStatus());
  const ver = byId('setVer');
  const upd = byId('setUpd');
  if (ver) ver.textContent = texts.ver;
  if (upd) upd.textContent = texts.upd;
  byId('setFootDot')?.classList.toggle('warn', texts.warn);
}

function button(label, className) {
  const b = el('button', className, label);
  b.type = 'button';
  return b;
}

function linkButton(text, url) {
  const b = button(text, 'link');
  b.addEventListener('click', () => openUrl(url));
  return b;
}

function detailRow(name, value) {
  const row = el('tr');
  const cell = el('td');
  cell.append(value);
  row.append(el('td', null, name), cell);
  return row;
}

function closeAbout() {
  byId('about').hidden = true;
}

function setMessage(box, text) {
  box.textContent = text;
  box.hidden = !text;
}

async function copyVersion(message) {
  const line = versionLine(version, navigator.userAgent, navigator.platform);
  try {
    await navigator.clipboard.writeText(line);
    setMessage(message, COPIED_TEXT);
  } catch {
    // The clipboard refused: the line itself, to copy by hand.
    setMessage(message, line);
  }
}

async function checkNow(check) {
  // The web view lets go of the focus of a button while it is disabled; a user who pressed it from
  // the keyboard gets the focus back on it, so that the keys, Escape among them, still reach the card.
  const hadFocus = document.activeElement === check;
  check.disabled = true;
  check.textContent = CHECKING_LABEL;
  let result;
  try {
    result = { info: await checkForUpdate() };
  } catch {
    result = { failed: true };
  }
  // The card may have been closed and built anew while the check ran: the answer goes to the card
  // that is on the page now.
  const told = checkMessage(result);
  const message = byId('abMsg');
  const status = byId('abStatus');
  if (message) setMessage(message, told.message);
  if (told.status && status) status.textContent = aboutStatusText(told.status);
  check.disabled = false;
  check.textContent = CHECK_LABEL;
  const dropped = !document.activeElement || document.activeElement === document.body;
  if (hadFocus && dropped && check.isConnected && !byId('about').hidden) check.focus();
}

function buildCard() {
  const card = byId('aboutCard');
  const logo = el('img', 'logo');
  logo.src = '/assets/logo.svg';
  logo.width = 64;
  logo.height = 64;
  logo.alt = 'Pemola Technologies';
  const title = el('h2', null, 'Pemola Chart');
  title.id = 'aboutTitle';
  card.setAttribute('aria-labelledby', 'aboutTitle');

  const line = el('div', 'verline', 'Version ');
  const status = el('span', null, aboutStatusText(updateStatus()));
  status.id = 'abStatus';
  line.append(el('b', 'vn', aboutVersionText(version)), status);

  const details = el('table');
  details.append(
    detailRow('Support', el('span', 'sel', MAKER.email)),
    detailRow('Phone', el('span', 'sel', MAKER.phone)),
    detailRow('Website', linkButton(MAKER.site, MAKER.home)),
    detailRow('Setup guide', linkButton(MAKER.guide.replace(/^[a-z]+:\/\//, ''), MAKER.guide)),
  );

  const message = el('p', 'msg');
  message.id = 'abMsg';
  message.hidden = true;

  const copy = button('Copy version info', 'btn');
  copy.id = 'abCopy';
  copy.addEventListener('click', () => copyVersion(message));
  const close = button('Close', 'btn primary');
  close.id = 'abClose';
  close.addEventListener('click', closeAbout);
  const actions = el('div', 'actions');
  actions.append(copy);
  if (hasBridge) {
    const check = button(CHECK_LABEL, 'btn');
    check.id = 'abCheck';
    check.addEventListener('click', () => checkNow(check));
    actions.append(check);
  }
  actions.append(close);

  card.replaceChildren(logo, title, line, details, message, actions);
  return close;
}

function openAbout() {
  byId('settings').hidden = true;
  const close = buildCard();
  byId('about').hidden = false;
  close.focus();
}

export function wireAbout() {
  const modal = byId('about');
  if (!modal) return;
  byId('aboutLink')?.addEventListener('click', openAbout);
  byId('helpLink')?.addEventListener('click', () => openUrl(MAKER.guide));
  modal.addEventListener('click', (e) => {
    if (e.target === modal) closeAbout();
  });
  byId('aboutCard').addEventListener('keydown', (e) => {
    if (e.key === 'Escape') closeAbout();
  });
  onUpdateStatus(refreshFooter);
  refreshFooter();
  BackendApi.version().then((v) => {
    version = typeof v === 'string' ? v : '';
    refreshFooter();
  }, () => {});
}
