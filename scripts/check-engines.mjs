// Fails when a package locked in ui/package-lock.json declares an `engines.node` range that leaves
// out Debian 12's Node.js, the one the test command runs on. A machine with a newer Node would hide
// such a package until the tests are run on Debian 12 itself.
//   node scripts/check-engines.mjs [package-lock.json]
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

// Debian 12's nodejs package (bookworm main and security).
export const debianNode = '18.20.4';

function parseVersion(text) {
  const m = /^v?(\d+|[xX*])(?:\.(\d+|[xX*]))?(?:\.(\d+|[xX*]))?(?:-[0-9A-Za-z.-]+)?(?:\+[0-9A-Za-z.-]+)?$/.exec(text);
  if (!m) return null;
  // Missing or wildcard parts stay null: "18" and "18.x" mean any 18.
  const part = (p) => (p === undefined || /^[xX*]$/.test(p) ? null : Number(p));
  return [part(m[1]), part(m[2]), part(m[3])];
}

function compare(a, b) {
  for (let i = 0; i < 3; i++) if (a[i] !== b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// The comparators one partial version stands for, as [operator, full version] pairs.
function expand(op, parts) {
  const known = parts.findIndex((p) => p === null);
  const fixed = known < 0 ? 3 : known;
  const low = parts.map((p) => p ?? 0);
  const bump = (i) => low.map((p, j) => (j < i ? p : j === i ? p + 1 : 0));
  if (fixed === 0) return op === '<' || op === '>' ? [['<', [0, 0, 0]]] : [];
  switch (op) {
    case '^': {
      const first = low.findIndex((p, i) => p !== 0 || i === fixed - 1);
      return [['>=', low], ['<', bump(Math.min(first, fixed - 1))]];
    }
    case '~':
      return [['>=', low], ['<', bump(Math.min(1, fixed - 1))]];
    case '':
    case '=':
      return fixed === 3 ? [['=', low]] : [['>=', low], ['<', bump(fixed - 1)]];
    case '>':
      return fixed === 3 ? [['>', low]] : [['>=', bump(fixed - 1)]];
    case '<=':
      return fixed === 3 ? [['<=', low]] : [['<', bump(fixed - 1)]];
    default: // '>=' and '<'
      return [[op, low]];
  }
}

function holds([op, bound], version) {
  const c = compare(version, bound);
  return { '>=': c >= 0, '>': c > 0, '<=': c <= 0, '<': c < 0, '=': c === 0 }[op];
}

// Whether `version` (a full x.y.z) lies in the npm range `range`. Throws on a range it cannot read,
// so an unusual form is looked at rather than waved through.
export function satisfies(version, range) {
  const v = parseVersion(version);
  return range.split('||').some((alternative) => {
    let text = alternative.trim();
    const hyphen = /^(\S+)\s+-\s+(\S+)$/.exec(text);
    if (hyphen) text = `>=${hyphen[1]} <=${hyphen[2]}`;
    const words = text.replace(/(>=|<=|>|<|=|\^|~)\s+/g, '$1').split(/\s+/).filter(Boolean);
    if (words.length === 0) return true;
    return words.every((word) => {
      const m = /^(>=|<=|>|<|=|\^|~)?(.*)$/.exec(word);
      const parts = parseVersion(m[2]);
      if (!parts) throw new Error(`cannot read the version range "${range}"`);
      return expand(m[1] ?? '', parts).every((comparator) => holds(comparator, v));
    });
  });
}

// The locked packages whose engines.node leaves out `node`, as "name@version (range)" texts.
export function excluded(lock, node = debianNode) {
  const out = [];
  for (const [path, entry] of Object.entries(lock.packages ?? {})) {
    const range = entry.engines?.node;
    if (!path || typeof range !== 'string') continue;
    if (!satisfies(node, range)) out.push(`${path.replace(/^.*node_modules\//, '')}@${entry.version} (node ${range})`);
  }
  return out;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const file = process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), '..', 'ui', 'package-lock.json');
  const bad = excluded(JSON.parse(readFileSync(file, 'utf8')));
  if (bad.length > 0) {
    console.error(`These locked packages do not run on Debian 12's Node.js ${debianNode}:`);
    for (const line of bad) console.error(`  ${line}`);
    process.exit(1);
  }
  console.log(`every locked package runs on Node.js ${debianNode}`);
}
