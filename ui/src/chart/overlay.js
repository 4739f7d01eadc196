// Overlays: everything drawn on a chart beyond its own skeleton (grid, sessions, candles, axes,
// axis tags, the last price) is an overlay, a plain object in the chart's list. A feature that
// draws writes one file under chart/overlays/ and adds its overlay to overlays/index.js, in the
// drawing order it needs; it adds no fields or members to the widget. For example:
//
//   export const openLine = {
//     name: 'open line', layer: UNDER,
//     active: (input) => input.intraday && !input.clean && Number.isFinite(input.levels.open),
//     key: (input) => [...barsKey(input), input.levels.open],
//     build: (input) => ({ y: Math.round(input.coords.y(input.levels.open)) + 0.5, cw: input.G.cw }),
//     draw(pen, view) { pen.stroke('#c9cfd8').width(1); ...; pen.ctx.lineTo(8 + view.cw, view.y); ... },
//   };
//
// Members:
//   name            a word naming it (hit results carry it)
//   layer           UNDER    under the candles: in the price pane, or in a lower pane
//                   OVER     over the candles
//                   POINTER  on the pointer canvas above the chart, painted without touching the
//                            rest; what follows the mouse goes here (crosshair, hover labels)
//   live            false (default): painted into the cached bitmap, which stays while no cached
//                   view changes; true: painted on every frame that changes anything on the main
//                   canvas (whatever moves with the newest bar or the clock). Never on POINTER.
//   pane            absent for the price pane, or the lower pane it draws in (geometry.js PANES:
//                   'volume', 'delta', 'script'). A lower pane is there while one of its overlays
//                   is active. The frame clips price-pane overlays to the plot, and cached pane
//                   overlays to their band; a pane overlay draws its own separator and clips its
//                   own plot.
//   active(input)   optional: whether it draws in this frame (show flags, clean view, timeframe,
//                   data present). Reads only the input's data, flags and times, never its
//                   geometry, which is worked out after (the lower panes depend on this).
//   key(input)      the values its view depends on, as an array; barsKey(input) and
//                   newestKey(input) below give the usual start. The view is built again only when
//                   one of them changes (compared with Object.is), so a value that build() reads
//                   and the key leaves out leaves a stale picture.
//   build(input)    the view: pixel-space items for the visible range, all that draw() needs
//   draw(pen, view) paints the view and reads nothing else. The pen (pen.js) draws in CSS px;
//                   crisp shapes switch to device px with pen.devicePixels().
//   lines(input)    optional: key-level lines {v, col, dash, code} that the automatic price range
//                   takes in (geometry.js priceRange). Read before the geometry, like active().
//   tags(view)      optional: price-axis tags {v, col, code?, faded?} for the frame to place
//   hit(view, x, y) optional: what of it lies under the point (CSS px of the chart box), or null.
//                   The widget's hitTest(x, y) asks every overlay; POINTER overlays find the hits
//                   under the pointer in input.hits.
//   bounds(view)    optional, POINTER and live overlays: rectangles [x, y, w, h] (CSS px) that
//                   hold all it paints. The next pointer frame clears only those; a frame that
//                   changes only the live part repaints the main canvas only there. Without it the
//                   whole pointer canvas is cleared, and the whole main canvas painted again while
//                   the live overlay shows.
//
// The frame input (frame-input.js) is one plain record per frame, assembled by the widget; an
// overlay reads nothing else: the box size and device pixel ratio (W, H, dpr), the geometry record
// G and the lower panes ({name: {top, height}}), the coordinates (coords: xOfIdx, idxOfX, y, pOfY,
// idxOfT, tOfIdx, cw, bars), the bars and the visible bars as columns (visible: t, o, h, l, c, v
// typed arrays over G.iFrom..G.iTo), the versions of the geometry, of the closed bars and of the
// newest bar, the symbol, timeframe, show flags and clean view, levels, fills, hour bars,
// drawings, script results, replay, feed state, the pointer (hover) and the hits under it, the
// clock (nowS, nowPerf, countdown) and the key-level lines.
//
// Per-chart records: state that lives with one chart between frames, such as an engine brought up
// to date from the newest bar, is a record of a kind made by recordKind(name, create). Every
// overlay, and the frame input itself, that asks input.record(kind) gets the same record of this
// chart, made by create() at the first ask and kept for the chart's life; a kind's module owns what
// the record holds. So several overlays share one engine, and the widget holds none of it.

