// What the desktop's handlers receive from the application: a stand-in handler, registered as the
// user's default for web links, records its arguments and environment.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { homeWithSimSource, sleep, withApp } from './driver.mjs';

// Registers a handler for https links in `home` that writes its process and session ids, then its
// arguments, one per line, then a blank line and its environment, into `report`.
function registerLinkHandler(home, report) {
  const handler = join(home, 'record-link');
  writeFileSync(handler, `#!/bin/sh
{ echo "$$ $(cut -d' ' -f6 /proc/$$/stat)"; for a in "$@"; do printf '%s\\n' "$a"; done; echo; env; } > '${report}.tmp' && mv '${report}.tmp' '${report}'
`);
  chmodSync(handler, 0o755);
  const applications = join(home, '.local', 'share', 'applications');
  mkdirSync(applications, { recursive: true });
  writeFileSync(join(applications, 'record-link.desktop'),
    `[Desktop Entry]\nType=Application\nName=Record link\nExec=${handler} %u\nMimeType=x-scheme-handler/https;\n`);
  writeFileSync(join(home, '.config', 'mimeapps.list'), '[Default Applications]\nx-scheme-handler/https=record-link.desktop\n');
}

async function waitForFile(path) {
  for (let i = 0; i < 200 && !existsSync(path); i++) await sleep(50);
  return readFileSync(path, 'utf8');
}

// The application sets a variable or two in its own environment for the web view's sake (a UTF-8
// locale, the script engine's collections); a browser started for a link must get the user's. It
// leads a session of its own, so that the terminal the application was started from takes it along
// neither on Ctrl+C nor when it closes.
test('a link reaches the browser as the one argument, with the user\u2019s environment, in a session of its own', () => {
  const home = homeWithSimSource();
  const report = join(home, 'link-report');
  registerLinkHandler(home, report);
  const env = { LANG: 'C', LC_ALL: undefined, JSC_useGenerationalGC: undefined };
  return withApp({ home, env }, async (app) => {
    await app.loaded('main');
    const link = 'https://pemola.example/pemola-chart/setup?from=app&q=a%20b#part-2';
    assert.equal(await app.eval(`return await pemola.invoke('open_url', { url: ${JSON.stringify(link)} })`), null);
    const [args, environment] = (await waitForFile(report)).split('\n\n');
    const [ids, ...received] = args.split('\n');
    assert.deepEqual(received, [link]);
    const [pid, session] = ids.split(' ');
    assert.equal(session, pid, 'the browser is in the application\u2019s session');
    const variables = Object.fromEntries(environment.split('\n').filter(Boolean).map((line) => line.split(/=(.*)/s).slice(0, 2)));
    assert.deepEqual(
      { LANG: variables.LANG, LC_ALL: variables.LC_ALL, JSC_useGenerationalGC: variables.JSC_useGenerationalGC },
      { LANG: 'C', LC_ALL: undefined, JSC_useGenerationalGC: undefined });
  });
});
