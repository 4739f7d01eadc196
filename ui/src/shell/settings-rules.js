// The connection settings dialog's rules: the standard TWS ports and their note, and what the form
// saves. Pure: field texts in, a `Settings` record or the field to fix out.

export const twsPorts = Object.freeze({ live: 7496, paper: 7497 });

export const apiSettingsPath = 'File \u2192 Global Configuration \u2192 API \u2192 Settings';

export const DEFAULT_HOST = '127.0.0.1';
export const DEFAULT_CLIENT_ID = 21;

const INT32_MIN = -2147483648;
const INT32_MAX = 2147483647;

// "live" for 7496, "paper" for 7497, null for any other port.
export function portKind(port) {
  if (port === twsPorts.live) return 'live';
  if (port === twsPorts.paper) return 'paper';
  return null;
}

const ACCOUNT_LABELS = { live: 'Live', paper: 'Paper' };

export const accountLabel = (kind) => ACCOUNT_LABELS[kind] ?? null;

// A field's text as a whole number: digits only, blanks around allowed, a leading minus where
// `signed`. "7497abc", "7497.5", "1e3" and "" are not whole numbers (null).
export function readWhole(text, signed = false) {
  const s = typeof text === 'string' ? text.trim() : '';
  if (!(signed ? /^-?\d+$/ : /^\d+$/).test(s)) return null;
  const n = Number(s);
  return Number.isSafeInteger(n) ? n : null;
}

// The port the note speaks of: 0 when the field holds no whole number.
export const notePort = (text) => readWhole(text) ?? 0;

// The note under the port field. → {kind (the account button to mark, or null), text, link
// (whether "Use another port" follows: a standard port while the field is read-only)}.
export function portNote(port, readOnly) {
  const kind = portKind(port);
  if (kind) {
    return {
      kind,
      text: `TWS ${accountLabel(kind)} account: port ${port}. It must match Socket port in TWS \u2192 ${apiSettingsPath}, `
        + 'where Enable ActiveX and Socket Clients must be ticked.',
      link: !!readOnly,
    };
  }
  return {
    kind: null,
    text: `Port ${port || '?'} isn't TWS's standard one (${twsPorts.live} Live, ${twsPorts.paper} Paper). `
      + `It must match the Socket port in TWS \u2192 ${apiSettingsPath}.`,
    link: false,
  };
}

// The port field opens read-only exactly for a standard port.
export const portReadOnly = (port) => portKind(port) !== null;

// "Save and connect". fields: {source, host, port, clientId} as the form holds them (texts).
// → {ok: true, settings} or {ok: false, field: 'port' | 'clientId'}: that field gets the focus and
// nothing is saved. An empty or zero client id saves the default; any other text that is not a
// whole number in the 32-bit signed range is refused here, not left to the back end.
export function readSettingsForm({ source, host, port, clientId }) {
  const p = readWhole(port);
  if (p === null || p < 1 || p > 65535) return { ok: false, field: 'port' };
  const idText = typeof clientId === 'string' ? clientId.trim() : '';
  let id = DEFAULT_CLIENT_ID;
  if (idText !== '') {
    const n = readWhole(idText, true);
    if (n === null || n < INT32_MIN || n > INT32_MAX) return { ok: false, field: 'clientId' };
    if (n !== 0) id = n;
  }
  const h = typeof host === 'string' ? host.trim() : '';
  return {
    ok: true,
    settings: { source: source === 'sim' ? 'sim' : 'ibkr', host: h || DEFAULT_HOST, port: p, client_id: id },
  };
}

// The snapshot place selected when the dialog opens: a chosen folder that is gone falls back.
export function openSnapPlace(place, dir) {
  return place === 'folder' && !dir ? 'pictures' : place;
}
