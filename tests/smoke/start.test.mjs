import { test } from 'node:test';
import assert from 'node:assert/strict';
import { displayOf, sleep, withApp, xInput } from './driver.mjs';

test('the main window loads the embedded page, talks over the bridge and exits with 0', () =>
  withApp({}, async (app) => {
    const loaded = await app.loaded('main');
    assert.equal(loaded.uri, 'app://localhost/index.html');
    assert.deepEqual(await app.windows(), ['main']);

    // The page asks the host for the version: the call and its answer cross the bridge.
    assert.equal(await app.eval("return await pemola.invoke('plugin:app|version')"), '1.0.8');
    const call = await app.note((n) => n.note === 'invoke' && n.command === 'plugin:app|version');
    assert.equal(call.label, 'main');
    const reply = await app.note((n) => n.note === 'reply' && n.command === 'plugin:app|version');
    assert.deepEqual([reply.ok, reply.body], [true, '"1.0.8"']);

    // Fonts and style sheet come from the embedded assets.
    const fonts = await app.eval(`
      await document.fonts.load('13px "IBM Plex Sans"');
      await document.fonts.load('500 13px "IBM Plex Mono"');
      return [document.fonts.check('13px "IBM Plex Sans"'), document.fonts.check('500 13px "IBM Plex Mono"')];`);
    assert.deepEqual(fonts, [true, true]);

    // An event pushed from the back end reaches the page's listeners.
    await app.eval(`window.__got = []; await pemola.listen('status', (e) => window.__got.push(e.payload));`);
    // The application's own connection attempt may report its status meanwhile, so look for
    // the pushed event among whatever arrives.
    const pushed = { state: 'ok', text: 'Pushed by the smoke test' };
    await app.emit('status', pushed);
    const got = await app.until('return window.__got', (v) => v.some((e) => e.text === pushed.text));
    assert.deepEqual(got.filter((e) => e.text === pushed.text), [pushed]);

    await app.close('main');
    const end = await app.waitExit();
    assert.equal(end.code, 0, app.stderr);
  }));

test('unknown assets fail, unknown commands are refused, and the page cannot leave its origin', () =>
  withApp({}, async (app) => {
    await app.loaded('main');
    const missing = await app.eval(`
      try { const r = await fetch('/assets/nothing-here.js'); return 'status ' + r.status; }
      catch (e) { return 'failed'; }`);
    assert.equal(missing, 'failed');
    assert.equal(await app.eval(`const r = await fetch('/assets/app.css'); return r.ok;`), true);

    // A name is matched whole and byte for byte: one that only begins with a command's name, up to
    // a NUL character, is another name, and the refusal names it as it was sent.
    for (const name of ['Fills', 'get_settings\u0000x', 'fillsé']) {
      const unknown = await app.eval(`
        try { await pemola.invoke(${JSON.stringify(name)}, {symbol: 'SPX'}); return 'answered'; }
        catch (e) { return e instanceof Error ? e.message : 'not an Error'; }`);
      assert.equal(unknown, `Command ${name} not found`);
    }

    // A frame may not load a foreign page; and the page itself cannot leave its origin.
    const foreign = await app.eval(`
      const frame = document.createElement('iframe');
      frame.src = 'data:text/html,<script>parent.postMessage("loaded", "*")<\\/script>';
      const answer = new Promise((r) => window.addEventListener('message', (e) => r(e.data), { once: true }));
      document.body.appendChild(frame);
      return await Promise.race([answer, new Promise((r) => setTimeout(() => r('refused'), 1000))]);`);
    assert.equal(foreign, 'refused');
    await app.eval(`location.href = 'https://example.com/'; return null;`);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await app.eval('return location.href'), 'app://localhost/index.html');
  }));

