// The chart box's rounded corners, cut out of the canvases that fill it. The box paints its own
// rounded border and background but clips nothing it holds: a canvas clipped to a rounded box costs
// the compositor a mask on every frame, which in a web view without a GPU was most of its work. So
// each canvas leaves the four corners outside the box's inner curve transparent itself, and the box
// looks the same.

// The box's corner radius less its border (style.css, .chartbox: 8 px and 1 px), in CSS px.
export const BOX_INNER_RADIUS = 7;

// Clears what lies outside a quarter circle of radius r in each corner of a canvas of W × H CSS px.
export function cutCorners(pen, W, H, r = BOX_INNER_RADIUS) {
  const ctx = pen.ctx;
  pen.cssPixels().op('destination-out').alpha(1).fill('#000');
  ctx.beginPath();
  // From the corner along one edge to where the curve begins, round the curve, back along the other.
  for (const [x, y, sx, sy] of [[0, 0, 1, 1], [W, 0, -1, 1], [W, H, -1, -1], [0, H, 1, -1]]) {
    ctx.moveTo(x, y);
    ctx.lineTo(x + sx * r, y);
    ctx.arcTo(x, y, x, y + sy * r, r);
    ctx.closePath();
  }
  ctx.fill();
  pen.op('source-over');
}
