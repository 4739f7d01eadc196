// Starts the real application under Xvfb in a private home folder and drives it through its
// test-driver socket (one JSON object per line each way).
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, existsSync, rmSync, mkdirSync, readdirSync, readFileSync, readlinkSync, realpathSync, writeFileSync } from 'node:fs';
import { createConnection } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';

const binary = resolve(process.env.PEMOLA_BINARY || 'build/pemola-chart');
const inputBinary = resolve(process.env.PEMOLA_X_INPUT || join(dirname(binary), 'pemola-x-input'));
export const artifacts = resolve(process.env.PEMOLA_ARTIFACTS || 'test-artifacts');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// A sleep that does not keep the test process alive: for time limits raced against what is awaited.
export const deadline = (ms) => new Promise((r) => setTimeout(r, ms).unref());

// Page script: whether the active chart has its bars and shows a last price.
export const activeChartReady = `const box = document.querySelector('#charts .chartbox.active');
  return !!box && box.querySelector('.msg').hidden && /^\\d/.test(box.querySelectorAll('.legend > span')[2]?.textContent ?? '');`;

// The label of a detached window of `app` that is open, other than those in `except`, looked for
// every `pollMs` for up to `timeoutMs`.
export async function popLabel(app, { except = [], pollMs = 100, timeoutMs = 60000 } = {}) {
  for (let i = 0; i < timeoutMs / pollMs; i++) {
    const pop = (await app.windows()).find((l) => l.startsWith('pop-') && !except.includes(l));
    if (pop) return pop;
    await sleep(pollMs);
  }
  throw new Error('no detached window opened');
}

// The X display the application draws on and its key, read from the application's environment.
export function displayOf(app) {
  const environ = readFileSync(`/proc/${app.pid()}/environ`, 'utf8').split('\0');
  const value = (name) => environ.find((v) => v.startsWith(`${name}=`))?.slice(name.length + 1);
  return { DISPLAY: value('DISPLAY'), XAUTHORITY: value('XAUTHORITY') ?? '' };
}

// Runs the X input steps (pemola-x-input) on the application's display; answers what they printed.
export function xInput(display, steps) {
  return execFileSync(inputBinary, steps.map(String), { env: { ...process.env, ...display } }).toString();
}

// The processes of a process group, read from /proc: pid and executable.
function groupMembers(pgid) {
  const members = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      // The fields after the command name, which may itself hold blanks and parentheses.
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[2]) !== pgid) continue;
      let exe = '';
      try { exe = readlinkSync(`/proc/${name}/exe`); } catch { /* another user's, or gone */ }
      members.push({ pid: Number(name), exe });
    } catch { /* ended while being read */ }
  }
  return members;
}

const driverClosed = () => Object.assign(new Error('the application closed the driver connection'), { code: 'DRIVER_CLOSED' });

function signal(pid, name) {
  try { process.kill(pid, name); } catch { /* already gone */ }
}

// Waits until `done` holds, for at most `ms`; answers whether it did.
async function settled(done, ms) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(50)) if (done()) return true;
  return done();
}

// A fresh home folder whose settings choose the simulated price source.
export function homeWithSimSource() {
  const home = mkdtempSync(join(tmpdir(), 'pemola-home-'));
  const folder = join(home, '.config', 'com.pemola.chart');
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'settings.json'),
    JSON.stringify({ source: 'sim', host: '127.0.0.1', port: 7496, client_id: 21 }, null, 2));
  return home;
}

// The environment of a run in the private home folder `home`, with `extra` over it.
export function homeEnv(home, extra = {}) {
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_RUNTIME_DIR: join(home, 'run'),
    NO_AT_BRIDGE: '1',
    ...extra,
  };
  mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  return env;
}

export class App {
  // `bare` starts the binary itself, on the display and session bus that `env` names, which the
  // caller runs; otherwise each run gets a private bus and display of its own. `binary` is the
  // executable to start, PEMOLA_BINARY by default. `launcher`: words put before the executable (a
  // program that sets something up and then runs it in its own place, such as `sh -c '…; exec "$@"'
  // sh`); `cwd`: the working folder; `socket`: the test-driver socket, driver.sock in the home
  // folder by default (two runs at once in one home need one each).
  constructor({ home, env = {}, bare = false, binary: executable = binary, launcher = [], cwd, socket } = {}) {
    this.home = home || mkdtempSync(join(tmpdir(), 'pemola-home-'));
    this.binary = executable;
    this.launcher = launcher;
    this.cwd = cwd;
    this.socket = socket || join(this.home, 'driver.sock');
    this.env = env;
    this.bare = bare;
    this.notes = [];
    this.waiters = [];
    this.pending = new Map();
    this.nextId = 1;
    this.stdout = '';
    this.stderr = '';
  }

