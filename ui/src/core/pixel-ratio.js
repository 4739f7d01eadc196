// Screen pixels per CSS pixel: what the page's canvases are sized and scaled by.
//
// The window's devicePixelRatio is not always that number. Under a desktop text scaling factor
// (GNOME's large text or font scaling, an Xft.dpi other than 96 per display scale, GDK_DPI_SCALE)
// WebKitGTK zooms the whole page by it and leaves the zoom out of devicePixelRatio, so a canvas
// sized by devicePixelRatio alone is stretched on screen and its one-pixel lines blur. The zoom
// shows as the view's width in screen units (outerWidth, which the zoom leaves alone) over the
// layout viewport's width in CSS px (the visual viewport's, which is fractional, times its pinch
// scale, so that a pinch resizes nothing).

// Below this the two widths are taken as equal: the visual viewport's width is a float.
const ZOOM_NOISE = 1e-3;

// The zoom of window `win`'s page, or null while the window has no size to read it from.
export function pageZoom(win) {
  const vv = win.visualViewport;
  const cssWidth = vv ? vv.width * vv.scale : win.innerWidth;
  const zoom = win.outerWidth / cssWidth;
  if (!(zoom > 0) || !Number.isFinite(zoom)) return null;
  return Math.abs(zoom - 1) < ZOOM_NOISE ? 1 : zoom;
}

let keptZoom = null;

// The window's ratio. The zoom is read again only after a resize event (a new text scale changes
// the page's width in CSS px, which fires one): reading the visual viewport brings the page's
// layout up to date, which a frame must not force. devicePixelRatio is read every time, as a move
// to a screen of another scale changes it without a resize.
export function pixelRatio() {
  const dpr = globalThis.devicePixelRatio || 1;
  if (keptZoom === null && globalThis.visualViewport) {
    keptZoom = pageZoom(globalThis);
    if (keptZoom !== null) globalThis.addEventListener('resize', () => { keptZoom = null; }, { once: true });
  }
  return dpr * (keptZoom ?? 1);
}
