// The page's start-up in two steps. The first chart that loads asks for its bars and paints them
// alone; the rest of the start-up work (the other charts' loads, the trend row and hour bars, the
// side panel's histories, the market strip, the watchlist and the rail) waits until then. Their
// answers are parsed on the page's one thread, and while they arrive the first picture does not
// reach the screen.

// How long the rest waits for a first chart whose bars are slow to come (a broker history with no
// cached bars).
export const LEAD_WAIT_MS = 3000;

let lead = null;
let opening = false;
let open = false;
const waiting = [];

// A task of its own after the current one, so that the page gets a turn (and a rendering update)
// before the work queued behind the first chart starts. Not a timer: a pinned test clock holds
// timers and animation frames back.
function nextTask(fn) {
  if (typeof MessageChannel !== 'function') {
    setTimeout(fn, 0);
    return;
  }
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    channel.port1.close();
    fn();
  };
  channel.port2.postMessage(null);
}

// After the page's next rendering update, which takes the first chart's picture to the screen:
// work queued before it would hold that picture back. A document observed afresh by a size
// observer is reported in that update (its layout step), and the task posted from there runs once
// the update is done. Not an animation frame: a pinned test clock holds those back.
function afterRendering(fn) {
  const root = globalThis.document?.documentElement;
  if (typeof ResizeObserver !== 'function' || !root) {
    nextTask(fn);
    return;
  }
  const seen = new ResizeObserver(() => {
    seen.disconnect();
    nextTask(fn);
  });
  seen.observe(root);
}

function openNow() {
  if (open) return;
  open = true;
  for (const fn of waiting.splice(0)) {
    try {
      fn();
    } catch (err) {
      console.error(err);
    }
  }
}

// Runs `fn` once the first chart has painted; at once from then on.
export function afterFirstPaint(fn) {
  if (open) fn();
  else waiting.push(fn);
}

export const firstPaintDone = () => open;

export const firstPaint = () => new Promise((resolve) => afterFirstPaint(resolve));

// Settles once the page's next rendering update is done, or after LEAD_WAIT_MS in a page that
// renders nothing meanwhile (a window started hidden renders once it is shown).
export const rendered = () =>
  new Promise((resolve) => {
    afterRendering(resolve);
    setTimeout(resolve, LEAD_WAIT_MS)?.unref?.();
  });

// Whether `chart` leads the start-up: the first chart to load before anything has painted. The
// rest starts after LEAD_WAIT_MS at the latest.
export function leads(chart) {
  if (open) return false;
  if (lead === null) {
    lead = chart;
    setTimeout(openNow, LEAD_WAIT_MS)?.unref?.();
  }
  return lead === chart;
}

// The lead chart has painted its bars, or its load ended without any: the rest starts once that
// picture has been rendered.
export function leadDone(chart) {
  if (chart !== lead || opening || open) return;
  opening = true;
  afterRendering(openNow);
}
