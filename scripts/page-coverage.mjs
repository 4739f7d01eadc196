// Folds the page's coverage into one table per module of ui/src: lines run by the unit tests (a
// NODE_V8_COVERAGE folder), by the browser tests (the folder PEMOLA_E2E_COVERAGE names, written by
// tests/e2e/harness.mjs) and by either, and the functions neither ever called.
//   NODE_V8_COVERAGE=/tmp/cu node --test ui/tests/unit/; (cd ui && PEMOLA_E2E_COVERAGE=/tmp/ce npm run test:e2e)
//   node scripts/page-coverage.mjs [--unit /tmp/cu] [--browser /tmp/ce] [--lines FILE]
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { partitionPoint } from '../ui/src/analysis/partition-point.js';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const src = join(root, 'ui', 'src');
const args = process.argv.slice(2);
const option = (name) => (args.includes(name) ? args[args.indexOf(name) + 1] : undefined);

function listSources(dir) {
  const out = [];
  for (const e of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, e.name);
    if (e.isDirectory()) out.push(...listSources(path));
    else if (e.name.endsWith('.js')) out.push(path);
  }
  return out.sort();
}

// Line starts of a text, so that an offset (UTF-16 units, as V8 and source maps count) finds its line.
function lineStarts(text) {
  const starts = [0];
  for (let i = 0; i < text.length; i++) if (text.charCodeAt(i) === 10) starts.push(i + 1);
  return starts;
}
// The 0-based line holding offset: the last line that starts at or before it.
const lineOf = (starts, offset) => partitionPoint(starts, (s) => s <= offset) - 1;

// A line holds code unless it is blank, a comment, only closing brackets or part of an import
// (which a bundle leaves out, so no count ever reaches it).
function codeLines(text) {
  const lines = text.split('\n');
  const code = [];
  let inBlock = false;
  let inImport = false;
  lines.forEach((line, i) => {
    const t = line.trim();
    if (inBlock) {
      if (t.includes('*/')) inBlock = false;
      return;
    }
    if (inImport || /^import\s*[{*\w'"]|^export\s*(\*|\{[^}]*\})\s*from\b/.test(t)) {
      inImport = !/\bfrom\s+['"]|^import\s+['"]/.test(t);
      return;
    }
    if (t.startsWith('/*')) {
      if (!t.includes('*/')) inBlock = true;
      return;
    }
    if (t === '' || t.startsWith('//') || /^[\])};,]+$/.test(t)) return;
    code.push(i);
  });
  return code;
}

// The count V8 gives each of the sorted offsets: the innermost range holding it wins. Ranges are
// nested, so applying them from outermost to innermost leaves each offset with its innermost count.
function countsAt(functions, offsets) {
  const ranges = [];
  for (const f of functions) for (const r of f.ranges) ranges.push(r);
  ranges.sort((a, b) => a.startOffset - b.startOffset || b.endOffset - a.endOffset);
  const counts = new Float64Array(offsets.length).fill(-1);
  const first = (x) => partitionPoint(offsets, (o) => o < x);
  for (const r of ranges) {
    for (let i = first(r.startOffset); i < offsets.length && offsets[i] < r.endOffset; i++) counts[i] = r.count;
  }
  return counts;
}

// file -> {covered: Set of lines run at least once, called: Map from a function's first line to whether it ran}
const unit = new Map();
const browser = new Map();
const entry = (table, file) => {
  if (!table.has(file)) table.set(file, { covered: new Set(), called: new Map() });
  return table.get(file);
};
const markFunction = (e, line, count) => e.called.set(line, (e.called.get(line) ?? false) || count > 0);

function foldUnit(dir) {
  const prefix = pathToFileURL(src).href + '/';
  for (const name of readdirSync(dir)) {
    const data = JSON.parse(readFileSync(join(dir, name), 'utf8'));
    for (const script of data.result) {
      if (!script.url.startsWith(prefix)) continue;
      const file = fileURLToPath(script.url);
      const text = readFileSync(file, 'utf8');
      const starts = lineStarts(text);
      const lines = codeLines(text);
      const offsets = lines.map((l) => starts[l] + (text.slice(starts[l]).search(/\S/)));
      const counts = countsAt(script.functions, offsets);
      const e = entry(unit, file);
      lines.forEach((l, i) => { if (counts[i] > 0) e.covered.add(l); });
      for (const f of script.functions) {
        const start = f.ranges[0].startOffset;
        if (start === 0 && f.functionName === '') continue;
        markFunction(e, lineOf(starts, start), f.ranges[0].count);
      }
    }
  }
}

// Source map "mappings": each segment as [generated offset, source index, source line].
const VLQ = Object.fromEntries([...'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'].map((c, i) => [c, i]));
function decodeMappings(map, generated) {
  const genStarts = lineStarts(generated);
  const segments = [];
  let srcIndex = 0;
  let srcLine = 0;
  let srcCol = 0;
  map.mappings.split(';').forEach((lineText, genLine) => {
    let genCol = 0;
    for (const seg of lineText.split(',')) {
      if (!seg) continue;
      const values = [];
      let value = 0;
      let shift = 0;
      for (const c of seg) {
        const digit = VLQ[c];
        value += (digit & 31) << shift;
        if (digit & 32) shift += 5;
        else {
          values.push(value & 1 ? -(value >>> 1) : value >>> 1);
          value = 0;
          shift = 0;
        }
      }
      genCol += values[0];
      if (values.length < 4) continue;
      srcIndex += values[1];
      srcLine += values[2];
      srcCol += values[3];
      segments.push([genStarts[genLine] + genCol, srcIndex, srcLine]);
    }
  });
  return segments.sort((a, b) => a[0] - b[0]);
}

