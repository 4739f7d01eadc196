// Pictures of the charts: one chart, every chart on screen, or an area dragged over them, with a
// footer strip naming a chart, its timeframe and the New York time. A picture goes to the
// clipboard and, in the desktop application, into a file through the back end; a note says how
// it went. The picture is made at the window's device pixel ratio, as sharp as the screen.

import { monoFont } from '../chart/palette.js';
import { BackendApi, hasBridge } from '../core/bridge.js';
import { pixelRatio } from '../core/pixel-ratio.js';
import { readPref, writePref } from '../core/store.js';
import { tfLabel } from '../core/timeframes.js';
import { byId, el } from './dom.js';
import { MAKER } from './maker.js';
import {
  FOOTER_PX, areaCharts, boxLabel, boxTakes, deliveryNote, dragBox, footerTexts, pictureSize,
  snapshotFileName, snapshotTime,
} from './snapshot-rules.js';
import { snapNote } from './toasts.js';
import { visibleCharts } from './charts.js';

const FALLBACK_BG = '#0e1116';
const AREA_HINT = 'Drag a box to capture \u00b7 Esc cancels';

const rectOf = (node) => {
  const r = node.getBoundingClientRect();
  return { x: r.left, y: r.top, w: r.width, h: r.height };
};

// The text of a legend painted where it shows: each text node in its own font and colour, with
// its vertical middle where the page has it. Backgrounds, borders and icons are left out.
export function copyLegendText(g, legend, area) {
  const walker = document.createTreeWalker(legend, NodeFilter.SHOW_TEXT);
  const range = document.createRange();
  g.textAlign = 'left';
  g.textBaseline = 'middle';
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent;
    const parent = node.parentElement;
    if (!text.trim() || !parent) continue;
    const style = getComputedStyle(parent);
    if (style.visibility === 'hidden' || style.display === 'none') continue;
    range.selectNodeContents(node);
    const r = range.getBoundingClientRect();
    if (!(r.width > 0)) continue;
    g.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    g.fillStyle = style.color;
    g.fillText(text, r.left - area.x, r.top - area.y + r.height / 2);
  }
}

function paintFooter(g, area, chart, timeLabel) {
  const { w, h } = area;
  const mid = h + FOOTER_PX / 2;
  g.fillStyle = '#0b0e13';
  g.fillRect(0, h, w, FOOTER_PX);
  g.fillStyle = 'rgba(255,255,255,.08)';
  g.fillRect(0, h, w, 1);
  const t = footerTexts(chart.sym, tfLabel(chart.tf), timeLabel, readPref('snapMark'), MAKER.site);
  g.textBaseline = 'middle';
  g.textAlign = 'left';
  g.font = `500 11px ${monoFont}`;
  g.fillStyle = '#e6e9ee';
  g.fillText(t.symbol, 10, mid);
  const x = 10 + g.measureText(t.symbol).width;
  g.font = `11px ${monoFont}`;
  g.fillStyle = '#a3abb8';
  g.fillText(t.rest, x, mid);
  if (t.mark) {
    g.textAlign = 'right';
    g.fillStyle = '#6f7886';
    g.fillText(t.mark, w - 10, mid);
  }
}

// The picture of an area (CSS px of the window) holding the charts' canvases and legend text, and
// the footer of `footer`. Each chart is drawn once more without its pointer, so that neither the
// crosshair nor the hovered bar's values are in it, and then asks for its usual frame.
export function composeSnapshot(area, list, footer, timeLabel) {
  const size = pictureSize(area, pixelRatio());
  const picture = document.createElement('canvas');
  picture.width = size.width;
  picture.height = size.height;
  const g = picture.getContext('2d');
  g.scale(size.dpr, size.dpr);
  g.fillStyle = getComputedStyle(document.documentElement).getPropertyValue('--bg').trim() || FALLBACK_BG;
  g.fillRect(0, 0, area.w, area.h + FOOTER_PX);
  g.save();
  g.beginPath();
  g.rect(0, 0, area.w, area.h);
  g.clip();
  for (const chart of list) {
    const hover = chart.hover;
    chart.hover = null;
    try {
      chart.draw();
      // The pointer canvas is part of the picture too: besides the pointer it holds the alert
      // bells and the panes' readouts, and drawn without a pointer it holds nothing else.
      for (const canvas of [chart.canvas, chart.pointerCanvas]) {
        const r = rectOf(canvas);
        g.drawImage(canvas, r.x - area.x, r.y - area.y, r.w, r.h);
      }
      copyLegendText(g, chart.legendEl, area);
    } finally {
      chart.hover = hover;
      chart.schedule();
    }
  }
  g.restore();
  paintFooter(g, area, footer, timeLabel);
  return picture;
}

