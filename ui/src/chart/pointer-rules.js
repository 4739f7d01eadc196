// Where a pointer is on a chart and what a press there starts. Pure: positions in CSS px of the chart
// box, G the geometry of the last frame (chart/geometry.js).

// The price axis lies right of the plot over the whole height; the time axis along the bottom; the
// main pane above the lower panes (volume, delta, script).
export function regionOf(x, y, G) {
  if (x > 8 + G.cw) return 'price';
  if (y > G.H - 24) return 'time';
  return y <= 30 + G.ch ? 'main' : 'pane';
}
