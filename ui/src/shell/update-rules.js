// The update notice's rules: when the scheduled checks run, when an answer shows the notice, the
// version the user put off with "Later", and the texts of the notice, the About card and the
// settings footer. Pure: the clock and the back end's answers come in as arguments.

import { marketOpenAt } from '../analysis/market-moods.js';

export const FIRST_CHECK_MS = 20000;
export const CHECK_EVERY_MS = 3600000;

// The time of the first scheduled check after afterMs: 20 s after start, then every hour counted
// from start (not from the first check).
export function nextCheckAt(startMs, afterMs) {
  const first = startMs + FIRST_CHECK_MS;
  if (afterMs < first) return first;
  const k = Math.floor((afterMs - startMs) / CHECK_EVERY_MS) + 1;
  return startMs + k * CHECK_EVERY_MS;
}

// An `update_check` answer as the page uses it: null (no update) or {version, notes, market_open}.
// An answer without a version counts as none; one without its market flag is judged by the New
// York clock at nowS, so a malformed answer never interrupts a trading session.
export function readUpdateInfo(v, nowS) {
  if (v === null || typeof v !== 'object' || typeof v.version !== 'string' || !v.version) return null;
  return {
    version: v.version,
    notes: typeof v.notes === 'string' ? v.notes : '',
    market_open: typeof v.market_open === 'boolean' ? v.market_open : marketOpenAt(nowS),
  };
}

// status: '' (no check answered yet), 'newer' or 'latest'; dismissed: the version put off with
// "Later"; notice: the version of the notice on screen, or null.
export function createUpdateNotice() {
  return { status: '', dismissed: '', notice: null };
}

// A scheduled check asks the back end only while no notice is on screen.
export const scheduledAsks = (state) => state.notice === null;

const withStatus = (state, info) => ({ ...state, status: info ? 'newer' : 'latest' });

// A scheduled check's answer (a failed check is not passed here: it changes nothing).
// → {state, show}: show the notice for info.version outside market hours, unless put off.
export function scheduledAnswer(state, info) {
  const next = withStatus(state, info);
  const show = !!info && next.notice === null && !info.market_open && info.version !== state.dismissed;
  return { state: show ? { ...next, notice: info.version } : next, show };
}

// "Check for updates" in the About card: shows any update at once, in market hours too and also
// a version put off before, unless a notice is on screen.
export function askedAnswer(state, info) {
  const next = withStatus(state, info);
  const show = !!info && next.notice === null;
  return { state: show ? { ...next, notice: info.version } : next, show };
}

// "Later": that version is not shown again in this run; the notice goes.
export const later = (state) => ({ ...state, dismissed: state.notice ?? state.dismissed, notice: null });

// ---- texts ----

export const INSTALL_LABELS = Object.freeze({ idle: 'Install now', busy: 'Downloading\u2026', failed: 'Try again' });

export function noticeTexts(info) {
  return {
    head: `Update ${info.version} is ready`,
    notes: info.notes ? info.notes : null,
    foot: 'The app closes, updates and opens again. Your charts and settings stay as they are.',
  };
}

export const installFailedText = (error) => `The update didn't install: ${error}. Nothing changed.`;

const STATUS_TEXTS = { newer: 'Update available', latest: 'Up to date' };

// The About card's " · Up to date", or '' before any answer.
export const aboutStatusText = (status) => (STATUS_TEXTS[status] ? ` \u00b7 ${STATUS_TEXTS[status]}` : '');

export const aboutVersionText = (version) => version || '\u2014';

// The settings footer: setVer, setUpd and whether the dot warns.
export function footerTexts(version, status) {
  return {
    ver: version ? `v${version}` : '',
    upd: STATUS_TEXTS[status] ? ` \u00b7 ${STATUS_TEXTS[status].toLowerCase()}` : '',
    warn: status === 'newer',
  };
}

// The line "Copy version info" puts on the clipboard.
export function versionLine(version, userAgent, platform) {
  const windows = /Windows NT [\d.]+/.exec(userAgent ?? '')?.[0];
  return `Pemola Chart ${aboutVersionText(version)} \u00b7 ${windows ?? platform ?? ''}`;
}

export const COPIED_TEXT = 'Copied. Paste it into your email to support.';
export const CHECKING_LABEL = 'Checking\u2026';

// The About card's message and status after "Check for updates": result {info} or {failed: true}.
export function checkMessage(result) {
  if (result.failed) return { message: 'Couldn\'t reach the update server. Check your internet and try again.', status: null };
  if (result.info) {
    return { message: `Version ${result.info.version} is ready. Use Install now in the note at the bottom right.`, status: 'newer' };
  }
  return { message: 'You have the latest version.', status: 'latest' };
}
