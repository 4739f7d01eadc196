// Fails when an #include in src/ reaches a layer that is not below its own: up, or sideways to a
// sibling. The order is the one src/CMakeLists.txt builds the layers in (PEMOLA_LAYERS: lowest
// first, siblings on one line). An include without a folder is one of the file's own folder; files
// directly in src/ (main.cpp) stand above every layer.
//   node scripts/check-layers.mjs [src folder]
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

// The layer order: a map from layer name to its level (0 lowest).
export function readLayers(cmakeText) {
  const block = /set\(PEMOLA_LAYERS([^)]*)\)/.exec(cmakeText);
  if (!block) throw new Error('src/CMakeLists.txt has no set(PEMOLA_LAYERS ...)');
  const levels = new Map();
  [...block[1].matchAll(/"([^"]*)"/g)].forEach((line, level) => {
    for (const layer of line[1].split(/\s+/).filter(Boolean)) levels.set(layer, level);
  });
  return levels;
}

function sourceFiles(folder) {
  const files = [];
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) files.push(...sourceFiles(path));
    else if (/\.(h|hpp|cpp|cc)$/.test(name)) files.push(path);
  }
  return files;
}

// Every include that breaks the order, as "file:line: text" lines.
export function violations(srcFolder) {
  const levels = readLayers(readFileSync(join(srcFolder, 'CMakeLists.txt'), 'utf8'));
  const out = [];
  for (const file of sourceFiles(srcFolder)) {
    const path = relative(srcFolder, file).split(sep);
    const own = path.length > 1 ? path[0] : null;
    if (own !== null && !levels.has(own)) {
      out.push(`${path.join('/')}: the folder ${own} is not a layer in src/CMakeLists.txt`);
      continue;
    }
    readFileSync(file, 'utf8').split('\n').forEach((line, index) => {
      const include = /^\s*#\s*include\s*"([^"]+)"/.exec(line);
      if (!include) return;
      const parts = include[1].split('/');
      if (parts.length === 1) return;
      const target = parts[0];
      const where = `${path.join('/')}:${index + 1}`;
      if (!levels.has(target)) {
        out.push(`${where}: "${include[1]}" is in no layer`);
      } else if (own !== null && target !== own && levels.get(target) >= levels.get(own)) {
        const how = levels.get(target) === levels.get(own) ? 'a sibling' : 'a higher layer';
        out.push(`${where}: ${own} includes "${include[1]}" of ${how}`);
      }
    });
  }
  return out;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const src = process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), '..', 'src');
  const bad = violations(src);
  if (bad.length > 0) {
    console.error('Includes that cross the layer order of src/CMakeLists.txt (down only):');
    for (const line of bad) console.error(`  ${line}`);
    process.exit(1);
  }
  console.log('every include in src/ goes down the layer order');
}
