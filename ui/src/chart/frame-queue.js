// The window's chart frames: every chart that asks for a frame is drawn once in the next animation
// frame, all of them in one callback, in the order they asked. A chart that asks while the charts
// are drawn is drawn later in this frame if its turn has not come yet (its frame is still asked for,
// so its `schedule` adds nothing), else in the frame after; one chart's failure does not keep the
// others from drawing.

import { chartEnv } from './chart-env.js';

let due = new Set();
let asked = 0;

function drawDue() {
  asked = 0;
  const charts = due;
  due = new Set();
  for (const chart of charts) {
    // A chart drawn meanwhile by hand (a benchmark, a snapshot's caller) has let its frame go.
    if (!chart.raf) continue;
    chart.raf = 0;
    try {
      chart.drawQueued();
    } catch (err) {
      globalThis.reportError ? globalThis.reportError(err) : console.error(err);
    }
  }
}

// Queues a chart's frame; answers the id of the animation frame it will be drawn in.
export function queueFrame(chart) {
  due.add(chart);
  if (!asked) asked = chartEnv.requestFrame(drawDue);
  return asked;
}
