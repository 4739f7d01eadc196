import assert from 'node:assert/strict';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import test from 'node:test';
import { fileURLToPath } from 'node:url';

import { readLayers, violations } from '../../scripts/check-layers.mjs';

const realSrc = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'src');

function withTree(files, body) {
  const root = mkdtempSync(join(tmpdir(), 'pemola-layers-'));
  try {
    for (const [path, text] of Object.entries(files)) {
      mkdirSync(dirname(join(root, path)), { recursive: true });
      writeFileSync(join(root, path), text);
    }
    return body(root);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

test('the order is read from PEMOLA_LAYERS, lowest first, siblings on one line', () => {
  const levels = readLayers('set(PEMOLA_LAYERS\n  "low"\n  "mid side"\n  "top"\n)\nforeach(x)');
  assert.deepEqual([...levels], [['low', 0], ['mid', 1], ['side', 1], ['top', 2]]);
  assert.throws(() => readLayers('add_subdirectory(low)'), /no set\(PEMOLA_LAYERS/);
});

test('includes that go down pass; up, sideways and outside every layer fail', () => {
  const files = {
    'CMakeLists.txt': 'set(PEMOLA_LAYERS\n  "low"\n  "mid side"\n  "top"\n)\n',
    'low/a.h': '#pragma once\n#include <vector>\n#include "low/b.h"\n',
    'low/b.h': '#pragma once\n',
    'low/up.cpp': '#include "low/a.h"\n#include "top/e.h"\n',
    'mid/m.h': '#pragma once\n#include "low/a.h"\n',
    'mid/nowhere.cpp': '#include "mid/m.h"\n  #  include "generated/table.h"\n',
    'side/s.cpp': '#include "low/a.h"\n#include "mid/m.h"\n',
    'top/e.h': '#pragma once\n#include "mid/m.h"\n#include "side/s.h"\n#include "e_internal.h"\n',
    'stray/x.h': '#pragma once\n',
    'main.cpp': '#include "top/e.h"\n',
  };
  withTree(files, (root) => {
    assert.deepEqual(violations(root).sort(), [
      'low/up.cpp:2: low includes "top/e.h" of a higher layer',
      'mid/nowhere.cpp:2: "generated/table.h" is in no layer',
      'side/s.cpp:2: side includes "mid/m.h" of a sibling',
      'stray/x.h: the folder stray is not a layer in src/CMakeLists.txt',
    ]);
  });
});

test('the back end keeps its order, and one include up in it is caught', () => {
  assert.deepEqual(violations(realSrc), []);
  const root = mkdtempSync(join(tmpdir(), 'pemola-layers-'));
  try {
    cpSync(realSrc, root, { recursive: true });
    const feeds = join(root, 'broker', 'feeds.cpp');
    writeFileSync(feeds, readFileSync(feeds, 'utf8').replace('#include "broker/feeds.h"', '#include "broker/feeds.h"\n#include "app/app.h"'));
    assert.deepEqual(violations(root), ['broker/feeds.cpp:2: broker includes "app/app.h" of a higher layer']);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});