test('the page loads and runs nothing foreign, and only its top frame reaches commands', () =>
  withApp({}, async (app) => {
    await app.loaded('main');
    // Every attempt to run or reach something outside is a policy violation, eval included.
    const blocked = await app.eval(`
      const seen = [];
      document.addEventListener('securitypolicyviolation', (e) => seen.push(e.effectiveDirective + ' ' + e.blockedURI));
      let evaluated = 'ran';
      try { eval('1'); } catch (e) { evaluated = e.name; }
      fetch('https://example.com/data').catch(() => {});
      new Image().src = 'https://example.com/pixel.png';
      const script = document.createElement('script');
      script.src = 'https://example.com/tool.js';
      document.head.append(script);
      try { new WebSocket('wss://example.com/socket'); } catch (e) {}
      const frame = document.createElement('iframe');
      frame.src = 'app://localhost/index.html';
      document.body.append(frame);
      for (let i = 0; i < 200 && seen.length < 6; i++) await new Promise((r) => setTimeout(r, 10));
      frame.remove();
      return { evaluated, seen: seen.sort() };`);
    assert.equal(blocked.evaluated, 'EvalError');
    const directives = blocked.seen.map((entry) => entry.split(' ')[0]);
    for (const directive of ['connect-src', 'img-src', 'frame-src'])
      assert.ok(directives.includes(directive), `${directive} in ${blocked.seen}`);
    assert.ok(directives.some((d) => d.startsWith('script-src')), `script-src in ${blocked.seen}`);
    assert.ok(blocked.seen.some((entry) => entry.includes('tool.js')), blocked.seen.join());
    assert.ok(blocked.seen.some((entry) => entry.includes('wss://example.com')), blocked.seen.join());

    // The raw message handler: from a sub-frame, and from the top frame without the bridge.
    const raw = await app.eval(`
      const call = (handler) => handler.postMessage(['get_settings', '{}']).then(() => 'answered', (e) => String(e.message || e));
      const frame = document.createElement('iframe');
      document.body.append(frame);
      const fromFrame = frame.contentWindow.webkit && frame.contentWindow.webkit.messageHandlers.pemola
        ? await call(frame.contentWindow.webkit.messageHandlers.pemola) : 'no handler';
      frame.remove();
      const fromTop = await call(window.webkit.messageHandlers.pemola);
      const throughBridge = await pemola.invoke('get_settings').then(() => 'answered', (e) => e.message);
      return { fromFrame, fromTop, throughBridge };`);
    assert.ok(raw.fromFrame === 'not allowed' || raw.fromFrame === 'no handler', raw.fromFrame);
    assert.equal(raw.fromTop, 'not allowed');
    assert.equal(raw.throughBridge, 'answered');
  }));

test('pop-out windows: made by the page, closed alone, destroyed with the main window', () =>
  withApp({}, async (app) => {
    await app.loaded('main');
    const open = (id) => app.eval(`await pemola.window.create('pop-${id}', { url: 'index.html?pop=${id}',
      title: 'ES 5m', width: 600, height: 400, center: true, minWidth: 520, minHeight: 320 }); return true;`);
    await open(1);
    await open(2);
    await app.loaded('pop-1');
    assert.deepEqual((await app.windows()).sort(), ['main', 'pop-1', 'pop-2']);
    assert.equal(await app.eval('return pemola.window.label', 'pop-1'), 'pop-1');

    const refused = await app.eval(`try { await pemola.window.create('other', { url: 'index.html' }); return 'made'; }
      catch (e) { return e.message; }`);
    assert.match(refused, /pop-/);
    const foreign = await app.eval(`try { await pemola.window.create('pop-9', { url: 'https://example.com/' }); return 'made'; }
      catch (e) { return e.message; }`);
    assert.match(foreign, /own page/);

    // Closing a pop-out leaves the rest running.
    await app.eval('await pemola.window.close(); return null;', 'pop-1').catch(() => null);
    await app.note((n) => n.note === 'window' && n.label === 'pop-1' && n.event === 'destroyed');
    assert.deepEqual((await app.windows()).sort(), ['main', 'pop-2']);

    await app.close('main');
    await app.note((n) => n.note === 'window' && n.label === 'pop-2' && n.event === 'destroyed');
    assert.equal((await app.waitExit()).code, 0);
  }));

