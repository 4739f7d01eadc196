// The Market card's switch and the strip under the charts (main window only): shown or hidden as
// stored (`market`), started the first time it is shown, in made-up mode in the browser preview,
// with the simulated price source, or when the settings cannot be read.

import { BackendApi, hasBridge } from '../core/bridge.js';
import { afterFirstPaint } from '../core/start-order.js';
import { readPref, writePref } from '../core/store.js';
import { redrawAll } from './charts.js';
import { byId } from './dom.js';
import { placeSplitters } from './layout.js';
import { startMarketStrip } from './market-strip.js';

let started = false;

// The strip's histories and made-up day wait for the page's first chart to paint.
function start(strip, spxPriceAt) {
  started = true;
  afterFirstPaint(() => BackendApi.settings()
    .then((settings) => !hasBridge || settings?.source === 'sim', () => true)
    .then((madeUp) => startMarketStrip(strip, madeUp, spxPriceAt))
    .catch((err) => console.error(err)));
}

function show(shown, strip, spxPriceAt) {
  byId('marketTog')?.classList.toggle('on', shown);
  strip.hidden = !shown;
  writePref('market', shown);
  if (shown && !started) start(strip, spxPriceAt);
  // The charts' height changed.
  requestAnimationFrame(() => {
    placeSplitters();
    redrawAll();
  });
}

// spxPriceAt(t): the made-up SPX price at Unix time t in seconds, for made-up mode.
export function wireMarket(spxPriceAt) {
  const strip = byId('market');
  if (!strip) return;
  byId('marketTog')?.addEventListener('click', () => show(!readPref('market'), strip, spxPriceAt));
  show(readPref('market'), strip, spxPriceAt);
}