const pngBlob = (picture) => new Promise((resolve, reject) => {
  picture.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('no image'))), 'image/png');
});

async function copyToClipboard(picture) {
  const blob = pngBlob(picture);
  blob.catch(() => {});
  try {
    await navigator.clipboard.write([new ClipboardItem({ 'image/png': blob })]);
    return true;
  } catch {
    return false;
  }
}

// Clipboard, then (desktop only) the file, then the note. Settings are read now, so a change made
// in any window applies to the next snapshot. Whether the first file has been told about is read
// once the save has answered: another snapshot may have told it meanwhile.
export async function deliverSnapshot(picture, name) {
  const copied = await copyToClipboard(picture);
  const prefs = { place: readPref('snapPlace'), dir: readPref('snapDir') };
  let path = null;
  let error = null;
  if (hasBridge) {
    try {
      const data = picture.toDataURL('image/png').split(',')[1] ?? '';
      const answer = await BackendApi.saveSnapshot(name, data, prefs.place, prefs.dir);
      path = typeof answer === 'string' && answer ? answer : null;
    } catch (err) {
      error = err?.message ?? String(err);
    }
  }
  const note = deliveryNote({ copied, bridge: hasBridge, path, error }, { ...prefs, told: readPref('snapTold') });
  if (note.told) writePref('snapTold', true);
  snapNote(note.title, note.text, note.path ?? undefined);
}

function take(area, list, footer) {
  const time = snapshotTime(Date.now());
  const picture = composeSnapshot(area, list, footer, time.label);
  const name = snapshotFileName(footer.sym, tfLabel(footer.tf), time.file);
  return deliverSnapshot(picture, name).catch((err) => console.error(err));
}

export const snapshotChart = (chart) => take(rectOf(chart.box), [chart], chart);

export function snapshotCharts(chart) {
  const grid = byId('charts');
  if (grid) take(rectOf(grid), visibleCharts(), chart);
}

// The user drags the area over a veil; Escape, caught before any other key handler, cancels.
export function snapshotArea(chart) {
  const list = visibleCharts();
  const veil = el('div', 'snapveil');
  const box = el('div', 'snapbox');
  const size = el('div', 'size');
  box.hidden = true;
  box.appendChild(size);
  veil.append(el('div', 'snaphint', AREA_HINT), box);
  let start = null;
  let area = null;
  const onKey = (e) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    e.stopImmediatePropagation();
    end();
  };
  const end = () => {
    veil.remove();
    globalThis.removeEventListener('keydown', onKey, true);
  };
  veil.addEventListener('pointerdown', (e) => {
    start = { x: e.clientX, y: e.clientY };
    veil.setPointerCapture?.(e.pointerId);
  });
  veil.addEventListener('pointermove', (e) => {
    if (!start) return;
    area = dragBox(start, { x: e.clientX, y: e.clientY });
    Object.assign(box.style, { left: `${area.x}px`, top: `${area.y}px`, width: `${area.w}px`, height: `${area.h}px` });
    size.textContent = boxLabel(area);
    box.hidden = false;
  });
  veil.addEventListener('pointerup', () => {
    end();
    if (!boxTakes(area)) return;
    const picked = areaCharts(area, list.map((c) => rectOf(c.box)), list.indexOf(chart));
    take(area, picked.charts.map((i) => list[i]), list[picked.footer] ?? chart);
  });
  globalThis.addEventListener('keydown', onKey, true);
  document.body.appendChild(veil);
}

// What the snapshot menu asks for: kind "chart", "all" or "area".
export function composeSnapshotOf(kind, chart) {
  if (kind === 'all') snapshotCharts(chart);
  else if (kind === 'area') snapshotArea(chart);
  else snapshotChart(chart);
}
