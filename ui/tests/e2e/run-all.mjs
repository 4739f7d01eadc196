// Runs the end-to-end test files one after another with the page built once for all of them (each
// file started alone builds its own). Arguments name files to run instead of the whole folder.
import { spawnSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import { dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildPage } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const files = process.argv.slice(2);
const dir = await buildPage();
try {
  const run = spawnSync(process.execPath, ['--test', '--test-concurrency=1', ...(files.length ? files : [here])], {
    stdio: 'inherit',
    env: { ...process.env, PEMOLA_E2E_PAGE: dir },
  });
  process.exitCode = run.status ?? 1;
} finally {
  rmSync(dir, { recursive: true, force: true });
}
