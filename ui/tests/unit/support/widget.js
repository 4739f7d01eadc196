// The chart widget's fields that the frame input and the overlays read: an awake, live ES chart of
// five-minute bars, nothing hovered, selected or measured, drawing `overlays`; `over` sets the rest.
import { OverlaySet } from '../../../src/chart/overlay.js';
import { defaultShow } from '../../../src/core/show-flags.js';

export function widgetStub(overlays, over = {}) {
  return {
    sym: 'ES', tf: '5', tfSec: 300, intraday: true, awake: true, cmp: [], cb: {}, clean: false,
    show: { ...defaultShow(), svp: false }, levels: {}, fills: [], hourBars: [], replay: null, feedState: 'live',
    flash: null, hover: null, sel: null, pending: null, measure: null, slotW: 10, right: 0, yManual: null,
    barsVersion: 1, newestVersion: 1, bars: [], countdown: () => '',
    overlays: new OverlaySet(overlays),
    ...over,
  };
}
