// The keyboard alone in the real application: keys pressed through the X server reach the page as
// WebKitGTK delivers them, and WebKit moves the focus in its own ways, which Chromium does not show.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { activeChartReady, displayOf, homeWithSimSource, withApp, xInput } from './driver.mjs';

// The focused element's id, or its tag name.
const focused = `const f = document.activeElement; return f?.id || f?.tagName || null`;

test('the About card closes on Escape after "Check for updates" was pressed from the keyboard', { timeout: 120000 }, () =>
  withApp({ home: homeWithSimSource() }, async (app) => {
    await app.loaded('main', 60000);
    await app.until(activeChartReady, (ready) => ready, { timeoutMs: 30000 });
    const display = displayOf(app);
    // The pointer rests on the window, which then has the keyboard without a window manager.
    xInput(display, ['move', 700, 500, 'wait', 100, 'move', 701, 501]);
    await app.eval(`document.getElementById('status').click(); return null`);
    await app.until(`return !document.getElementById('settings').hidden`, (open) => open);
    await app.eval(`document.getElementById('aboutLink').click(); return null`);
    await app.until(focused, (id) => id === 'abClose');

    xInput(display, ['press', 'Shift_L', 'key', 'Tab', 'release', 'Shift_L']);
    await app.until(focused, (id) => id === 'abCheck');
    xInput(display, ['key', 'Return']);
    // The check ends with one of its answers and the button as it was.
    await app.until(`const m = document.getElementById('abMsg'); return !m.hidden && !document.getElementById('abCheck').disabled`,
      (done) => done, { timeoutMs: 30000 });
    assert.equal(await app.eval(focused), 'abCheck');

    xInput(display, ['key', 'Escape']);
    await app.until(`return document.getElementById('about').hidden`, (hidden) => hidden, { timeoutMs: 5000 });
  }));
