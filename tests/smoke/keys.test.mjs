// The keyboard alone in the real application: keys pressed through the X server reach the page as
// WebKitGTK delivers them, and WebKit moves the focus in its own ways, which Chromium does not show.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { activeChartReady, displayOf, homeWithSimSource, popLabel, withApp, xInput } from './driver.mjs';

// Runs the application under a window manager, which gives the keyboard to one window at a time,
// as a desktop does, instead of to whichever window the pointer is over.
const underWindowManager = ['sh', '-c', 'openbox --sm-disable >/dev/null 2>&1 & exec "$@"', 'sh'];

// Page script: every key pressed in the page is noted, with where the focus was.
const noteKeys = `window.__keys = [];
  addEventListener('keydown', (e) => window.__keys.push(e.key), true);
  return null`;
const keysSeen = 'return window.__keys';
// The active drawing tool, which an Alt letter chooses.
const tool = `return document.querySelector('[data-tool].on')?.dataset.tool ?? null`;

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

test('under a window manager the keys follow the window that has the focus: a detached window, the folder dialog, Alt+Tab', { timeout: 240000 }, () =>
  withApp({ home: homeWithSimSource(), launcher: underWindowManager }, async (app) => {
    await app.loaded('main', 60000);
    await app.until(activeChartReady, (ready) => ready, { timeoutMs: 30000 });
    const display = displayOf(app);
    const altKey = (letter) => xInput(display, ['press', 'Alt_L', 'key', letter, 'release', 'Alt_L']);
    // The window manager takes the keyboard for its window switch once Alt+Tab is down and ends
    // the switch when Alt comes up; a release sent before it has the keyboard would leave it
    // switching, with the keyboard held.
    const windowSwitch = ['press', 'Alt_L', 'wait', 100, 'key', 'Tab', 'wait', 200, 'release', 'Alt_L'];
    // A click on the top bar's brand gives the main window the focus.
    xInput(display, ['move', 40, 40, 'wait', 100, 'click', 1]);
    await app.until('return document.hasFocus()', (focus) => focus);
    await app.eval(noteKeys);

    // A detached window takes the focus when it opens, and its chart the keys.
    await app.eval(`document.querySelector('#charts .chartbox.active [data-a="pop"]').click(); return null`);
    const pop = await popLabel(app);
    await app.loaded(pop, 60000);
    await app.until(activeChartReady, (ready) => ready, { label: pop, timeoutMs: 30000 });
    await app.until('return document.hasFocus()', (focus) => focus, { label: pop });
    await app.eval(noteKeys, pop);
    altKey('r');
    assert.equal(await app.until(tool, (t) => t === 'ray', { label: pop }), 'ray');
    assert.deepEqual(await app.eval(keysSeen), [], 'keys for the detached window reached the main one');

    // The alert menu goes when its window loses the focus to another one.
    const plot = await app.eval(`const r = document.querySelector('#charts .chartbox.active > canvas:not(.pointer)').getBoundingClientRect();
      return [Math.round(r.left + 40), Math.round(r.top + r.height * 0.4)]`, pop);
    const [popX, popY] = await app.eval('return [screenX, screenY]', pop);
    xInput(display, ['key', 'Escape', 'move', popX + plot[0], popY + plot[1] + 40, 'wait', 100, 'click', 3]);
    await app.until(`return !document.getElementById('ctxmenu').hidden`, (shown) => shown, { label: pop });
    xInput(display, windowSwitch);
    await app.until('return document.hasFocus()', (focus) => focus);
    await app.until(`return document.getElementById('ctxmenu').hidden`, (hidden) => hidden, { label: pop });
    altKey('b');
    assert.equal(await app.until(tool, (t) => t === 'rect'), 'rect');

    // Back to the detached window with Alt+Tab, which the window manager then closes with Alt+F4:
    // the main window has the focus again and its chart the keys.
    xInput(display, windowSwitch);
    await app.until('return document.hasFocus()', (focus) => focus, { label: pop });
    xInput(display, ['press', 'Alt_L', 'wait', 100, 'key', 'F4', 'wait', 100, 'release', 'Alt_L']);
    for (let i = 0; i < 100 && (await app.windows()).includes(pop); i++) await new Promise((r) => setTimeout(r, 100));
    assert.deepEqual(await app.windows(), ['main']);
    await app.until('return document.hasFocus()', (focus) => focus);
    altKey('f');
    assert.equal(await app.until(tool, (t) => t === 'fib'), 'fib');

    // The folder dialog of the settings, opened and cancelled from the keyboard, gives the focus
    // back to the list it was chosen from.
    xInput(display, ['key', 'Escape']);
    await app.eval(`document.getElementById('status').click(); return null`);
    await app.until(`return !document.getElementById('settings').hidden`, (open) => open);
    await app.eval(`document.getElementById('setSnapTo').focus(); return null`);
    xInput(display, ['key', 'Down', 'key', 'Down']);
    await app.until('return document.hasFocus()', (focus) => !focus);
    xInput(display, ['key', 'Escape']);
    await app.until('return document.hasFocus()', (focus) => focus);
    assert.equal(await app.until(focused, (id) => id === 'setSnapTo'), 'setSnapTo');
    assert.equal(await app.eval(`return document.getElementById('setSnapTo').value`), 'downloads');
    await app.eval(`document.getElementById('setCancel').click(); return null`);
    altKey('t');
    assert.equal(await app.until(tool, (t) => t === 'trend'), 'trend');
  }));
