// Detached windows in the real application with simulated prices: a chart's detach button opens a
// window with its own live chart, which follows the main window's symbol once linked and closes
// with the main window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { homeWithSimSource, withApp } from './driver.mjs';

// The active chart's symbol and last price once its bars are there, else null.
const legend = `
  const box = document.querySelector('#charts .chartbox.active');
  if (!box || !box.querySelector('.msg').hidden) return null;
  const spans = [...box.querySelectorAll('.legend > span')].map((s) => s.textContent);
  return /^\\d/.test(spans[2] ?? '') ? { sym: spans[0], last: spans[2] } : null;`;

async function popLabel(app) {
  for (let i = 0; i < 100; i++) {
    const pop = (await app.windows()).find((l) => l.startsWith('pop-'));
    if (pop) return pop;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('no detached window opened');
}

test('a detached window has its own live chart, follows the main window when linked and closes with it', () =>
  withApp({ home: homeWithSimSource() }, async (app) => {
    await app.loaded('main');
    await app.until(legend, (l) => l?.sym === 'SPX', { timeoutMs: 30000 });
    await app.eval(`document.querySelector('#charts .chartbox.active [data-a="pop"]').click(); return null;`);
    const pop = await popLabel(app);
    await app.loaded(pop);

    const first = await app.until(legend, (l) => l?.sym === 'SPX', { label: pop, timeoutMs: 30000 });
    await app.until(legend, (l) => l?.last !== first.last, { label: pop, timeoutMs: 15000 });
    assert.equal(await app.eval('return document.title', pop), 'SPX · Pemola Chart');
    assert.equal(await app.eval(`return document.getElementById('linkText').textContent`, pop), 'Independent');

    await app.eval(`document.getElementById('linkBtn').click(); return null;`, pop);
    await app.eval(`
      const box = document.getElementById('sym');
      box.value = 'NQ';
      box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
      return null;`);
    await app.until(legend, (l) => l?.sym === 'NQ', { label: pop, timeoutMs: 30000 });
    assert.equal(await app.eval('return document.title', pop), 'NQ · Pemola Chart');

    await app.close('main');
    await app.note((n) => n.note === 'window' && n.label === pop && n.event === 'destroyed');
    assert.equal((await app.waitExit()).code, 0);
  }));

