// Price-axis tags: the price tag box, the tags of key levels, script lines and drawings with their
// code chips, and the last-price tag with its flash and the bar countdown.

import {
  FONT_10, FONT_11, FONT_11_BOLD, TAG_TEXT, TAG_UP, palette, withAlpha,
} from './palette.js';
import { NO_DASH } from './pen.js';

const TAG_W = 62;
const TAG_H = 16;
// Tags closer than this are pushed apart, going down.
const TAG_SPACING = 17;
// A tag this close to the last price's height gives way to the last-price tag.
const LAST_PRICE_ROOM = 14;
const CHIP_H = 14;
const CHIP_ALPHA = 0.18;
const BROKEN_CHIP_ALPHA = 0.45;
const COUNTDOWN_H = 12;
const FLASH_WHITE = 0.3;
// The last-price tag flashes this long after a price change.
export const FLASH_MS = 220;

// A price box on the axis: 62 x 16 at the plot's right edge, the price with two decimals.
export function axisTag(pen, cw, price, fill, textColour, y, bold = false) {
  const ctx = pen.ctx;
  pen.alpha(1).fill(fill);
  ctx.fillRect(8 + cw + 2, y - 8, TAG_W, TAG_H);
  pen.font(bold ? FONT_11_BOLD : FONT_11).fill(textColour).align('left').baseline('middle');
  ctx.fillText(price.toFixed(2), 8 + cw + 6, y);
}

// Sorted from top to bottom; each tag less than 17 px below the one before it moves down to 17 px.
// tags: [{v, col, code?}]; answers [{tag, yy}] for those inside lo..hi.
export function placeTags(tags, lo, hi, y) {
  const placed = [];
  for (const tag of tags) if (tag.v >= lo && tag.v <= hi) placed.push({ tag, yy: y(tag.v) });
  placed.sort((a, b) => a.yy - b.yy);
  for (let k = 1; k < placed.length; k++) {
    const min = placed[k - 1].yy + TAG_SPACING;
    if (placed[k].yy < min) placed[k].yy = min;
  }
  return placed;
}

// Where the tags {v, col, code?, faded?} of the overlays stand: [{tag, yy, chipX, chipW}] for those
// drawn (chipW 0 for a tag without a code); a faded tag (a broken level) has its chip dimmed. Sets
// the pen's font to measure the chips.
//   place: {cw, ch, prof, lo, hi, y(p), lastY (the newest close's y), chipEdge (x limit of the
//          chips, or Infinity)}
export function layoutAxisTags(pen, place, tags) {
  const placed = placeTags(tags, place.lo, place.hi, place.y);
  const bottom = 30 + place.ch + 4;
  const laid = [];
  pen.font(FONT_10);
  for (const { tag, yy } of placed) {
    if (Math.abs(yy - place.lastY) < LAST_PRICE_ROOM || yy > bottom) continue;
    const chipW = tag.code ? pen.measure(tag.code) + 8 : 0;
    const chipX = tag.code ? Math.min(place.chipEdge, 8 + place.cw - place.prof - chipW - 4) : 0;
    laid.push({ tag, yy, chipX, chipW });
  }
  return laid;
}

// The tags' prices as text, kept: the same levels are written on every live frame.
const TAG_TEXTS_KEPT = 500;
const tagTexts = new Map();
function tagText(v) {
  let text = tagTexts.get(v);
  if (text === undefined) {
    if (tagTexts.size >= TAG_TEXTS_KEPT) tagTexts.clear();
    text = v.toFixed(2);
    tagTexts.set(v, text);
  }
  return text;
}

// Draws the tags as layoutAxisTags placed them.
export function drawAxisTags(pen, cw, laid) {
  const ctx = pen.ctx;
  pen.dash(NO_DASH);
  for (const { tag, yy, chipX, chipW } of laid) {
    pen.alpha(1).fill(palette.panel);
    ctx.fillRect(8 + cw + 2, yy - 8, TAG_W, TAG_H);
    pen.font(FONT_10).fill(tag.col).align('left').baseline('middle');
    ctx.fillText(tagText(tag.v), 8 + cw + 6, yy);
    if (!chipW) continue;
    pen.alpha(tag.faded ? BROKEN_CHIP_ALPHA : 1).fill(palette.panel);
    ctx.fillRect(chipX, yy - CHIP_H / 2, chipW, CHIP_H);
    pen.fill(withAlpha(tag.col, CHIP_ALPHA));
    ctx.fillRect(chipX, yy - CHIP_H / 2, chipW, CHIP_H);
    pen.fill(tag.col);
    ctx.fillText(tag.code, chipX + 4, yy);
  }
  pen.alpha(1);
}

// Rectangles [x, y, w, h] (CSS px) that hold the laid-out tags and their chips; a tag's reaches to
// the box's right edge W, which a long price's text may touch.
export function axisTagRects(cw, W, laid) {
  const rects = [];
  for (const { yy, chipX, chipW } of laid) {
    rects.push([8 + cw + 2, yy - TAG_H / 2, W - (8 + cw + 2), TAG_H]);
    if (chipW) rects.push([chipX, yy - CHIP_H / 2, chipW, CHIP_H]);
  }
  return rects;
}

// The rectangle that holds the last-price tag at y, with the countdown under it when it shows.
export function lastPriceRect(cw, W, y, countdown) {
  return [8 + cw + 2, y - TAG_H / 2, W - (8 + cw + 2), TAG_H + (countdown ? COUNTDOWN_H : 0)];
}

// The newest bar's close on the axis, green when it is at or above the open. Within 220 ms of a
// price change the tag flashes white with an outline in the direction's colour. The countdown
// hangs under it.
//   last: {cw, bar (the newest bar), y (its close's y), countdown text, flash ({at, up} or null),
//         nowPerf (performance clock, ms)}
export function drawLastPrice(pen, last) {
  const ctx = pen.ctx;
  const { cw, bar, y } = last;
  const colour = bar.c >= bar.o ? TAG_UP : palette.down;
  const x = 8 + cw + 2;
  if (last.countdown) {
    pen.alpha(1).fill(colour);
    ctx.fillRect(x, y + 8, TAG_W, COUNTDOWN_H);
  }
  axisTag(pen, cw, bar.c, colour, TAG_TEXT, y, true);
  const elapsed = last.flash ? last.nowPerf - last.flash.at : Infinity;
  if (elapsed >= 0 && elapsed < FLASH_MS) {
    pen.alpha(FLASH_WHITE * (1 - elapsed / FLASH_MS)).fill('#fff');
    ctx.fillRect(x, y - 8, TAG_W, TAG_H);
    pen.alpha(1).stroke(last.flash.up ? palette.up : palette.down).width(2).dash(NO_DASH);
    ctx.strokeRect(8 + cw + 3, y - 7, 60, 14);
    pen.font(FONT_11_BOLD).fill(TAG_TEXT).align('left').baseline('middle');
    ctx.fillText(bar.c.toFixed(2), 8 + cw + 6, y);
  }
  if (last.countdown) {
    pen.alpha(0.85).font(FONT_10).fill(TAG_TEXT).align('left').baseline('middle');
    ctx.fillText(last.countdown, 8 + cw + 6, y + 14);
    pen.alpha(1);
  }
}
