// Test support: a 2D context that keeps each fill, line, outline and text with the state it was
// made in, the clip included (save and restore bring the earlier state back, as a canvas does).
// Texts measure 6 px a character. Ops, in order:
//   {op: 'rect', a: fillRect's arguments, fill, clip}
//   {op: 'line', path, colour, width, dash, clip}            a stroked path
//   {op: 'shape', path, fill, clip}                          a filled path
//   {op: 'frame', a: strokeRect's arguments, colour, width, dash, clip}
//   {op: 'text', text, x, y, fill, baseline, clip}
// A path holds [x, y] points, ['arc', x, y, r] for a whole circle and ['roundRect', x, y, w, h, r].
export function recordingContext() {
  let st = { fill: null, stroke: null, width: 1, dash: [], baseline: 'alphabetic', clip: null };
  const saved = [];
  const ops = [];
  let path = [];
  let rect = null;
  return {
    ops,
    set fillStyle(v) { st.fill = v; },
    set strokeStyle(v) { st.stroke = v; },
    set lineWidth(v) { st.width = v; },
    set textBaseline(v) { st.baseline = v; },
    set font(v) {}, set textAlign(v) {}, set globalAlpha(v) {},
    setLineDash(d) { st.dash = [...d]; },
    setTransform() {},
    save() { saved.push({ ...st }); },
    restore() { st = saved.pop(); },
    beginPath() { path = []; rect = null; },
    rect(...a) { rect = a; },
    clip() { st.clip = rect; },
    moveTo(x, y) { path.push([x, y]); },
    lineTo(x, y) { path.push([x, y]); },
    arc(x, y, r) { path.push(['arc', x, y, r]); },
    roundRect(x, y, w, h, r) { path.push(['roundRect', x, y, w, h, r]); },
    closePath() {},
    fillRect(...a) { ops.push({ op: 'rect', a, fill: st.fill, clip: st.clip }); },
    strokeRect(...a) { ops.push({ op: 'frame', a, colour: st.stroke, width: st.width, dash: st.dash, clip: st.clip }); },
    fill() { ops.push({ op: 'shape', path, fill: st.fill, clip: st.clip }); },
    stroke() { ops.push({ op: 'line', path, colour: st.stroke, width: st.width, dash: st.dash, clip: st.clip }); },
    fillText(text, x, y) { ops.push({ op: 'text', text, x, y, fill: st.fill, baseline: st.baseline, clip: st.clip }); },
    measureText: (text) => ({ width: 6 * text.length }),
  };
}
