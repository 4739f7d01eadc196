// How the application benchmark starts what it measures: the application with four one-minute
// futures charts (made-up or broker prices), with or without its test driver, and the control
// window with canvases at the places of those charts.
import { spawn } from 'node:child_process';
import { cpSync, lstatSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { App, homeEnv, sleep } from '../../tests/smoke/driver.mjs';
import { Control } from './control.mjs';

// Futures, so that every chart takes every tick at any hour.
export const SYMBOLS = ['ES', 'NQ', 'YM', 'RTY'];
const probeSource = readFileSync(new URL('./probe.js', import.meta.url), 'utf8');

export const chartsReady = `return [...document.querySelectorAll('#charts .chartbox')].slice(0, 4)
  .every((b) => getComputedStyle(b).display !== 'none' && b.querySelector('.msg').hidden);`;

const settingsPath = (home) => join(home, '.config', 'com.pemola.chart', 'settings.json');

export function writeSettings(home, settings) {
  mkdirSync(join(home, '.config', 'com.pemola.chart'), { recursive: true });
  writeFileSync(settingsPath(home), JSON.stringify({ host: '127.0.0.1', port: 7496, client_id: 21, ...settings }));
}

// A fresh copy of a template home, with other settings when given. The sockets a copy of the
// application leaves when it is stopped hard (the test driver's, the one later starts knock at)
// cannot be copied and mean nothing to the next run.
export function copyHome(template, { settings } = {}) {
  const home = mkdtempSync(join(tmpdir(), 'pemola-bench-home-'));
  cpSync(template, home, { recursive: true, filter: (path) => !lstatSync(path).isSocket() });
  if (settings) writeSettings(home, settings);
  return home;
}

export const removeHome = (home) => rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });

export function sessionEnv(display, bus) {
  return { DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: bus, GDK_BACKEND: 'x11' };
}

// The application with its test driver.
export function driven(binary, home, env) {
  return new App({ home, env, binary, bare: true }).start();
}

// The page's first load, given more time than the smoke tests give it: on a busy machine a fresh
// home's first start can take longer. The control's first load gets as long (phases.mjs).
export const appLoaded = (app) => app.note((n) => n.note === 'loaded' && n.label === 'main', 90000);

// The application alone; stop() ends it and its helpers. stderr: where its error output goes.
export function plain(binary, home, env, { stderr = 'ignore' } = {}) {
  const proc = spawn(binary, [], { env: homeEnv(home, env), stdio: ['ignore', 'ignore', stderr], detached: true });
  const exited = new Promise((resolve) => proc.on('exit', resolve));
  return {
    pid: proc.pid,
    async stop() {
      try { process.kill(-proc.pid, 'SIGKILL'); } catch { /* gone */ }
      await exited;
    },
  };
}

export function control(binary, geometry, env, home, { stderr } = {}) {
  const layout = { charts: geometry.charts.map((r, i) => ({ ...r, symbol: SYMBOLS[i] })) };
  return new Control({ binary, width: geometry.width, height: geometry.height, layout, env, home, stderr }).start();
}

// The probe of probe.js in the page, as window.__probe.
export async function installProbe(target, listen) {
  await target.eval(`${probeSource}; window.__probe = window.__benchMakeProbe(${listen}); return null;`);
}
// Counts, in the application's page, the level-bell and tested-break notes shown and the tones
// played (a chime is two, an alert sound four) from now on, as window.__bellsHeard().
export async function countBells(app) {
  await app.eval(`
    const heard = { near: 0, tested: 0, tones: 0 };
    new MutationObserver((records) => {
      for (const r of records) {
        for (const n of r.addedNodes) {
          if (n.classList?.contains('near')) n.querySelector('b.tested') ? heard.tested++ : heard.near++;
        }
      }
    }).observe(document.getElementById('toasts'), { childList: true });
    if (globalThis.OscillatorNode) {
      const start = OscillatorNode.prototype.start;
      OscillatorNode.prototype.start = function (...args) {
        heard.tones++;
        return start.apply(this, args);
      };
    }
    window.__bellsHeard = () => heard;
    return null;`);
}

export const appListen = `(fn) => pemola.listen('tick', (e) => fn(e.payload))`;
export const controlListen = 'window.__benchListen';

// The template home: made-up prices, four one-minute futures charts side by side, and the page's
// geometry (view size, the charts' canvases) for the control. The page saves its charts from
// memory whenever one changes, so the stored layout is written and the page reloaded at once, with
// the old page's writes to the storage stopped (until the new page replaces it, the old one runs
// on and may save its own charts); the web view writes local storage to disk a moment later, so
// the run waits before it closes, and a second run checks what came back.
export async function prepareTemplate(binary, env) {
  const home = mkdtempSync(join(tmpdir(), 'pemola-bench-template-'));
  writeSettings(home, { source: 'sim' });
  const charts = JSON.stringify(SYMBOLS.map((sym) => ({ sym, tf: '1' })));
  const stored = `return { layout: localStorage.getItem('qv.layout'),
    charts: JSON.parse(localStorage.getItem('qv.charts') ?? '[]').map((c) => c.sym).join(',') };`;
  const wanted = (s) => s.layout === '"4"' && s.charts === SYMBOLS.join(',');
  for (let attempt = 1; ; attempt++) {
    let app = await driven(binary, home, env);
    await appLoaded(app);
    await app.eval(`
      localStorage.setItem('qv.charts', ${JSON.stringify(charts)});
      localStorage.setItem('qv.layout', '"4"');
      localStorage.setItem('qv.stacked1', 'true');
      localStorage.setItem('qv.active', '0');
      Storage.prototype.setItem = () => {};
      Storage.prototype.removeItem = () => {};
      location.reload();
      return null;`);
    await sleep(3000 * attempt);
    await app.close('main');
    await app.waitExit();
    await app.stop();

    app = await driven(binary, home, env);
    try {
      await appLoaded(app);
      const got = await app.eval(stored);
      if (!wanted(got)) {
        if (attempt < 3) continue;
        throw new Error(`the web view did not keep the stored layout (it holds ${JSON.stringify(got)})`);
      }
      await app.until(chartsReady, (ready) => ready === true, { timeoutMs: 60000 });
      const geometry = await app.eval(`return { width: innerWidth, height: innerHeight, dpr: devicePixelRatio,
        charts: [...document.querySelectorAll('#charts .chartbox')].slice(0, 4).map((b) => {
          const r = b.querySelector('canvas').getBoundingClientRect();
          return { x: Math.round(r.x), y: Math.round(r.y), w: Math.round(r.width), h: Math.round(r.height) };
        }) };`);
      await sleep(3000);
      await app.close('main');
      await app.waitExit();
      return { home, geometry };
    } finally {
      await app.stop();
    }
  }
}
