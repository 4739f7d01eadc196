// The fake TWS that trades (pemola-fake-tws-trades) as a process for smoke tests: started on a port
// (a free one for 0), commanded through its standard input, killed as TWS is on its nightly restart.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { sleep } from './driver.mjs';

const binary = resolve(process.env.PEMOLA_BINARY || 'build/pemola-chart');
const tradesBinary = join(dirname(binary), 'pemola-fake-tws-trades');

// A home whose settings choose the broker at this port.
export function homeWithBroker(port) {
  const home = mkdtempSync(join(tmpdir(), 'pemola-home-'));
  mkdirSync(join(home, '.config', 'com.pemola.chart'), { recursive: true });
  writeFileSync(join(home, '.config', 'com.pemola.chart', 'settings.json'),
    JSON.stringify({ source: 'ibkr', host: '127.0.0.1', port, client_id: 21 }));
  return home;
}

export class FakeTws {
  // `env`: more environment for the program (PEMOLA_FAKE_TWS_PACING).
  static async start(port = 0, env = {}) {
    const tws = new FakeTws();
    tws.proc = spawn(tradesBinary, port ? [String(port)] : [],
      { stdio: ['pipe', 'pipe', 'inherit'], env: { ...process.env, ...env } });
    tws.lines = [];
    tws.exited = new Promise((res) => tws.proc.on('exit', res));
    let out = '';
    tws.proc.stdout.on('data', (d) => {
      out += d;
      for (let i; (i = out.indexOf('\n')) >= 0; out = out.slice(i + 1)) tws.lines.push(out.slice(0, i));
    });
    tws.port = Number(await tws.line(() => true));
    return tws;
  }

  async line(match) {
    for (;;) {
      const found = this.lines.findIndex(match);
      if (found >= 0) return this.lines.splice(found, 1)[0];
      if (this.proc.exitCode !== null || this.proc.signalCode !== null) throw new Error('the fake TWS ended');
      await sleep(10);
    }
  }

  async command(name) {
    this.proc.stdin.write(`${name}\n`);
    await this.line((l) => l === `ok ${name}`);
  }

  // How many historical requests it refused with a pacing violation so far.
  async refused() {
    this.proc.stdin.write('refused\n');
    return Number((await this.line((l) => l.startsWith('refused '))).split(' ')[1]);
  }

  async kill() {
    this.proc.kill('SIGKILL');
    await this.exited;
  }
}
