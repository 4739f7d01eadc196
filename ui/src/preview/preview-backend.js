// The back end of the page in a plain browser: deterministic made-up prices, bars, levels, fills
// and ticks, connection settings in memory. Two URL switches try out a feed that goes down
// (`down`) or stalls (`stall`).

import { deliverFeed, deliverStatus, deliverTick } from '../core/events.js';
import { previewFills, previewHistory, previewLevels, previewTick } from './preview-data.js';

const TICK_EVERY_MS = 250;
const STALL_AFTER_MS = 3000;
const DOWN_AFTER_MS = 1500;

export const PREVIEW_STATUS = { state: 'ok', text: 'Browser preview · made-up prices' };

const freshSettings = () => ({ source: 'sim', host: '127.0.0.1', port: 7496, client_id: 21 });

let previewSettings = freshSettings();
let pageStartMs = 0;
let downSymbol = null;
let stallSymbol = null;
const tickers = new Map();

// Run once when the page starts without the desktop shell. The status event waits for a
// zero-delay timer so that every listener of the start-up is registered by then.
export function startPreview({ search = '' } = {}) {
  pageStartMs = Date.now();
  const params = new URLSearchParams(search);
  downSymbol = params.get('down');
  stallSymbol = params.get('stall');
  setTimeout(() => deliverStatus({ ...PREVIEW_STATUS }), 0);
}

function sendTicks(symbol) {
  const now = Date.now();
  if (symbol === downSymbol) return;
  if (symbol === stallSymbol && now - pageStartMs > STALL_AFTER_MS) return;
  deliverTick(previewTick(symbol, now));
}

// A ticker, once started, runs until the page closes: the preview keeps no subscriber count.
function subscribe(symbol) {
  if (!tickers.has(symbol)) tickers.set(symbol, setInterval(() => sendTicks(symbol), TICK_EVERY_MS));
  if (symbol === downSymbol) {
    setTimeout(() => deliverFeed({ symbol, state: 'down', text: 'Lost TWS' }), DOWN_AFTER_MS);
  }
}

function answer(command, args) {
  const symbol = args.symbol == null ? '' : String(args.symbol);
  switch (command) {
    case 'get_settings': return { ...previewSettings };
    case 'save_settings': previewSettings = args.settings; return null;
    case 'cached': return [];
    case 'history': return previewHistory(symbol, String(args.tf), !!args.ext);
    case 'get_levels': return previewLevels(symbol);
    case 'fills': return previewFills(symbol);
    case 'subscribe': subscribe(symbol); return null;
    case 'unsubscribe':
    case 'restart_feed': return null;
    case 'open_url': globalThis.open?.(args.url, '_blank'); return null;
    case 'save_snapshot':
    case 'show_snapshot': return '';
    case 'update_check': return null;
    case 'update_install': return null;
    default: throw new Error(`unknown command ${command}`);
  }
}

// A task of its own: between two answers the page can paint, so a start-up that asks for many
// histories shows its first chart before the last one is made up.
function nextTask() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

// Always settles asynchronously, like a call through the bridge, each answer in a task of its own.
export async function previewAnswer(command, args = {}) {
  await nextTask();
  return answer(command, args ?? {});
}

// What start-up hands to the bridge in a plain browser.
export const previewBackend = { start: startPreview, answer: previewAnswer };