// Layers, in drawing order.
export const UNDER = 'under';
export const OVER = 'over';
export const POINTER = 'pointer';

// A kind of per-chart record: create() makes one chart's record.
export const recordKind = (name, create) => Object.freeze({ name, create });

// The usual keys: a view of the closed bars, and one that also follows the newest bar.
export const barsKey = (input) => [input.versions.geometry, input.versions.bars];
export const newestKey = (input) => [input.versions.geometry, input.versions.bars, input.versions.newest];

// Whether two keys hold the same values, compared with Object.is.
export function sameKey(a, b) {
  if (!a || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (!Object.is(a[i], b[i])) return false;
  return true;
}

// The overlays of one chart in drawing order, each with its last view and key.
export class OverlaySet {
  #records = new Map();

  constructor(overlays) {
    this.entries = [];
    for (const overlay of overlays) this.add(overlay);
  }

  // This chart's record of a kind, made at the first ask.
  record(kind) {
    let r = this.#records.get(kind);
    if (r === undefined) {
      r = kind.create();
      this.#records.set(kind, r);
    }
    return r;
  }

  add(overlay) {
    if (overlay.layer === POINTER && overlay.live) throw new Error(`overlay ${overlay.name}: the pointer layer is never live`);
    this.entries.push({ overlay, key: null, view: null, shown: false, changed: false });
  }

  // The overlays (of one layer, or all) that draw in this frame, and the lower panes they need.
  activate(input, layer = null) {
    const panes = new Set();
    for (const e of this.entries) {
      if (layer && e.overlay.layer !== layer) continue;
      e.shown = !e.overlay.active || !!e.overlay.active(input);
      if (e.shown && e.overlay.pane) panes.add(e.overlay.pane);
    }
    return panes;
  }

  // None draws in this frame (the compare frame replaces the chart's body).
  deactivate() {
    for (const e of this.entries) e.shown = false;
  }

  // Key-level lines of the active overlays, in their order.
  lines(input) {
    const out = [];
    for (const e of this.entries) if (e.shown && e.overlay.lines) out.push(...e.overlay.lines(input));
    return out;
  }

  // Rebuilds the views of a layer whose keys changed; marks each entry changed or not. Answers
  // whether any view of the layer changed, appeared or went.
  update(input, layer) {
    let any = false;
    for (const e of this.entries) {
      if (e.overlay.layer !== layer) continue;
      e.changed = false;
      if (!e.shown) {
        if (e.view !== null) {
          e.view = null;
          e.key = null;
          e.changed = true;
          any = true;
        }
        continue;
      }
      const key = e.overlay.key(input);
      if (e.view !== null && sameKey(e.key, key)) continue;
      e.key = key;
      e.view = e.overlay.build(input);
      e.changed = true;
      any = true;
    }
    return any;
  }

  // The entries with a view, in drawing order, that match: layer, live (true or false), pane (null
  // for the price pane, a pane's name, or true for every lower pane). A criterion left out matches
  // every entry.
  select({ layer, live, pane } = {}) {
    return this.entries.filter((e) => {
      if (!e.shown || e.view === null) return false;
      if (layer !== undefined && e.overlay.layer !== layer) return false;
      if (live !== undefined && !!e.overlay.live !== live) return false;
      const own = e.overlay.pane ?? null;
      return pane === undefined || (pane === true ? own !== null : own === pane);
    });
  }

  // Axis tags of the shown price-pane and over-the-candles overlays.
  tags() {
    const out = [];
    for (const e of this.entries) {
      if (e.shown && e.view !== null && e.overlay.tags) out.push(...e.overlay.tags(e.view));
    }
    return out;
  }

  // What lies under the point, topmost first: [{name, item}].
  hitTest(x, y) {
    const hits = [];
    for (let k = this.entries.length - 1; k >= 0; k--) {
      const e = this.entries[k];
      if (!e.shown || e.view === null || !e.overlay.hit) continue;
      const item = e.overlay.hit(e.view, x, y);
      if (item != null) hits.push({ name: e.overlay.name, item });
    }
    return hits;
  }

  // Forgets the views of the given layers (all when none are given), so the next frame builds
  // them again.
  forget(layers = null) {
    for (const e of this.entries) {
      if (layers && !layers.includes(e.overlay.layer)) continue;
      e.view = null;
      e.key = null;
    }
  }
}
