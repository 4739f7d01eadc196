import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { withApp } from './driver.mjs';

function simHome() {
  const home = mkdtempSync(join(tmpdir(), 'pemola-home-'));
  mkdirSync(join(home, '.config', 'com.pemola.chart'), { recursive: true });
  writeFileSync(join(home, '.config', 'com.pemola.chart', 'settings.json'),
    '{"source":"sim","host":"127.0.0.1","port":7496,"client_id":21}');
  return home;
}

// How many of the made-up SPX fills (10:32 and 11:07 New York) have happened by now.
function demoFillsDue() {
  const parts = new Intl.DateTimeFormat('en-US', { timeZone: 'America/New_York', hourCycle: 'h23',
    hour: '2-digit', minute: '2-digit', second: '2-digit' }).formatToParts(new Date());
  const value = (type) => Number(parts.find((p) => p.type === type).value);
  const second = value('hour') * 3600 + value('minute') * 60 + value('second');
  return (second > 10 * 3600 + 32 * 60 ? 1 : 0) + (second > 11 * 3600 + 7 * 60 ? 1 : 0);
}

const levelKeys = ['pdh', 'pdl', 'pc', 'onh', 'onl', 'orh', 'orl', 'open', 'hod', 'lod', 'pwh', 'pwl', 'em', 'on_source'];

test('history, cached, get_levels and fills answer the page with the simulated source', () =>
  withApp({ home: simHome() }, async (app) => {
    await app.loaded('main');
    const dueBefore = demoFillsDue();
    // Sent back as JSON text: the driver's own conversion of page objects does not keep key order.
    const got = JSON.parse(await app.eval(`
      const call = async (command, args) => {
        try { return await pemola.invoke(command, args); } catch (e) { return { error: e.message }; }
      };
      const hours = await call('history', { symbol: ' /es ', tf: '60', ext: true });
      const seconds = await call('history', { symbol: 'SPY', tf: '15s', ext: false });
      return JSON.stringify({
        hourCount: hours.length,
        barKeys: Object.keys(hours[0]),
        ascending: hours.every((b, i) => i === 0 || b.t > hours[i - 1].t),
        lastT: hours[hours.length - 1].t,
        secondsIsList: Array.isArray(seconds),
        weekly: await call('history', { symbol: 'SPX', tf: 'W', ext: false }),
        unknown: await call('history', { symbol: 'ES', tf: 'd', ext: true }),
        badSymbol: await call('history', { symbol: 'E$', tf: '5', ext: true }),
        cached: await call('cached', { symbol: 'ES', tf: '60', ext: true }),
        cachedOther: await call('cached', { symbol: 'ES', tf: '../../x', ext: true }),
        levels: await call('get_levels', { symbol: 'spx' }),
        ndxLevels: await call('get_levels', { symbol: 'NDX' }),
        fills: await call('fills', { symbol: 'SPX' }),
        esFills: await call('fills', { symbol: 'ES' }),
      });`));
    const dueAfter = demoFillsDue();

    // A year of ES hour bars, oldest first, in the record's key order.
    assert.ok(got.hourCount > 5000, `${got.hourCount} hour bars`);
    assert.deepEqual(got.barKeys, ['t', 'o', 'h', 'l', 'c', 'v']);
    assert.equal(got.ascending, true);
    assert.ok(got.lastT <= Date.now() / 1000);
    assert.equal(got.secondsIsList, true);
    // Weekly bars start on Monday 00:00 New York.
    assert.ok(got.weekly.length > 150);
    for (const bar of got.weekly.slice(-3)) {
      const day = new Intl.DateTimeFormat('en-US', { timeZone: 'America/New_York', weekday: 'short', hour: '2-digit',
        minute: '2-digit', hourCycle: 'h23' }).format(new Date(bar.t * 1000));
      assert.equal(day, 'Mon 00:00');
    }
    assert.deepEqual(got.unknown, { error: 'unknown timeframe d' });
    assert.deepEqual(got.badSymbol, { error: '"E$" is not a symbol' });

    // The simulated source has no cache, and nothing was written.
    assert.deepEqual(got.cached, []);
    assert.deepEqual(got.cachedOther, []);
    assert.equal(existsSync(join(app.home, '.local', 'share', 'com.pemola.chart', 'bars')), false);

    // Levels: all fourteen keys in order; SPX takes its overnight range from ES, NDX from itself.
    assert.deepEqual(Object.keys(got.levels), levelKeys);
    assert.equal(got.levels.on_source, 'ES');
    assert.equal(got.levels.em, got.levels.open === null ? null : 38.5);
    for (const key of levelKeys.slice(0, 13)) assert.ok(got.levels[key] === null || typeof got.levels[key] === 'number', key);
    assert.ok(typeof got.levels.pdh === 'number');
    assert.deepEqual(Object.keys(got.ndxLevels), levelKeys);
    assert.equal(got.ndxLevels.on_source, null);

    // The made-up SPX fills of the day whose time has passed; unless the call straddled one of them.
    if (dueBefore === dueAfter) assert.equal(got.fills.length, dueBefore);
    for (const fill of got.fills) {
      assert.deepEqual(Object.keys(fill), ['t', 'buy', 'qty', 'price', 'what']);
      assert.equal(fill.what, 'SPX 7705C');
    }
    assert.deepEqual(got.esFills, []);
  }));
