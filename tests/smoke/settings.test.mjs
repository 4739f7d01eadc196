import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { withApp } from './driver.mjs';

const settingsFile = (home) => join(home, '.config', 'com.pemola.chart', 'settings.json');

function homeWithSettings(text) {
  const home = mkdtempSync(join(tmpdir(), 'pemola-home-'));
  if (text !== undefined) {
    mkdirSync(join(home, '.config', 'com.pemola.chart'), { recursive: true });
    writeFileSync(settingsFile(home), text);
  }
  return home;
}

test('the page reads the defaults, saves settings and reads back what it saved; the file is exact', () =>
  withApp({ home: homeWithSettings() }, async (app) => {
    await app.loaded('main');
    assert.deepEqual(await app.eval("return await pemola.invoke('get_settings')"),
      { source: 'ibkr', host: '127.0.0.1', port: 7496, client_id: 21 });
    assert.equal(existsSync(settingsFile(app.home)), false, 'defaults are never written by themselves');

    await app.eval(`window.__status = []; await pemola.listen('status', (e) => window.__status.push(e.payload));`);
    const saved = { source: 'sim', host: 'tws.local', port: 7497, client_id: -3 };
    assert.equal(await app.eval(`return await pemola.invoke('save_settings', { settings: ${JSON.stringify(saved)} })`), null);
    assert.deepEqual(await app.eval("return await pemola.invoke('get_settings')"), saved);
    assert.equal(readFileSync(settingsFile(app.home), 'utf8'),
      '{\n  "source": "sim",\n  "host": "tws.local",\n  "port": 7497,\n  "client_id": -3\n}');
    // The page's own charts may be trying the default broker port meanwhile; what matters is that
    // the save announces the simulated source.
    await app.until('return window.__status',
      (v) => v.some((e) => e.state === 'ok' && e.text === 'Sim prices (made up)'));

    // With the simulated source the TWS probe answers at once, in its fixed key order.
    const info = await app.eval("return JSON.stringify(await pemola.invoke('gateway_info'))");
    assert.equal(info, '{"up":true,"port":7497,"running":true,"other":null,"gateway":false,"can_open":false}');

    const refused = await app.eval(`try { await pemola.invoke('save_settings', { settings: { source: 'sim',
      host: 'h', port: -1, client_id: 1 } }); return 'saved'; } catch (e) { return e.message; }`);
    assert.match(refused, /^invalid args `settings` for command `save_settings`: invalid value: /);
    assert.deepEqual(await app.eval("return await pemola.invoke('get_settings')"), saved);

    const missing = await app.eval(`try { await pemola.invoke('history', { symbol: 'ES', tf: '5' }); return 'ran'; }
      catch (e) { return e.message; }`);
    assert.equal(missing, 'invalid args `ext` for command `history`: command history missing required key ext');
  }));

test('an IB Gateway port in settings.json is rewritten at start', () =>
  withApp({ home: homeWithSettings('{"source":"ibkr","host":"127.0.0.1","port":4002,"client_id":7}') }, async (app) => {
    await app.loaded('main');
    assert.deepEqual(await app.eval("return await pemola.invoke('get_settings')"),
      { source: 'ibkr', host: '127.0.0.1', port: 7497, client_id: 7 });
    assert.equal(readFileSync(settingsFile(app.home), 'utf8'),
      '{\n  "source": "ibkr",\n  "host": "127.0.0.1",\n  "port": 7497,\n  "client_id": 7\n}');
  }));
