// Where a frame paints: rectangles in whole device pixels, kept flat (x, y, w, h, x, y, ...) in
// arrays that live with the frame, so that a frame which changes only the live part of the chart
// puts the cached bitmap back and paints the live part again only in the box that holds them.
//
// One box, not a clip of many rectangles: under a clip that is not one rectangle the canvas smooths
// the edges of lines a little differently, and the picture would no longer match a fresh frame.

// Adds a rectangle of CSS px, grown by a device pixel each way for soft edges.
export function addCssRect(out, x, y, w, h, dpr) {
  const left = Math.floor(x * dpr) - 1;
  const top = Math.floor(y * dpr) - 1;
  out.push(left, top, Math.ceil((x + w) * dpr) + 1 - left, Math.ceil((y + h) * dpr) + 1 - top);
}

// Adds a rectangle of device px, grown by a pixel each way.
export function addDeviceRect(out, x, y, w, h) {
  out.push(x - 1, y - 1, w + 2, h + 2);
}

// The box [x, y, w, h] that holds every rectangle of the lists, within a canvas of W x H device px;
// null when they hold none or the box is empty.
export function boxOf(lists, W, H) {
  let left = W;
  let top = H;
  let right = 0;
  let bottom = 0;
  for (const rects of lists) {
    for (let k = 0; k < rects.length; k += 4) {
      left = Math.min(left, rects[k]);
      top = Math.min(top, rects[k + 1]);
      right = Math.max(right, rects[k] + rects[k + 2]);
      bottom = Math.max(bottom, rects[k + 1] + rects[k + 3]);
    }
  }
  left = Math.max(0, left);
  top = Math.max(0, top);
  right = Math.min(W, right);
  bottom = Math.min(H, bottom);
  return right > left && bottom > top ? [left, top, right - left, bottom - top] : null;
}

// Whether a box [x, y, w, h] reaches into one of the corner squares, r device px wide, of a canvas
// of W x H device px.
export function touchesCorner([x, y, w, h], W, H, r) {
  return (x < r || x + w > W - r) && (y < r || y + h > H - r);
}

// Clips the context to a box of device px (the transform must be the identity); the caller
// restores the context.
export function clipToBox(ctx, [x, y, w, h]) {
  ctx.save();
  ctx.beginPath();
  ctx.rect(x, y, w, h);
  ctx.clip();
}
