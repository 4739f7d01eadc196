// Bar replay in the real application with simulated prices, driven with the mouse and keyboard
// through the X server: WebKitGTK gives the focus to a clicked button and to a list whose popup
// was used, where Chromium does not, and Space and the right arrow must still reach the chart.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { activeChartReady, displayOf, homeWithSimSource, popLabel, withApp, xInput } from './driver.mjs';

const box = `document.querySelector('#charts .chartbox.active')`;

// The replay button and bar of the active chart as the user sees them.
const replayView = `const b = ${box};
  const bar = b.querySelector('.replaybar');
  const q = (s) => bar.querySelector(s);
  return { on: b.querySelector('[data-a="replay"]').classList.contains('on'), hidden: bar.hidden, controls: bar.children.length,
    legend: b.querySelector('.legend').textContent, time: q('.rt')?.textContent ?? null, pnl: q('.pnl')?.textContent ?? null,
    play: q('[data-r="play"]')?.title ?? null, day: q('[data-r="day"]')?.value ?? null, focus: document.activeElement?.tagName }`;

// Where a window's page lies on the screen: the pointer is moved over it and the page says where it
// saw it.
async function pageOrigin(app, display, label) {
  const [sx, sy] = await app.eval('return [screenX, screenY]', label);
  await app.eval(`window.__seen = null; addEventListener('pointermove', (e) => { window.__seen = [e.clientX, e.clientY]; }); return 1`, label);
  xInput(display, ['move', sx + 300, sy + 300, 'wait', 100, 'move', sx + 301, sy + 301]);
  const [x, y] = await app.until('return window.__seen', (v) => v !== null, { label });
  return { x: sx + 301 - x, y: sy + 301 - y };
}

// Minutes of the day of a bar time "9:35".
const minutes = (time) => time.split(':').slice(0, 2).reduce((h, m) => Number(h) * 60 + Number(m));

async function replayByHand(app, display, label) {
  const origin = await pageOrigin(app, display, label);
  const click = async (selector) => {
    const [x, y] = await app.eval(`const r = ${box}.querySelector('${selector}').getBoundingClientRect();
      return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]`, label);
    xInput(display, ['move', origin.x + x, origin.y + y, 'wait', 80, 'click', 1, 'wait', 80]);
  };
  const view = () => app.eval(replayView, label);
  const until = (accept) => app.until(replayView, accept, { label });

  // The legend follows with the next frame.
  await click('[data-a="replay"]');
  let v = await until((s) => s.on && s.legend.includes('REPLAY'));
  assert.equal(v.hidden, false);
  assert.match(v.legend, /REPLAY (Mon|Tue|Wed|Thu|Fri) \d+\/\d+/);
  assert.deepEqual([v.time, v.pnl, v.play], ['9:30', '+0.00 pts', 'Play (Space)']);

  xInput(display, ['key', 'Right']);
  v = await until((s) => s.time !== '9:30');
  const stepMin = minutes(v.time) - minutes('9:30');

  // A long from this close; two candles later the profit is theirs; Flat keeps it.
  await click('[data-r="buy"]');
  xInput(display, ['key', 'Right', 'key', 'Right']);
  v = await until((s) => minutes(s.time) === minutes('9:30') + 3 * stepMin);
  await click('[data-r="flat"]');
  const closed = (await view()).pnl;
  xInput(display, ['key', 'Right']);
  v = await until((s) => minutes(s.time) === minutes('9:30') + 4 * stepMin);
  assert.equal(v.pnl, closed);

  // The step button keeps the focus after the click: Space then plays and the right arrow stops
  // play with one candle more, without the button being pressed again.
  await click('[data-r="step"]');
  v = await until((s) => minutes(s.time) === minutes('9:30') + 5 * stepMin);
  assert.equal(v.focus, 'BUTTON');
  xInput(display, ['key', 'space', 'key', 'Right']);
  v = await until((s) => s.play === 'Play (Space)' && s.time !== v.time);
  assert.equal(minutes(v.time), minutes('9:30') + 6 * stepMin);

  // A day chosen from the list restarts there with the practice trades cleared, and the list
  // gives the keys back to the chart.
  await click('[data-r="buy"]');
  xInput(display, ['key', 'Right']);
  const day = v.day;
  await click('[data-r="day"]');
  xInput(display, ['wait', 300, 'key', 'Down', 'key', 'Return']);
  v = await until((s) => s.day !== day);
  assert.deepEqual([v.time, v.pnl, v.focus], ['9:30', '+0.00 pts', 'BODY']);
  xInput(display, ['key', 'Right']);
  await until((s) => minutes(s.time) === minutes('9:30') + stepMin);

  await click('[data-r="exit"]');
  v = await until((s) => !s.on && !s.legend.includes('REPLAY'));
  assert.deepEqual([v.hidden, v.controls], [true, 0]);
}

test('a replay driven with the mouse and keys steps, trades, changes day and ends, in the main and a detached window', { timeout: 180000 }, () =>
  withApp({ home: homeWithSimSource() }, async (app) => {
    await app.loaded('main', 60000);
    await app.until(activeChartReady, (ready) => ready, { timeoutMs: 30000 });
    const display = displayOf(app);
    await replayByHand(app, display, 'main');

    await app.eval(`${box}.querySelector('[data-a="pop"]').click(); return null`);
    const pop = await popLabel(app);
    await app.loaded(pop, 60000);
    await app.until(activeChartReady, (ready) => ready, { label: pop, timeoutMs: 30000 });
    await replayByHand(app, display, pop);
  }));
