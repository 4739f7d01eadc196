// The top bar in the real application with simulated prices: a symbol typed into the symbol box
// and a timeframe picked from the menu load the active chart again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { homeWithSimSource, withApp } from './driver.mjs';

// The active chart's legend (symbol, timeframe, last price) once its bars are there.
const activeLegend = `
  const box = document.querySelector('#charts .chartbox.active');
  if (!box || !box.querySelector('.msg').hidden) return null;
  return [...box.querySelectorAll('.legend > span')].slice(0, 3).map((s) => s.textContent);`;

test('a typed symbol and a picked timeframe reload the active chart', () =>
  withApp({ home: homeWithSimSource() }, async (app) => {
    await app.loaded('main');
    await app.until(`return document.getElementById('statusText').textContent`, (t) => t === 'Sim prices (made up)');
    await app.until(activeLegend, (l) => l?.[0] === 'SPX' && /^\d/.test(l[2] ?? ''), { timeoutMs: 30000 });

    await app.eval(`
      const box = document.getElementById('sym');
      box.focus();
      box.value = ' /nq';
      box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
      return null;`);
    const nq = await app.until(activeLegend, (l) => l?.[0] === 'NQ' && /^\d/.test(l[2] ?? ''), { timeoutMs: 30000 });
    assert.equal(nq[1], '5m');
    assert.equal(await app.eval(`return document.getElementById('sym').value`), 'NQ');
    assert.equal(await app.eval(`return document.getElementById('prevSym').textContent`), 'SPX');

    await app.eval(`
      document.getElementById('tfBtn').click();
      document.querySelector('#tfMenu [data-tf="15"]').click();
      return null;`);
    const fifteen = await app.until(activeLegend, (l) => l?.[1] === '15m' && /^\d/.test(l[2] ?? ''), { timeoutMs: 30000 });
    assert.equal(fifteen[0], 'NQ');
    assert.equal(await app.eval(`return document.getElementById('tfLab').textContent`), '15m');
    assert.equal(await app.eval(`return document.getElementById('tfMenu').hidden`), true);
  }));
