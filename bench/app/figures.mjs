// Figures of the application benchmark from raw measurements, and the report.
import { cpus } from 'node:os';

// One 60 Hz display refresh.
export const FRAME_MS = 1000 / 60;

export function quantile(values, q) {
  const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}
export const median = (values) => quantile(values, 0.5);

// From the probe's record of a burst (probe.js, tracked()) and the sending times of each symbol's
// ticks in order (the ticks' own "sent" fields when absent): tick-to-pixel and wire-to-page
// latencies, lost and unpainted ticks, the frame rate during the burst and the drain, the time
// from the last tick sent to the last tick on screen. Ticks are matched to their sending by order,
// so a symbol with more ticks than were sent (`extra`) makes its figures meaningless.
export function burstFigures(tracked, sentBySymbol = null) {
  const toPixel = [], toPage = [];
  let sentCount = 0, lost = 0, extra = 0, unpainted = 0, firstSent = Infinity, lastSent = -Infinity, lastPainted = -Infinity;
  const none = { arrived: [], painted: [], sent: [] };
  for (const symbol of new Set([...Object.keys(tracked.symbols), ...Object.keys(sentBySymbol ?? {})])) {
    const e = tracked.symbols[symbol] ?? none;
    const sent = sentBySymbol ? sentBySymbol[symbol] ?? [] : e.sent;
    sentCount += sent.length;
    lost += Math.max(0, sent.length - e.arrived.length);
    extra += Math.max(0, e.arrived.length - sent.length);
    for (let i = 0; i < Math.min(sent.length, e.arrived.length); i++) {
      firstSent = Math.min(firstSent, sent[i]);
      lastSent = Math.max(lastSent, sent[i]);
      toPage.push(e.arrived[i] - sent[i]);
      if (e.painted[i] === null) {
        unpainted++;
        continue;
      }
      toPixel.push(e.painted[i] - sent[i]);
      lastPainted = Math.max(lastPainted, e.painted[i]);
    }
  }
  const { starts, ends } = tracked.frames;
  const frames = starts.filter((t) => t >= firstSent && t <= lastSent).length;
  // From a frame's start to the first task after it: the page's drawing and the engine's rendering.
  const frameWork = starts.flatMap((t, k) => (t >= firstSent && t <= lastSent && k < ends.length ? [ends[k] - t] : []));
  return {
    sent: sentCount,
    lost,
    extra,
    unpainted,
    toPixelMs: { median: median(toPixel), p99: quantile(toPixel, 0.99), max: quantile(toPixel, 1) },
    toPageMs: { median: median(toPage), p99: quantile(toPage, 0.99) },
    framesPerS: frames / ((lastSent - firstSent) / 1000),
    frameWorkMs: { median: median(frameWork), p90: quantile(frameWork, 0.9) },
    ticksPerDelivery: tracked.deliveries ? (sentCount - lost) / tracked.deliveries : NaN,
    drainMs: unpainted ? Infinity : lastPainted - lastSent,
  };
}

const fixed = (v, digits = 0) => (Number.isFinite(v) ? v.toFixed(digits) : String(v));
const ratio = (a, b) => `${fixed(a / b, 2)}×`;
const frames = (ms) => `${fixed(ms / FRAME_MS, 1)} frames`;

