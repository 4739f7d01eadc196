// The magnet: the point under the pointer, caught by the nearest open, high, low or close of the bar
// under it while a drawing tool is chosen.

// A price is caught when its height is less than this many px from the pointer.
export const SNAP_PX = 14;

// x, y in CSS px of the chart box; C the chart's coordinates (projection.js). Answers {t, p}, with
// `snapped` true when the magnet caught a bar's price. Never acts with the cursor tool, so moving and
// reshaping drawings and Shift+drag measuring go where the pointer is.
export function snap(x, y, C, { magnet, tool }) {
  const i = C.idxOfX(x);
  if (magnet && tool !== 'cursor') {
    const bar = C.bars[Math.round(i)];
    if (bar) {
      let best = null;
      let bestPx = Infinity;
      // On a tie the earlier of open, high, low, close.
      for (const p of [bar.o, bar.h, bar.l, bar.c]) {
        const px = Math.abs(C.y(p) - y);
        if (px < bestPx) {
          best = p;
          bestPx = px;
        }
      }
      if (bestPx < SNAP_PX) return { t: bar.t, p: best, snapped: true };
    }
  }
  return { t: C.tOfIdx(i), p: C.pOfY(y) };
}
