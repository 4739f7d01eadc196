// Keeps the top bar on one line: while it is wider inside than on screen, its least needed items
// go, one after another.

const FIT_EVERY_MS = 5000;

// In the order they are given up.
const FIT_ORDER = ['#basisAvg', '#basisBox', '#clock .d', '#chg', '#clock'];

export function fitTopBar() {
  const top = document.querySelector('.top');
  if (!top) return;
  const items = FIT_ORDER.map((sel) => document.querySelector(sel)).filter(Boolean);
  for (const item of items) item.classList.remove('gone');
  for (const item of items) {
    if (top.scrollWidth <= top.clientWidth) break;
    item.classList.add('gone');
  }
}

// On every size change of the bar, and now and then for texts that grew without one.
export function startTopBarFit() {
  const top = document.querySelector('.top');
  if (!top) return;
  setInterval(fitTopBar, FIT_EVERY_MS);
  // The observer reports the bar's first size in the frame that first lays it out, before it is
  // painted; fitting it then spares the starting page a layout of its own.
  if (globalThis.ResizeObserver) new ResizeObserver(() => fitTopBar()).observe(top);
  else fitTopBar();
}
