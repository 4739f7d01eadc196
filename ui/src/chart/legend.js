// The chart's legend and trend row: page elements over the top of the chart box, written at the end
// of every frame from the frame input. Each is written only when its text differs from what was
// last written, and the row is placed (which measures the page) only when the legend's or the
// row's width can have changed, the box's width changed or a font loaded: a tick that changes
// digits alone keeps every width (the legend's digits are tabular), so a frame of ticks writes
// text and measures nothing.

import { emUsed } from '../analysis/level-lines.js';
import { dayLabel } from '../analysis/replay-days.js';
import { compareLegendKey, compareLegendNodes, compareLegendShape, compareLegendTexts } from './compare-legend.js';
import { levelState, vwapSeries } from './indicators.js';
import {
  LEGEND_RIGHT_PX, legendItems, takeTrendRowInputs, trendChips, trendRowPlace, trendRowShown, vixChip,
} from './legend-text.js';
import { fontVersion } from './pen.js';

// The legend overflows when its content is wider than it by more than this.
const OVERFLOW_SLACK_PX = 1;

const colourOf = (c) => (c.startsWith('--') ? `var(${c})` : c);

function itemSpan(doc, item) {
  const span = doc.createElement('span');
  if (item.cls) span.className = item.cls;
  if (item.colour) span.style.color = colourOf(item.colour);
  if (item.title) span.title = item.title;
  if (item.feed) {
    const dot = doc.createElement('span');
    dot.className = `fdot ${item.feed.state}`;
    dot.title = item.feed.title;
    span.append(dot);
  }
  if (item.label) {
    const k = doc.createElement('span');
    k.className = 'k';
    k.textContent = item.label;
    span.append(k, ' ');
  }
  span.append(doc.createTextNode(String(item.text)));
  return span;
}

// Whether two lists of legend items look the same (all but their texts), and whether their texts
// are the same too. Compared field by field: this runs on every tick.
function sameLooks(a, b) {
  if (!a || a.length !== b.length) return false;
  for (let k = 0; k < a.length; k++) {
    const x = a[k];
    const y = b[k];
    if (x.kind !== y.kind || x.cls !== y.cls || x.colour !== y.colour || x.title !== y.title || x.label !== y.label
      || x.feed?.state !== y.feed?.state || x.feed?.title !== y.feed?.title) return false;
  }
  return true;
}
const sameTexts = (a, b) => a.every((x, k) => String(x.text) === String(b[k].text));

const isDigit = (code) => code >= 48 && code <= 57;

// Whether two texts of one look take the same width: the same characters but for digits.
function sameWidth(a, b) {
  if (a.length !== b.length) return false;
  for (let k = 0; k < a.length; k++) {
    const x = a.charCodeAt(k);
    const y = b.charCodeAt(k);
    if (x !== y && !(isDigit(x) && isDigit(y))) return false;
  }
  return true;
}

function chipSpan(doc, cls, text, bold, title) {
  const span = doc.createElement('span');
  if (cls) span.className = cls;
  if (title) span.title = title;
  const b = doc.createElement('b');
  b.textContent = bold;
  span.append(text, b);
  return span;
}

// What legendItems needs, from the frame input. The chart's own engines (indicators.js) answer
// today's range and the VWAP; they are asked only for what shows.
function legendInput(input, feedReason, hoverIndex) {
  const { bars, n, levels, show, clean, intraday } = input;
  const emShown = !!show.em && !clean && n > 0;
  return {
    symbol: input.sym,
    tf: input.tf,
    feedState: input.feedState,
    feedReason,
    bars,
    pc: levels.pc,
    emOn: !!show.em,
    clean,
    emUsed: emShown ? emUsed({ levels, range: levelState(input).range, intraday }) : null,
    replayDay: input.replay ? dayLabel(input.replay.day) : null,
    hoverIndex,
    intraday,
    vwapOn: !!show.vwap,
    vwapAt: (i) => vwapSeries(input).v[i],
    scripts: input.scripts.overlay,
  };
}

export class Legend {
  // The chart box's legend, trend row and button group.
  constructor({ legendEl, mtfEl, toolsEl }) {
    this.legendEl = legendEl;
    this.mtfEl = mtfEl;
    this.toolsEl = toolsEl;
    this.legendItems = null;
    // The bar under the pointer that the items were written for (null: none or not known).
    this.itemsHover = undefined;
    this.compareKey = null;
    this.compareShape = null;
    this.rowKey = null;
    this.rowInputs = [];
    this.placedW = null;
    this.placedFonts = null;
  }

