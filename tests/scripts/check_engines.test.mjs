import assert from 'node:assert/strict';
import test from 'node:test';

import { excluded, satisfies } from '../../scripts/check-engines.mjs';

const ranges = [
  // range, does 18.20.4 satisfy it
  ['>=18', true],
  ['>=20', false],
  ['>= 18.20.5', false],
  ['^18.0.0 || >=20', true],
  ['^16.14.0 || ^18.20.5 || >=20', false],
  ['^14.17.0 || >=16', true],
  ['~18.20.0', true],
  ['~18.19', false],
  ['18', true],
  ['18.x', true],
  ['16.x || 20.x', false],
  ['>18', false],
  ['<=18', true],
  ['>=14 <19', true],
  ['>=14 <18.20.4', false],
  ['16 - 18.20', true],
  ['16 - 18.19', false],
  ['^0.18', false],
  ['*', true],
  ['', true],
];

for (const [range, expected] of ranges) {
  test(`Node 18.20.4 ${expected ? 'satisfies' : 'does not satisfy'} "${range}"`, () => {
    assert.equal(satisfies('18.20.4', range), expected);
  });
}

test('a range it cannot read is an error, not a pass', () => {
  assert.throws(() => satisfies('18.20.4', '>=eighteen'), /cannot read the version range/);
});

test('the lock is read package by package; the root and packages without engines are passed over', () => {
  const lock = {
    packages: {
      '': { name: 'ui', engines: { node: '>=99' } },
      'node_modules/esbuild': { version: '0.28.2', engines: { node: '>=18' } },
      'node_modules/playwright-core': { version: '1.66.0', engines: { node: '>=20' } },
      'node_modules/a/node_modules/b': { version: '2.0.0', engines: { node: '^20 || ^22' } },
      'node_modules/no-engines': { version: '1.0.0' },
    },
  };
  assert.deepEqual(excluded(lock), ['playwright-core@1.66.0 (node >=20)', 'b@2.0.0 (node ^20 || ^22)']);
});
