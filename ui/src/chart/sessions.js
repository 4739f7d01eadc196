// Session shading and markers of intraday charts: the regular session's slots are darker, dotted
// "9:30" and "16:00" markers stand at its edges, and with extended hours off each date change opens
// a narrow cleared gap. Worked out in index space (pure), then drawn.
//
// Positions are fractional bar indices: a slot is centred on its index, so bar i's left edge is at
// i - 0.5 and its right edge at i + 0.5.

import { REGULAR_CLOSE_MIN, REGULAR_OPEN_MIN, isRegular, nyDate, nyMinute } from '../core/ny-time.js';
import { idxOfT } from './geometry.js';
import { FONT_10, MARKER_LINE, SESSION_SHADE, palette } from './palette.js';

const OPEN_S = REGULAR_OPEN_MIN * 60;
const CLOSE_S = REGULAR_CLOSE_MIN * 60;
export const OPEN_LABEL = '9:30';
export const CLOSE_LABEL = '16:00';
const MARKER_DASH = [1, 3];
// Width of the date-change gap with extended hours off: the slot width, held to 4..10 px.
const GAP_MIN = 4;
const GAP_MAX = 10;

// Seconds since New York midnight on the wall clock.
export function secondOfDay(t) {
  return nyMinute(t) * 60 + (((Math.floor(t) % 60) + 60) % 60);
}

// Session layout of bars iFrom..iTo.
// Answers {shaded: runs [first, last] of consecutive regular bars to shade, markers: [{at, label}],
// gaps: [at], future: {from, to} or null (the rest of today's session in the empty slots right of
// the newest bar)}. Neighbouring slots share an edge, so a run is one rectangle.
export function sessionMarks(bars, iFrom, iTo, tf, eth) {
  const shaded = [];
  const markers = [];
  const gaps = [];
  const n = bars.length;
  if (n === 0) return { shaded, markers, gaps, future: null };
  let prevReg = false;
  let prevDate = 0;
  let prevT = 0;
  if (iFrom > 0) {
    prevT = bars[iFrom - 1].t;
    prevReg = isRegular(prevT);
    prevDate = nyDate(prevT);
  }
  for (let i = iFrom; i <= iTo; i++) {
    const t = bars[i].t;
    const reg = isRegular(t);
    const date = nyDate(t);
    const hasPrev = i > 0;
    const newDate = hasPrev && date !== prevDate;
    if (reg) {
      const run = shaded[shaded.length - 1];
      if (run && run[1] === i - 1) run[1] = i;
      else shaded.push([i, i]);
    }
    if (!eth && newDate) {
      if (i >= 1) gaps.push(i - 0.5);
    } else {
      if (reg && !(hasPrev && prevReg && !newDate) && secondOfDay(t) <= OPEN_S + tf) {
        markers.push({ at: i - 0.5, label: OPEN_LABEL });
      }
      if (hasPrev && prevReg && (!reg || newDate) && secondOfDay(prevT) + tf >= CLOSE_S) {
        markers.push({ at: i - 0.5, label: CLOSE_LABEL });
      }
    }
    prevReg = reg;
    prevDate = date;
    prevT = t;
  }

  // The newest bar: close marker at its right edge, or the rest of its session in future slots.
  let future = null;
  const tn = bars[n - 1].t;
  const sec = secondOfDay(tn);
  if (sec + tf >= CLOSE_S) {
    if (isRegular(tn)) markers.push({ at: n - 1 + 0.5, label: CLOSE_LABEL });
  } else {
    const edge = (s) => idxOfT(bars, tf, tn + (s - sec)) - 0.5;
    const openAt = edge(OPEN_S);
    const closeAt = edge(CLOSE_S);
    const from = Math.max(n - 1 + 0.5, openAt);
    if (closeAt > from) future = { from, to: closeAt };
    if (sec < OPEN_S) markers.push({ at: openAt, label: OPEN_LABEL });
    markers.push({ at: closeAt, label: CLOSE_LABEL });
  }
  return { shaded, markers, gaps, future };
}

// A session marker: a dotted line from the top of the plot down `height` px, and its label just
// above the line's end, right of the line for "9:30" and left of it otherwise.
export function vline(pen, x, label, height) {
  const ctx = pen.ctx;
  const top = 30;
  const lx = Math.round(x) + 0.5;
  pen.stroke(MARKER_LINE).width(1).dash(MARKER_DASH);
  ctx.beginPath();
  ctx.moveTo(lx, top);
  ctx.lineTo(lx, top + height);
  ctx.stroke();
  pen.font(FONT_10).fill(palette.soft).baseline('bottom');
  if (label === OPEN_LABEL) {
    pen.align('left');
    ctx.fillText(label, x + 4, top + height - 2);
  } else {
    pen.align('right');
    ctx.fillText(label, x - 4, top + height - 2);
  }
}

// input: the frame input (coords.xOfIdx gives the slot centre of a fractional index; G)
export function drawSessions(pen, input, marks) {
  const ctx = pen.ctx;
  const top = 30;
  const { slotW, ch } = input.G;
  const x = input.coords.xOfIdx;
  const half = slotW / 2;
  // One path for every shaded run: where the future span meets a run it is filled once, not twice.
  // Each slot reaches half a pixel into the next, so the last slot of a run does too.
  if (marks.shaded.length || marks.future) {
    ctx.beginPath();
    for (const [a, b] of marks.shaded) ctx.rect(x(a) - half, top, (b - a + 1) * slotW + 0.5, ch);
    if (marks.future) {
      const x0 = x(marks.future.from);
      ctx.rect(x0, top, x(marks.future.to) - x0, ch);
    }
    pen.alpha(1).fill(SESSION_SHADE);
    ctx.fill();
  }
  for (const m of marks.markers) vline(pen, x(m.at), m.label, ch);
  if (marks.gaps.length) {
    const gap = Math.max(GAP_MIN, Math.min(GAP_MAX, slotW));
    for (const at of marks.gaps) {
      const edge = x(at);
      ctx.clearRect(edge - gap / 2, top, gap, ch);
      vline(pen, edge - gap / 2, CLOSE_LABEL, ch);
      vline(pen, edge + gap / 2, OPEN_LABEL, ch);
    }
  }
}
