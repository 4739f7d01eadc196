// The application benchmark's own display and session bus. The X server keeps its screen in a
// file (Xvfb -fbdir), so the benchmark reads the pixels the user would see: a chart counts as
// painted once the screen shows candles in the page's up and down colours.
import { spawn } from 'node:child_process';
import { closeSync, mkdtempSync, openSync, readSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { deflateSync } from 'node:zlib';
import { join } from 'node:path';

// The page's candle colours (--up, --down), as red, green, blue.
const CANDLE_COLOURS = [[0x4a, 0xde, 0x80], [0xf0, 0x32, 0x2e]];
// Summed channel distance within which a pixel counts as a candle colour (anti-aliased edges).
const COLOUR_TOLERANCE = 40;

function firstLine(stream) {
  return new Promise((resolve, reject) => {
    let text = '';
    stream.on('data', (chunk) => {
      text += chunk;
      const at = text.indexOf('\n');
      if (at >= 0) resolve(text.slice(0, at).trim());
    });
    stream.on('end', () => reject(new Error('ended before its first line')));
  });
}

// The screen file: an XWD header (big-endian 32-bit fields), a colour map, then the pixels, 32 bits
// each in the server's byte order (least significant byte first here: blue, green, red, pad).
export class Screen {
  constructor(path) {
    this.fd = openSync(path, 'r');
    const header = Buffer.alloc(100);
    readSync(this.fd, header, 0, 100, 0);
    const field = (i) => header.readUInt32BE(i * 4);
    this.width = field(4);
    this.height = field(5);
    this.bytesPerLine = field(12);
    if (field(11) !== 32 || field(7) !== 0) throw new Error('unexpected screen format');
    this.offset = field(0) + field(19) * 12;
    this.pixels = Buffer.alloc(this.bytesPerLine * this.height);
  }

  // Pixels near a candle colour, counted on every second row.
  candlePixels() {
    readSync(this.fd, this.pixels, 0, this.pixels.length, this.offset);
    const p = this.pixels;
    let count = 0;
    for (let y = 0; y < this.height; y += 2) {
      const row = y * this.bytesPerLine;
      for (let i = row, end = row + this.width * 4; i < end; i += 4) {
        const g = p[i + 1];
        if (g > 0xb0) {
          const [r0, g0, b0] = CANDLE_COLOURS[0];
          if (Math.abs(p[i + 2] - r0) + Math.abs(g - g0) + Math.abs(p[i] - b0) < COLOUR_TOLERANCE) count++;
        } else if (g < 0x60) {
          const [r0, g0, b0] = CANDLE_COLOURS[1];
          if (Math.abs(p[i + 2] - r0) + Math.abs(g - g0) + Math.abs(p[i] - b0) < COLOUR_TOLERANCE) count++;
        }
      }
    }
    return count;
  }

  close() {
    closeSync(this.fd);
  }
}

export async function startDisplay({ width = 1600, height = 1000 } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'pemola-bench-x-'));
  const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-fbdir', dir,
    '-nolisten', 'tcp', '-br'], { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let stderr = '';
  server.stderr.on('data', (d) => { stderr += d; });
  const number = await firstLine(server.stdio[3]).catch(() => {
    throw new Error(`Xvfb did not start: ${stderr}`);
  });
  const screenPath = join(dir, 'Xvfb_screen0');
  const screen = new Screen(screenPath);
  return {
    display: `:${number}`,
    screenPath,
    pid: server.pid,
    screen,
    stop() {
      screen.close();
      server.kill('SIGKILL');
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

export async function startSessionBus() {
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await firstLine(bus.stdout);
  return { address, stop: () => bus.kill('SIGKILL') };
}

// The last screen read as PNG bytes (8-bit RGB), for looking at a moment of a run.
export function screenPng(screen) {
  const { width, height, bytesPerLine, pixels } = screen;
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    const out = y * (width * 3 + 1);
    for (let x = 0; x < width; x++) {
      const i = y * bytesPerLine + x * 4;
      raw[out + 1 + x * 3] = pixels[i + 2];
      raw[out + 2 + x * 3] = pixels[i + 1];
      raw[out + 3 + x * 3] = pixels[i];
    }
  }
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}
