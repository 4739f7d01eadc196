// Runs the end-to-end test files one after another with the page built and the browser started once
// for all of them (each file started alone builds and launches its own). Arguments name files to run
// instead of the whole folder.
import { spawn } from 'node:child_process';
import { rmSync } from 'node:fs';
import { dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildPage, launchBrowserServer } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const files = process.argv.slice(2);
const dir = await buildPage();
const browser = await launchBrowserServer();
try {
  // Not spawnSync: the browser's server runs in this process and must go on answering.
  const run = spawn(process.execPath, ['--test', '--test-concurrency=1', ...(files.length ? files : [here])], {
    stdio: 'inherit',
    env: { ...process.env, PEMOLA_E2E_PAGE: dir, PEMOLA_E2E_BROWSER: browser.wsEndpoint() },
  });
  const code = await new Promise((ok) => run.on('exit', ok));
  process.exitCode = code ?? 1;
} finally {
  await browser.close();
  rmSync(dir, { recursive: true, force: true });
}
