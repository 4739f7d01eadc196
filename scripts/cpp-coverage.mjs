// Folds gcov's counts into one table per file of src/: lines and branches run, functions never called.
//   cmake -B build-cov -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 --coverage" -DCMAKE_EXE_LINKER_FLAGS=--coverage && ctest --test-dir build-cov; node scripts/cpp-coverage.mjs build-cov [--lines FILE]
import { execFileSync } from 'node:child_process';
import { readdirSync, writeFileSync } from 'node:fs';
import { join, relative, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const args = process.argv.slice(2);
const build = resolve(args[0] ?? join(root, 'build-cov'));
const linesAt = args.indexOf('--lines');

function gcdaFiles(dir) {
  const out = [];
  for (const e of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, e.name);
    if (e.isDirectory()) out.push(...gcdaFiles(path));
    else if (e.name.endsWith('.gcda')) out.push(path);
  }
  return out;
}

// file -> {lines: Map line -> count, branches: Map "line:i" -> count, functions: Map "name:line" -> count}
// A header's code is counted in every object that includes it: the counts add up.
const files = new Map();
const srcDir = join(root, 'src') + '/';
for (const gcda of gcdaFiles(build)) {
  // gcov resolves the sources it names against its working folder: the object's build folder.
  const text = execFileSync('gcov', ['--json-format', '--stdout', '--branch-probabilities', '--demangled-names', gcda], {
    cwd: dirname(gcda), maxBuffer: 1 << 30, stdio: ['ignore', 'pipe', 'ignore'],
  }).toString();
  for (const doc of text.split('\n').filter((l) => l.startsWith('{'))) {
    const data = JSON.parse(doc);
    for (const f of data.files) {
      const file = resolve(data.current_working_directory ?? dirname(gcda), f.file);
      if (!file.startsWith(srcDir)) continue;
      if (!files.has(file)) files.set(file, { lines: new Map(), branches: new Map(), functions: new Map() });
      const e = files.get(file);
      for (const l of f.lines) {
        e.lines.set(l.line_number, (e.lines.get(l.line_number) ?? 0) + l.count);
        l.branches.forEach((b, i) => {
          if (b.throw) return;
          const key = `${l.line_number}:${i}`;
          e.branches.set(key, (e.branches.get(key) ?? 0) + b.count);
        });
      }
      for (const fn of f.functions) {
        const key = `${fn.demangled_name}:${fn.start_line}`;
        e.functions.set(key, (e.functions.get(key) ?? 0) + fn.execution_count);
      }
    }
  }
}

const pct = (n, d) => (d ? ((100 * n) / d).toFixed(1) : '-');
const total = { lines: 0, linesRun: 0, branches: 0, branchesRun: 0, functions: 0, uncalled: 0 };
const detail = [];
console.log('| file | lines | run % | branches | taken % | functions never called |');
console.log('|---|---:|---:|---:|---:|---|');
for (const file of [...files.keys()].sort()) {
  const e = files.get(file);
  const lines = [...e.lines.values()];
  // A header whose code is all inline in classes the compiler left out: nothing to count.
  if (!lines.length) continue;
  const linesRun = lines.filter((c) => c > 0).length;
  const branches = [...e.branches.values()];
  const branchesRun = branches.filter((c) => c > 0).length;
  // Names shortened to their last part: the table is for reading.
  const uncalled = [...e.functions].filter(([, c]) => c === 0).map(([k]) => {
    const [name, line] = [k.slice(0, k.lastIndexOf(':')), k.slice(k.lastIndexOf(':') + 1)];
    const bare = name.replace(/\{lambda\(.*?\)#\d+\}/g, 'lambda').replace(/\(.*$/s, '').split('::').slice(-2).join('::');
    return `${bare}:${line}`;
  });
  const unique = [...new Set(uncalled)];
  total.lines += lines.length;
  total.linesRun += linesRun;
  total.branches += branches.length;
  total.branchesRun += branchesRun;
  total.functions += new Set([...e.functions.keys()]).size;
  total.uncalled += unique.length;
  const rel = relative(root, file);
  console.log(`| ${rel} | ${lines.length} | ${pct(linesRun, lines.length)} | ${branches.length} | ${pct(branchesRun, branches.length)} | ${unique.join(', ')} |`);
  const missed = [...e.lines].filter(([, c]) => c === 0).map(([l]) => l).sort((a, b) => a - b);
  const notTaken = [...e.branches].filter(([, c]) => c === 0).map(([k]) => k);
  if (missed.length || notTaken.length) detail.push(`## ${rel}\nlines: ${missed.join(' ')}\nbranches not taken (line:index): ${notTaken.join(' ')}`);
}
console.log(`| **all** | ${total.lines} | ${pct(total.linesRun, total.lines)} | ${total.branches} | ${pct(total.branchesRun, total.branches)} | ${total.uncalled} of ${total.functions} |`);
if (linesAt >= 0) writeFileSync(args[linesAt + 1], detail.join('\n') + '\n');