  // input: the frame input (with `compare` set, the compare read-out is the legend); feedReason:
  // why the feed is down, or null; words: the chart's trend words by timeframe; vix: the window's
  // VIX quote. pointerOnly: nothing but the pointer changed since the last write, so the items
  // stand while the pointer is over the same bar.
  write(input, { feedReason = null, words = {}, vix = null } = {}, pointerOnly = false) {
    let resized = false;
    if (input.compare) {
      this.itemsHover = undefined;
      resized = this.#writeCompare(input.compare.readout, { state: input.feedState, reason: feedReason });
    } else {
      this.compareKey = null;
      const { hover, G, n } = input;
      const hoverIndex = hover && G && n ? Math.round(input.coords.idxOfX(hover.px)) : null;
      if (!pointerOnly || hoverIndex !== this.itemsHover) {
        this.itemsHover = hoverIndex;
        resized = this.#writeItems(legendItems(legendInput(input, feedReason, hoverIndex)));
      }
    }
    this.#writeRow(input, words, vix, resized);
  }

  // The compare read-out; the chart's own legend is written afresh once it is gone. Answers
  // whether the legend's width can have changed.
  #writeCompare(readout, feed) {
    const key = compareLegendKey(readout, feed);
    const last = this.compareKey;
    if (key === last) return false;
    this.compareKey = key;
    this.legendItems = null;
    const shape = compareLegendShape(readout, feed);
    if (last !== null && shape === this.compareShape) {
      compareLegendTexts(this.legendEl, readout);
    } else {
      this.compareShape = shape;
      this.legendEl.replaceChildren(...compareLegendNodes(this.legendEl.ownerDocument, readout, feed));
    }
    return last === null || !sameWidth(last, key);
  }

  #writeItems(items) {
    const last = this.legendItems;
    const spans = this.legendEl.children;
    const looksSame = sameLooks(last, items) && spans.length === items.length;
    if (looksSame && sameTexts(last, items)) return false;
    this.legendItems = items;
    // A tick changes texts only: written into the nodes in place, the page's styles stay valid, so
    // the next chart's frame does not make the browser work them out again.
    if (looksSame) {
      let resized = false;
      for (let k = 0; k < items.length; k++) {
        const node = spans[k].lastChild;
        const text = String(items[k].text);
        if (node.data === text) continue;
        if (!sameWidth(node.data, text)) resized = true;
        node.data = text;
      }
      return resized;
    }
    const doc = this.legendEl.ownerDocument;
    this.legendEl.replaceChildren(...items.map((item) => itemSpan(doc, item)));
    return true;
  }

  #writeRow(input, words, vix, legendResized) {
    const row = this.mtfEl;
    const shown = trendRowShown({ mtfOn: input.show.mtf, clean: input.clean, replaying: !!input.replay, words });
    if (!shown) {
      if (!row.hidden) {
        row.hidden = true;
        this.legendEl.style.right = '';
        this.placedW = null;
      }
      return;
    }
    // A tick leaves the words and the VIX quote as they were: the row's chips are made only when
    // they changed.
    let rewritten = false;
    if (takeTrendRowInputs(this.rowInputs, words, vix)) {
      const chips = trendChips(words);
      const chip = vixChip(vix);
      const key = JSON.stringify([chips, chip]);
      if (key !== this.rowKey) {
        this.rowKey = key;
        const doc = row.ownerDocument;
        const spans = chips.map((c) => chipSpan(doc, c.cls, `${c.label} `, c.arrow));
        if (chip) spans.push(chipSpan(doc, chip.cls, chip.text, chip.value, chip.title));
        row.replaceChildren(...spans);
        rewritten = true;
      }
    }
    const wasHidden = row.hidden;
    row.hidden = false;
    if (!rewritten && !legendResized && !wasHidden && this.placedW === input.W && this.placedFonts === fontVersion) return;
    this.#place(input.W);
  }

  #place(width) {
    this.placedW = width;
    this.placedFonts = fontVersion;
    const buttonsW = this.toolsEl.offsetWidth;
    let at = trendRowPlace(buttonsW, this.mtfEl.offsetWidth, false);
    this.#apply(at);
    const legend = this.legendEl;
    if (legend.scrollWidth - legend.clientWidth > OVERFLOW_SLACK_PX) {
      at = trendRowPlace(buttonsW, this.mtfEl.offsetWidth, true);
      this.#apply(at);
    }
  }

  #apply(at) {
    this.mtfEl.style.right = `${at.rowRight}px`;
    // The box clips nothing (style.css): the row is cut at the box's left edge itself, or beside
    // a narrow chart it would lie over the tool rail or the next chart and take their pointer.
    this.mtfEl.style.maxWidth = `calc(100% - ${at.rowRight}px)`;
    this.mtfEl.style.top = `${at.rowTop}px`;
    this.legendEl.style.right = at.legendRight === LEGEND_RIGHT_PX ? '' : `${at.legendRight}px`;
  }
}
