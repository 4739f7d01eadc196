// The control window of the application benchmark (pemola-control-window). It speaks the test
// driver's line protocol over its standard input and output, so the driver's App class drives it.
import { spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { App, homeEnv } from '../../tests/smoke/driver.mjs';

const page = join(dirname(fileURLToPath(import.meta.url)), 'control.html');

export class Control extends App {
  // layout: { charts: [{ x, y, w, h, symbol }] } in CSS pixels of a width × height view; stderr:
  // where the window's error output goes (a spawn stdio entry).
  constructor({ binary, width, height, layout, env = {}, home, stderr = 'inherit' }) {
    super({ binary, env, home });
    this.stderr = stderr;
    this.args = ['--width', String(width), '--height', String(height), '--page', page,
      '--query', `layout=${encodeURIComponent(JSON.stringify(layout))}`];
  }

  async start() {
    this.proc = spawn(this.binary, this.args, { env: homeEnv(this.home, this.env), stdio: ['pipe', 'pipe', this.stderr],
      detached: true });
    this.exited = new Promise((res) => this.proc.on('exit', (code, signal) => res({ code, signal })));
    this.conn = { write: (text) => this.proc.stdin.write(text), destroy: () => this.proc.stdin.destroy() };
    this.proc.stdout.on('data', this.lineReader());
    return this;
  }
}