export function report(r) {
  const lines = [`application benchmark: the real application under Xvfb against a bare WebKitGTK window of the same
size (${r.geometry.width}×${r.geometry.height}) whose four canvases take the same updates, in the same run`];
  if (r.launch) {
    const control = median(r.launch.control);
    lines.push('', `launch to the first painted chart (median of ${r.launch.control.length}): control ${fixed(control)} ms`);
    const kinds = [['sim', 'made-up prices'], ['broker', 'fake TWS, bar cache present'],
      ['simCompare', 'made-up prices, --compare build'], ['brokerCompare', 'fake TWS, --compare build']];
    for (const [kind, text] of kinds.filter(([k]) => r.launch[k])) {
      const app = median(r.launch[kind]);
      lines.push(`  application, ${text}: ${fixed(app)} ms  ${ratio(app, control)}   (target ≤ 1.15×)`);
    }
  }
  if (r.cpu) {
    const { app, control } = r.cpu;
    const rate = (t) => Object.values(t.symbols).reduce((n, s) => n + s.count, 0) / t.seconds;
    lines.push('', `processor, four live charts of made-up prices (${fixed(rate(app.ticks), 1)} ticks/s; control ${fixed(rate(control.ticks), 1)}):`);
    lines.push(`  application ${fixed(app.percent)} % of a core, control ${fixed(control.percent)} %  ${ratio(app.percent, control.percent)}   (target ≤ 1.5×)`);
    const parts = (byName) => Object.entries(byName).filter(([, p]) => p >= 0.5).map(([n, p]) => `${n} ${fixed(p)} %`).join(', ');
    lines.push(`  application: ${parts(app.byName)}; control: ${parts(control.byName)}`);
    lines.push(`  rounds (application, control): ${r.cpu.rounds.map((x) => `${fixed(x.app)} %, ${fixed(x.control)} %`).join('; ')}`);
    lines.push(`  X server meanwhile: ${fixed(app.xPercent)} % with the application, ${fixed(control.xPercent)} % with the control`);
  }
  if (r.burst) {
    const warm = r.options.burstWarmupS > 0 ? `, after an unmeasured ${r.options.burstWarmupS} s burst and 5 s of quiet` : '';
    lines.push('', `burst of ${r.options.burstRate} trades/s over ${r.options.burstSeconds} s (four symbols${warm}), tick-to-pixel:`);
    lines.push(r.options.burstBells
      ? '  (level bells as set up: whether and how often they ring depends on the hour)'
      : '  (level bells switched off in the application: no bell notes or chimes are measured; --burst-bells keeps them)');
    for (const [kind, b] of Object.entries(r.burst)) {
      lines.push(`  ${kind.padEnd(11)} median ${fixed(b.toPixelMs.median, 1)} ms (${frames(b.toPixelMs.median)}), p99 ${fixed(b.toPixelMs.p99, 1)} ms (${frames(b.toPixelMs.p99)}), max ${fixed(b.toPixelMs.max)} ms; ` +
        `to the page median ${fixed(b.toPageMs.median, 1)} ms p99 ${fixed(b.toPageMs.p99, 1)} ms; ${fixed(b.framesPerS, 1)} frames/s; ` +
        `lost ${b.lost} of ${b.sent}${b.extra ? `, ${b.extra} unexpected` : ''}; drain after the burst ${fixed(b.drainMs)} ms`);
      lines.push(`  ${''.padEnd(11)} frame start to the next task median ${fixed(b.frameWorkMs.median, 1)} ms, p90 ${fixed(b.frameWorkMs.p90, 1)} ms; ` +
        `${fixed(b.ticksPerDelivery, 1)} ticks per call into the page`);
      if (b.cpuS) {
        const parts = Object.entries(b.cpuS).filter(([, s]) => s >= 0.05).map(([n, s]) => `${n} ${fixed(s, 1)}`).join(', ');
        lines.push(`  ${''.padEnd(11)} processor seconds: ${parts}; ${fixed(b.switches / b.sent, 2)} context switches a tick in the application process`);
      }
      if (b.webThreadsS) {
        const top = Object.entries(b.webThreadsS).sort(([, x], [, y]) => y - x).filter(([, s]) => s >= 0.05);
        const audio = Object.entries(b.webThreadsS).filter(([n]) => /audio/i.test(n)).reduce((sum, [, s]) => sum + s, 0);
        lines.push(`  ${''.padEnd(11)} web process threads (s): ${top.map(([n, s]) => `${n} ${fixed(s, 1)}`).join(', ')}; audio threads ${fixed(audio, 2)}`);
      }
      if (b.heard) {
        lines.push(`  ${''.padEnd(11)} during the burst: ${b.heard.near} level-bell notes, ${b.heard.tested} tested-break notes, ${b.heard.tones} tones played` +
          `${b.bellsOff ? ` (${b.bellsOff} level bells switched off before it)` : ''}`);
      }
    }
    lines.push('  (targets: median ≤ 1 frame, p99 ≤ 2 frames, no backlog after the burst)');
  }
  if (r.memory?.length) {
    const at = (minute) => r.memory.find((s) => s.minute === minute) ?? r.memory[r.memory.length - 1];
    const first = at(1), five = at(5), last = r.memory[r.memory.length - 1];
    const on = r.options?.memorySource === 'tws' ? ', the application on the fake TWS that trades' : '';
    lines.push('', `resident memory of all processes (proportional share in brackets${on}):`);
    for (const s of [...new Set([five, last])]) {
      lines.push(`  after ${s.minute} min: application ${fixed(s.app.rssMb)} MB (${fixed(s.app.pssMb)}), control ${fixed(s.control.rssMb)} MB (${fixed(s.control.pssMb)})  ` +
        `${ratio(s.app.rssMb, s.control.rssMb)} (${ratio(s.app.pssMb, s.control.pssMb)})   (target ≤ 1.2×)`);
    }
    const from = last === five ? first : five;
    if (from.minute < last.minute) {
      lines.push(`  growth from ${from.minute} to ${last.minute} min: application ${fixed(last.app.rssMb - from.app.rssMb, 1)} MB ` +
        `(web process ${fixed(webRss(last.app) - webRss(from.app), 1)} MB, back end ${fixed(backRss(last.app) - backRss(from.app), 1)} MB), ` +
        `control ${fixed(last.control.rssMb - from.control.rssMb, 1)} MB`);
    }
    const parts = (m) => Object.entries(m.byName).map(([n, v]) => `${n} ${fixed(v.rssMb)}`).join(', ');
    lines.push(`  by process after ${last.minute} min (MB): application: ${parts(last.app)}; control: ${parts(last.control)}`);
  }
  const load = Object.entries(r.load ?? {}).map(([name, [a, b]]) => `${name} ${fixed(a, 1)} → ${fixed(b, 1)}`);
  if (load.length) lines.push('', `machine load (1-minute average, ${cpus().length} processors) at the start and end of each phase: ${load.join(', ')}`);
  return lines.join('\n');
}

const webRss = (m) => m.byName.WebKitWebProces?.rssMb ?? m.byName.WebKitWebProcess?.rssMb ?? 0;
const backRss = (m) => m.byName['pemola-chart']?.rssMb ?? 0;
