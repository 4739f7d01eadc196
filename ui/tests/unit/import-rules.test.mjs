// The page's layers, checked on its import statements: a folder imports only from itself and the
// folders below it (core, analysis, scripts, drawings, chart, then shell and preview side by side);
// only main.js, which starts the page, reaches every folder. Modules that do I/O (the bridge, the
// stores, the event fan-out) are used only by the chart widget's own modules and the folders above
// the chart; the frame, its renderers and the overlays, and the pure engines below, never.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, normalize, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const src = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'src');

// folder: rank; a module imports from folders of lower rank or its own. Shell and preview share a
// rank but do not import each other: start-up hands the preview to the bridge.
const RANKS = { core: 0, analysis: 1, scripts: 2, drawings: 3, chart: 4, shell: 5, preview: 5 };
const SIDE_BY_SIDE = new Set(['shell', 'preview']);

// Modules with I/O: the back end, the stores, the page-wide event fan-out.
const IO_MODULES = new Set([
  'core/bridge.js', 'core/store.js', 'core/events.js', 'core/ui-state.js', 'core/alert-store.js',
  'drawings/drawings-store.js',
]);
// The chart widget's own modules: they load data, keep the widget's state and assemble the frame
// input. Every other chart module is pure.
const WIDGET_MODULES = new Set([
  'chart/chart-view.js', 'chart/chart-env.js', 'chart/chart-load.js', 'chart/frame-input.js', 'chart/live-bars.js',
  'chart/chart-drawings.js', 'chart/chart-pointer.js', 'chart/chart-controls.js', 'chart/chart-replay.js',
  'chart/chart-compare.js', 'chart/chart-big-sub.js', 'chart/chart-volume.js', 'chart/frame-queue.js',
]);
// Folders that hold only pure code, but for their I/O modules above (the drawings store).
const PURE_FOLDERS = new Set(['analysis', 'scripts', 'drawings']);

const IMPORT = /(?:^|[\s;])(?:import|export)\s[^'"`;]*?from\s*['"]([^'"]+)['"]|(?:^|[\s;])import\s*['"]([^'"]+)['"]|import\(\s*['"]([^'"]+)['"]\s*\)/g;

export function importsOf(source) {
  const out = [];
  for (const m of source.matchAll(IMPORT)) out.push(m[1] ?? m[2] ?? m[3]);
  return out;
}

const folderOf = (path) => (path.includes('/') ? path.slice(0, path.indexOf('/')) : '');

// The rule an import of `target` by `file` breaks, or null. Paths are relative to ui/src.
function broken(file, target) {
  const from = folderOf(file);
  const to = folderOf(target);
  if (file === 'main.js') return null;
  if (!(to in RANKS)) return `${target} is outside the page's folders`;
  if (from !== to) {
    if (RANKS[to] > RANKS[from]) return `${from} imports from ${to}, a layer above it`;
    if (RANKS[to] === RANKS[from] && SIDE_BY_SIDE.has(from)) return `${from} imports from ${to}, beside it`;
  }
  const pureChart = from === 'chart' && !WIDGET_MODULES.has(file);
  const pure = pureChart || (PURE_FOLDERS.has(from) && !IO_MODULES.has(file));
  if (pure && IO_MODULES.has(target)) return `pure module imports I/O module ${target}`;
  if (pureChart && WIDGET_MODULES.has(target)) return `pure chart module imports the widget's ${target}`;
  return null;
}

// files: Map of path (relative to ui/src) to source. Answers the broken rules as texts.
export function checkImports(files) {
  const out = [];
  for (const [file, source] of files) {
    for (const spec of importsOf(source)) {
      if (!spec.startsWith('.')) {
        out.push(`${file}: ${spec} is not a module of the page`);
        continue;
      }
      const target = normalize(join(dirname(file), spec)).split('\\').join('/');
      const why = broken(file, target);
      if (why) out.push(`${file}: ${why}`);
    }
  }
  return out;
}

function pageFiles(dir = src, out = new Map()) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) pageFiles(path, out);
    else if (entry.name.endsWith('.js')) out.set(relative(src, path).split('\\').join('/'), readFileSync(path, 'utf8'));
  }
  return out;
}

test('the page keeps its layers', () => {
  const files = pageFiles();
  assert.ok(files.size > 30 && files.has('chart/chart-view.js'), 'the page\'s modules were found');
  assert.deepEqual(checkImports(files), []);
});

test('an import across the layers is caught', async (t) => {
  const cases = [
    { name: 'core reaching up to the preview', file: 'core/bridge.js', line: "import { previewAnswer } from '../preview/preview-backend.js';", why: 'core imports from preview, a layer above it' },
    { name: 'core reaching up to the scripts', file: 'core/pref-keys.js', line: "import { defaultScripts } from '../scripts/default-scripts.js';", why: 'core imports from scripts, a layer above it' },
    { name: 'the frame reading the drawings store', file: 'chart/frame.js', line: "import { drawingsOf } from '../drawings/drawings-store.js';", why: 'pure module imports I/O module drawings/drawings-store.js' },
    { name: 'a drawing rule reading the drawings store', file: 'drawings/hit-test.js', line: "import { drawingsOf } from './drawings-store.js';", why: 'pure module imports I/O module drawings/drawings-store.js' },
    { name: 'an overlay calling the back end', file: 'chart/overlays/volume.js', line: "import { BackendApi } from '../../core/bridge.js';", why: 'pure module imports I/O module core/bridge.js' },
    { name: 'an overlay reaching into the widget', file: 'chart/overlays/volume.js', line: "import { chartEnv } from '../chart-view.js';", why: "pure chart module imports the widget's chart/chart-view.js" },
    { name: 'an engine reaching up to the chart', file: 'analysis/vwap.js', line: "export { schedule } from '../chart/frame.js';", why: 'analysis imports from chart, a layer above it' },
    { name: 'an engine listening to events', file: 'analysis/vwap.js', line: "import '../core/events.js';", why: 'pure module imports I/O module core/events.js' },
    { name: 'the shell starting the preview itself', file: 'shell/charts.js', line: "const p = await import('../preview/preview-backend.js');", why: 'shell imports from preview, beside it' },
    { name: 'a package outside the page', file: 'chart/pen.js', line: "import x from 'canvas';", why: 'canvas is not a module of the page' },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const found = checkImports(new Map([[c.file, `// a module\n${c.line}\nexport const x = 1;\n`]]));
      assert.equal(found.length, 1, found.join('\n'));
      assert.ok(found[0].endsWith(c.why), found[0]);
    });
  }
  // The widget's own modules and start-up may use I/O; a pure module may import a pure sibling.
  const allowed = new Map([
    ['chart/chart-view.js', "import { BackendApi } from '../core/bridge.js';"],
    ['main.js', "import { previewBackend } from './preview/preview-backend.js';"],
    ['drawings/drawings-store.js', "import { PrefStore } from '../core/store.js';\nimport { readDrawings } from './drawing-record.js';"],
    ['chart/overlays/volume.js', "import { FONT_11 } from '../palette.js';\nimport { nyDate } from '../../core/ny-time.js';"],
  ]);
  assert.deepEqual(checkImports(allowed), []);
});