test('wrong argument types to every host command are answered with an error and end nothing', () =>
  withApp({}, async (app) => {
    await app.loaded('main');
    const cases = [
      ['plugin:window|create', { label: 'pop-1', url: 'index.html', center: 'yes' }, /`center`.*invalid type: string, expected a boolean/],
      ['plugin:window|create', { label: 7, url: 'index.html' }, /`label`.*invalid type: number/],
      ['plugin:window|create', { label: 'pop-1', url: 'index.html', width: '600' }, /`width`.*expected a number/],
      ['plugin:window|create', { label: 'pop-a b', url: 'index.html' }, /letters, digits/],
      ['plugin:window|create', { label: 'pop-1', url: ['index.html'] }, /`url`/],
      ['plugin:window|set_title', { title: ['x'] }, /`title`.*expected a string/],
      ['plugin:window|close', 'not an object', /invalid arguments/],
      ['plugin:window|request_attention', 5, /invalid arguments/],
      ['plugin:app|version', [], /invalid arguments/],
    ];
    for (const [command, args, expected] of cases) {
      const answer = await app.eval(`try { await pemola.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)}); return 'answered'; }
        catch (e) { return e.message; }`);
      assert.match(answer, expected, command);
    }
    assert.deepEqual(await app.windows(), ['main']);
    assert.equal(await app.eval("return await pemola.invoke('plugin:app|version')"), '1.0.8');
  }));

// The folder dialog's title: while it is open it holds the input of every window.
const folderDialogTitle = 'Save snapshots to';

async function folderDialogShown(app) {
  const display = displayOf(app);
  for (let i = 0; i < 200; i++) {
    if (xInput(display, ['titles']).split('\n').includes(folderDialogTitle)) return;
    await sleep(100);
  }
  throw new Error('the folder dialog did not open');
}

const endSignals = [
  { name: 'SIGTERM', signal: 'SIGTERM' },
  { name: 'SIGINT', signal: 'SIGINT' },
  { name: 'SIGTERM with the folder dialog open over a pop-out', signal: 'SIGTERM', dialog: true },
];
for (const c of endSignals) {
  test(`${c.name} ends the application as closing the main window does: pop-outs closed, exit code 0`, () =>
    withApp({}, async (app) => {
      await app.loaded('main');
      await app.eval(`await pemola.window.create('pop-1', { url: 'index.html?pop=1' }); return true;`);
      await app.loaded('pop-1');
      if (c.dialog) {
        await app.eval(`pemola.invoke('pick_folder'); return null;`, 'pop-1');
        await folderDialogShown(app);
      }
      app.kill(c.signal);
      await app.note((n) => n.note === 'window' && n.label === 'pop-1' && n.event === 'destroyed');
      assert.equal((await app.waitExit()).code, 0, app.stderr);
    }));
}

// The display named, or the variable missing: GTK's own text names no display unless one was
// given on the command line.
const noDisplay = [
  { name: 'DISPLAY not set', display: undefined, says: /no display: DISPLAY is not set$/ },
  { name: 'DISPLAY naming a display nobody serves', display: ':4747', says: /cannot open the display ":4747"$/ },
];
for (const c of noDisplay) {
  test(`${c.name}: the application ends with 101 and says which display it could not open`, async () => {
    const { spawnSync } = await import('node:child_process');
    const env = { ...process.env, DISPLAY: c.display };
    if (c.display === undefined) delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const result = spawnSync(process.env.PEMOLA_BINARY || 'build/pemola-chart', [], { env, encoding: 'utf8', timeout: 20000 });
    assert.equal(result.status, 101);
    assert.match(result.stderr.trim(), /^error while running Pemola Chart: /m);
    assert.match(result.stderr.trim(), c.says);
  });
}