// A bundle's source names its file under ui/src whatever folder the bundle was made from.
const sourceFile = (name) => {
  const m = /(?:^|\/)src\/(.+)$/.exec(name);
  return m ? join(src, m[1]) : null;
};

function foldBrowser(dir) {
  const scripts = new Map();
  const load = (url, hash) => {
    if (scripts.has(hash)) return scripts.get(hash);
    const text = readFileSync(join(dir, `${hash}.source`), 'utf8');
    const inline = /\/\/# sourceMappingURL=data:application\/json;base64,(\S+)\s*$/.exec(text);
    const mapFile = join(dir, `${url.split('/').pop()}.map`);
    let map = null;
    if (inline) map = JSON.parse(Buffer.from(inline[1], 'base64').toString('utf8'));
    else if (/\/assets\/(app|probe)\.js$/.test(url) && existsSync(mapFile)) map = JSON.parse(readFileSync(mapFile, 'utf8'));
    const script = map && { files: map.sources.map(sourceFile), segments: decodeMappings(map, text) };
    if (script) script.offsets = script.segments.map((x) => x[0]);
    scripts.set(hash, script);
    return script;
  };
  for (const name of readdirSync(dir)) {
    if (!name.endsWith('.json')) continue;
    for (const { url, hash, functions } of JSON.parse(readFileSync(join(dir, name), 'utf8'))) {
      const m = load(url, hash);
      if (!m) continue;
      const { offsets, segments, files } = m;
      const counts = countsAt(functions, offsets);
      segments.forEach(([, index, line], i) => {
        if (!files[index]) return;
        const e = entry(browser, files[index]);
        if (counts[i] > 0) e.covered.add(line);
      });
      for (const f of functions) {
        const start = f.ranges[0].startOffset;
        if (start === 0) continue;
        // The function's place in its source: the first mapped segment inside it.
        const lo = partitionPoint(offsets, (o) => o < start);
        if (lo >= offsets.length || offsets[lo] >= f.ranges[0].endOffset) continue;
        const [, index, line] = segments[lo];
        if (files[index]) markFunction(entry(browser, files[index]), line, f.ranges[0].count);
      }
    }
  }
}

const unitDir = option('--unit');
const browserDir = option('--browser');
if (unitDir) foldUnit(unitDir);
if (browserDir) foldBrowser(browserDir);

const functionName = (text) => {
  const m = /(?:function\*?\s+([\w$]+))|(?:([\w$]+)\s*[:=]\s*(?:async\s*)?(?:function|\(|[\w$]+\s*=>))|(?:^\s*(?:async\s+|get\s+|set\s+|static\s+)*([\w$]+)\s*\([^)]*\)\s*\{)/.exec(text);
  return (m && (m[1] ?? m[2] ?? m[3])) || '(anonymous)';
};

const rows = [];
const detail = [];
const total = { code: 0, unit: 0, browser: 0, both: 0, functions: 0, uncalled: 0 };
for (const file of listSources(src)) {
  const text = readFileSync(file, 'utf8');
  const textLines = text.split('\n');
  const lines = codeLines(text);
  const u = unit.get(file);
  const b = browser.get(file);
  const hit = (e, l) => e?.covered.has(l) ?? false;
  const nUnit = lines.filter((l) => hit(u, l)).length;
  const nBrowser = lines.filter((l) => hit(b, l)).length;
  const missed = lines.filter((l) => !hit(u, l) && !hit(b, l));
  const functionLines = new Map();
  for (const e of [u, b]) if (e) for (const [l, called] of e.called) functionLines.set(l, (functionLines.get(l) ?? false) || called);
  // A module no test loaded: its declared functions, found by their shape.
  if (!u && !b) {
    textLines.forEach((t, l) => { if (/^\s*(export\s+)?(async\s+)?function\b/.test(t)) functionLines.set(l, false); });
  }
  const uncalled = [...functionLines].filter(([, c]) => !c).map(([l]) => l).sort((x, y) => x - y);
  const rel = relative(join(root, 'ui'), file);
  rows.push({
    module: rel, code: lines.length, unit: nUnit, browser: nBrowser, both: lines.length - missed.length,
    functions: functionLines.size, uncalled: uncalled.map((l) => `${functionName(textLines[l])}:${l + 1}`),
  });
  total.code += lines.length;
  total.unit += nUnit;
  total.browser += nBrowser;
  total.both += lines.length - missed.length;
  total.functions += functionLines.size;
  total.uncalled += uncalled.length;
  if (missed.length) {
    detail.push(`## ${rel}`);
    for (const l of missed) detail.push(`${String(l + 1).padStart(5)}  ${textLines[l]}`);
  }
}

const pct = (n, d) => (d ? ((100 * n) / d).toFixed(1) : '-');
console.log('| module | code lines | unit % | browser % | either % | lines missed | functions never called |');
console.log('|---|---:|---:|---:|---:|---:|---|');
for (const r of rows) {
  console.log(`| ${r.module} | ${r.code} | ${pct(r.unit, r.code)} | ${pct(r.browser, r.code)} | ${pct(r.both, r.code)} | ${r.code - r.both} | ${r.uncalled.join(', ')} |`);
}
console.log(`| **all** | ${total.code} | ${pct(total.unit, total.code)} | ${pct(total.browser, total.code)} | ${pct(total.both, total.code)} | ${total.code - total.both} | ${total.uncalled} of ${total.functions} |`);
const linesFile = option('--lines');
if (linesFile) writeFileSync(linesFile, detail.join('\n') + '\n');