  async start() {
    // PEMOLA_CONSOLE: the web view writes what the page writes to its console to standard error.
    const env = homeEnv(this.home, { PEMOLA_TEST_DRIVER: this.socket, PEMOLA_CONSOLE: '1', ...this.env });
    // A socket left by an earlier run in the same home would answer nobody.
    rmSync(this.socket, { force: true });
    const [command, ...args] = this.bare
      ? [...this.launcher, this.binary]
      : ['dbus-run-session', '--', 'xvfb-run', '-a', '-s', '-screen 0 1600x1000x24', ...this.launcher, this.binary];
    this.proc = spawn(command, args, { env, cwd: this.cwd, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
    this.proc.stdout.on('data', (d) => { this.stdout += d; });
    this.proc.stderr.on('data', (d) => { this.stderr += d; });
    this.exited = new Promise((res) => this.proc.on('exit', (code, signal) => res({ code, signal })));
    for (let i = 0; i < 300 && !existsSync(this.socket); i++) await sleep(100);
    if (!existsSync(this.socket)) throw new Error(`the application did not open its driver socket\n${this.stderr}`);
    this.stopping = false;
    this.conn = await this.connectToDriver();
    this.conn.on('data', this.lineReader());
    this.conn.on('error', () => {});
    this.conn.on('close', () => this.endPending());
    return this;
  }

  // The application ended (or closed the driver's connection): a request still waiting for its
  // reply gets none, and would otherwise keep the test waiting for ever. Not when the test itself
  // ends the run: what it left waiting is of no interest then.
  endPending() {
    if (this.stopping) return;
    for (const { reject } of this.pending.values()) reject(driverClosed());
    this.pending.clear();
  }

  // The socket file appears when the application binds it, a moment before it listens on it: a
  // refused connection is tried again for a while.
  async connectToDriver() {
    for (let attempt = 1; ; attempt++) {
      try {
        return await new Promise((res, rej) => {
          const conn = createConnection(this.socket, () => res(conn));
          conn.once('error', rej);
        });
      } catch (error) {
        if (error.code !== 'ECONNREFUSED' || attempt === 100) throw error;
        await sleep(100);
      }
    }
  }

  // A 'data' handler that hands each whole line, parsed, to receive.
  lineReader() {
    let buffer = '';
    return (chunk) => {
      buffer += chunk;
      let at;
      while ((at = buffer.indexOf('\n')) >= 0) {
        const line = buffer.slice(0, at);
        buffer = buffer.slice(at + 1);
        this.receive(JSON.parse(line));
      }
    };
  }

  // One message from the application: a note, or the answer to a request.
  receive(message) {
    if (message.note) {
      this.notes.push(message);
      this.waiters = this.waiters.filter((w) => !(w.match(message) && (w.resolve(message), true)));
      return;
    }
    const pending = this.pending.get(message.id);
    if (!pending) return;
    this.pending.delete(message.id);
    if (message.ok) pending.resolve(message.value);
    else pending.reject(new Error(message.error));
  }

  request(op, fields = {}) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      if (this.conn.destroyed) {
        reject(driverClosed());
        return;
      }
      this.pending.set(id, { resolve, reject });
      this.conn.write(JSON.stringify({ id, op, ...fields }) + '\n');
    });
  }

  // Waits for a note that matches; looks at the notes already seen first. The time limit is
  // cleared once the note comes: a pending one would keep the test file's process alive for it.
  note(match, timeoutMs = 20000) {
    const seen = this.notes.find(match);
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const limit = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== waiter);
        reject(new Error('timed out waiting for a note'));
      }, timeoutMs);
      const waiter = { match, resolve: (note) => { clearTimeout(limit); resolve(note); } };
      this.waiters.push(waiter);
    });
  }

  loaded(label = 'main', timeoutMs = undefined) {
    return this.note((n) => n.note === 'loaded' && n.label === label, timeoutMs);
  }

  // Polls a page expression until `accept` takes its value.
  async until(js, accept, { label = 'main', timeoutMs = 10000 } = {}) {
    const end = Date.now() + timeoutMs;
    let value;
    while (Date.now() < end) {
      value = await this.eval(js, label);
      if (accept(value)) return value;
      await sleep(50);
    }
    throw new Error(`gave up waiting; last value ${JSON.stringify(value)}`);
  }

  // The lines the page wrote to its console, in every window: the web view prints each message
  // as "CONSOLE <kind> <text>", after the script's place when it has one.
  pageConsole() {
    return this.stderr.split('\n').filter((line) => /(^|: )CONSOLE /.test(line));
  }

  eval(js, label = 'main') { return this.request('eval', { label, js }); }
  emit(event, payload) { return this.request('emit', { event, payload }); }
  close(label = 'main') { return this.request('close', { label }); }
  windows() { return this.request('windows'); }
  snapshot(path, label = 'main') { return this.request('snapshot', { label, path }); }

  // The process id of the application itself, not of the wrappers around it.
  pid() {
    const application = realpathSync(this.binary);
    return groupMembers(this.proc.pid).find(({ exe }) => exe === application)?.pid;
  }

  // Sends `name` ('SIGTERM', ...) to the application's own process, not to the wrappers around it.
  kill(name) {
    const application = realpathSync(this.binary);
    for (const { pid, exe } of groupMembers(this.proc.pid)) if (exe === application) signal(pid, name);
  }

  async waitExit(timeoutMs = 20000) {
    return Promise.race([this.exited, deadline(timeoutMs).then(() => ({ code: 'timeout' }))]);
  }

  // Ends the run politely, so that nothing is left behind: the application is asked to end
  // (SIGTERM), then xvfb-run stops its X server (which removes its lock file and socket) and its
  // temporary folder, and dbus-run-session its bus. Only what is still there after that is killed:
  // the web view's helper processes can outlive the application for a moment.
  async stop() {
    this.stopping = true;
    this.conn?.destroy();
    const group = this.proc.pid;
    let ended = false;
    this.exited.then(() => { ended = true; });
    const application = realpathSync(this.binary);
    for (const { pid, exe } of groupMembers(group)) if (exe === application) signal(pid, 'SIGTERM');
    if (!(await settled(() => ended, 10000))) {
      signal(-group, 'SIGTERM');
      await settled(() => ended, 5000);
    }
    if (!(await settled(() => groupMembers(group).length === 0, 2000))) {
      signal(-group, 'SIGTERM');
      if (!(await settled(() => groupMembers(group).length === 0, 2000))) signal(-group, 'SIGKILL');
    }
    await this.exited;
  }

  cleanup() {
    // The web view's helper processes can still be writing their caches for a moment after the
    // application has exited.
    rmSync(this.home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

// Starts a helper program (a fake server) that prints one line once it is ready; resolves with that
// line and a stop that closes its standard input, on which it ends, and answers once it has ended.
export function startHelper(path, args = []) {
  const proc = spawn(path, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((res) => proc.once('exit', res));
  return new Promise((res, rej) => {
    let out = '';
    proc.on('error', rej);
    proc.stdout.on('data', (d) => {
      out += d;
      const line = out.indexOf('\n');
      if (line >= 0) {
        res({ line: out.slice(0, line), stop: () => {
          proc.stdin.end();
          return exited;
        } });
      }
    });
  });
}

// Runs `body` with a started application and always stops and removes it. When `body` fails, what
// the page wrote to its console goes to standard error, read once the application has ended so
// that its last words are in.
export async function withApp(options, body) {
  const app = await new App(options).start();
  let failed = false;
  try {
    return await body(app);
  } catch (error) {
    failed = true;
    throw error;
  } finally {
    await app.stop();
    if (failed) reportConsole(app);
    app.cleanup();
  }
}

function reportConsole(app) {
  const lines = app.pageConsole();
  const shown = lines.length ? lines.map((line) => `  ${line}\n`).join('') : '  (nothing)\n';
  process.stderr.write(`the page's console in the failed run:\n${shown}`);
}
