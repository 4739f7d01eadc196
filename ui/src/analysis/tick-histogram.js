// The TICK histogram as pixel-space items, for a canvas of W × H CSS pixels: a zero line, two
// dashed guides at ±1,000, and per session minute a bar up to its highest TICK and one down to
// its lowest. The renderer only draws what it gets.

import { BURST_TICK, SESSION_MINUTES } from './market-inputs.js';

// ±TICK_RANGE fills each half of the canvas but 2 px.
export const TICK_RANGE = 1500;
const EDGE_PX = 2;
const BAR_SHARE = 0.8;
const QUIET_ALPHA = 0.6;

const halfPixel = (y) => Math.round(y) + 0.5;

// tickExtremes: per session minute {h, l} or null. Null for a canvas without size (a hidden
// strip). Bars: {x, y, w, h, side ('up' or 'down'), alpha}, y the top edge.
export function tickHistogram(tickExtremes, widthPx, heightPx) {
  if (!widthPx || !heightPx) return null;
  const mid = heightPx / 2;
  const scale = (mid - EDGE_PX) / TICK_RANGE;
  const slot = widthPx / SESSION_MINUTES;
  const barW = Math.max(1, BAR_SHARE * slot);
  const bars = [];
  tickExtremes.forEach((m, i) => {
    if (!m) return;
    const x = i * slot;
    if (m.h > 0) {
      const h = Math.min(mid, m.h * scale);
      bars.push({ x, y: mid - h, w: barW, h, side: 'up', alpha: m.h >= BURST_TICK ? 1 : QUIET_ALPHA });
    }
    if (m.l < 0) {
      const h = Math.min(mid, -m.l * scale);
      bars.push({ x, y: mid, w: barW, h, side: 'down', alpha: m.l <= -BURST_TICK ? 1 : QUIET_ALPHA });
    }
  });
  return {
    zeroY: halfPixel(mid),
    upGuideY: halfPixel(mid - BURST_TICK * scale),
    downGuideY: halfPixel(mid + BURST_TICK * scale),
    bars,
  };
}
