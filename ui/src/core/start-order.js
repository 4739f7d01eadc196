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

// The lead chart has painted its bars, or its load ended without any: the rest starts in the
// next task.
export function leadDone(chart) {
  if (chart !== lead || opening || open) return;
  opening = true;
  nextTask(openNow);
}
