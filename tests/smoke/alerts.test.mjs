// Alerts in the real application with simulated prices: a tick from the back end that crosses an
// alert fires it, and the main window asks the desktop for the user's attention.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { homeWithSimSource, withApp } from './driver.mjs';

// Far above any made-up YM price, so only the ticks this test sends can reach it.
const ALERT = { sym: 'YM', label: '1000000.00', price: 1000000, id: 7.5, made: 1 };
const tick = (price) => ({ symbol: 'YM', t: Date.now(), price, size: 1, side: 0 });

test('a crossed alert shows its note and asks for the window\u2019s attention', () =>
  withApp({ home: homeWithSimSource() }, async (app) => {
    await app.loaded('main');
    await app.eval(`localStorage.setItem('qv.alerts', ${JSON.stringify(JSON.stringify([ALERT]))}); location.reload(); return null;`);
    await app.until(`return document.querySelectorAll('#alertList .arow').length`, (n) => n === 1, { timeoutMs: 30000 });

    await app.emit('tick', tick(999999));
    await app.emit('tick', tick(1000001));
    const asked = await app.note((n) => n.note === 'invoke' && n.command === 'plugin:window|request_attention');
    assert.equal(asked.label, 'main');
    const reply = await app.note((n) => n.note === 'reply' && n.command === 'plugin:window|request_attention');
    assert.equal(reply.ok, true);

    // The simulated prices may ring a level bell too, before or after the alert: its note is the
    // one about YM crossing. None may say that a write was refused.
    const notes = await app.until(`return [...document.querySelectorAll('#toasts .toast .body')].map((b) => b.textContent)`,
      (texts) => texts.some((t) => t.startsWith('YM crossed')));
    assert.match(notes.find((t) => t.startsWith('YM crossed')), /^YM crossed 1000000\.00 \u2191/);
    assert.ok(!notes.some((t) => t.startsWith('Not saved')), notes.join('\n'));
    assert.equal(await app.eval(`return localStorage.getItem('qv.alerts')`), '[]');
  }));
