// The legend while the chart compares symbols: one item per series (its symbol in the series
// colour, the chart's own led by the feed dot; its percentage at the hovered bar; the raw value
// while hovering; a remove button for a compare symbol), then the timeframe and the bar the
// percentages start from. Written as text; the remove buttons carry their symbol in data-rm.

import { feedStateText } from './legend-text.js';

const REMOVE_ICON =
  '<svg viewBox="0 0 10 10" width="10" height="10" fill="none" stroke="#fff" stroke-width="1.6" ' +
  'stroke-linecap="round" aria-hidden="true"><path d="M2.5 2.5l5 5M7.5 2.5l-5 5"/></svg>';

// readout: compareReadout's answer; feed: {state, reason} of the chart's own symbol.
export function compareLegendKey(readout, feed) {
  return JSON.stringify([readout, feed.state, feed.reason]);
}

// What decides the legend's nodes: the series, their buttons, whether raw values show and the feed
// dot. While it stays the same, a new read-out only changes texts (compareLegendTexts).
export function compareLegendShape(readout, feed) {
  return JSON.stringify([readout.items.map((i) => [i.sym, i.col, i.removable, i.raw !== null]), feed.state, feed.reason]);
}

// The read-out's texts written into the nodes of compareLegendNodes in place: a remove button that
// a press is on stays the same node until the release, so that its click arrives.
export function compareLegendTexts(legendEl, readout) {
  const spans = legendEl.children;
  readout.items.forEach((item, k) => {
    const nodes = spans[k].childNodes;
    const text = ` ${item.text}`;
    if (nodes[1].data !== text) nodes[1].data = text;
    if (item.raw !== null && nodes[3].textContent !== item.raw) nodes[3].textContent = item.raw;
  });
  const trailer = spans[readout.items.length];
  if (trailer.textContent !== readout.trailer) trailer.textContent = readout.trailer;
}

export function compareLegendNodes(doc, readout, feed) {
  const nodes = readout.items.map((item, k) => {
    const span = doc.createElement('span');
    const sym = doc.createElement('span');
    sym.className = 'symtag';
    sym.style.color = item.col;
    if (k === 0) {
      const dot = doc.createElement('span');
      dot.className = `fdot ${feed.state}`;
      dot.title = feedStateText(feed.state, feed.reason);
      sym.append(dot);
    }
    sym.append(item.sym);
    span.append(sym, ` ${item.text}`);
    if (item.raw !== null) {
      const raw = doc.createElement('span');
      raw.className = 'k';
      raw.textContent = item.raw;
      span.append(' ', raw);
    }
    if (item.removable) {
      const x = doc.createElement('button');
      x.type = 'button';
      x.className = 'x';
      x.dataset.rm = item.sym;
      x.title = `Stop comparing ${item.sym}`;
      x.setAttribute('aria-label', x.title);
      x.innerHTML = REMOVE_ICON;
      span.append(' ', x);
    }
    return span;
  });
  const trailer = doc.createElement('span');
  trailer.className = 'k';
  trailer.textContent = readout.trailer;
  nodes.push(trailer);
  return nodes;
}
