// Snapshots in the real page against a recording fake of the shell's bridge (and once in a plain
// browser): the dated file names, the picture's size at the device pixel ratio, the dragged area
// and the charts it takes, the footer's mark, and the notes after saving.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite } from './harness.mjs';
import { BARS } from './draw-kit.mjs';
import { addGate, invokes, routeShell, seed, settle, shellProbe, until } from './page-kit.mjs';

// A Wednesday, 10:40 in New York.
const NOW = '2025-07-16T10:40:00-04:00';
const STAMP = '2025-07-16-1040';
const SAVED = '/home/me/Pictures/Pemola Chart/shot.png';
const TWO_CHARTS = {
  'qv.stacked1': true, 'qv.layout': '2',
  'qv.charts': [{ sym: 'SPX', tf: '5' }, { sym: 'ES', tf: '1' }, { sym: 'ES', tf: '5' }, { sym: 'SPY', tf: '5' }],
};

let suite;
let shellJs;
before(async () => {
  [suite, shellJs] = await Promise.all([startSuite(), shellProbe()]);
});
after(async () => { await suite?.close(); });

// clipboard: 'grant' lets the page write images, 'refuse' makes every write fail. gate: the fake
// bridge can hold its replies back (page-kit.mjs).
async function snapPage({ storage = {}, replies = {}, bridge = true, scale, clipboard, gate = false } = {}) {
  const context = await suite.browser.newContext(scale ? { deviceScaleFactor: scale } : {});
  if (clipboard === 'grant') await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: suite.origin });
  if (clipboard === 'refuse') {
    await context.addInitScript(() => {
      navigator.clipboard.write = () => Promise.reject(new DOMException('refused', 'NotAllowedError'));
    });
  }
  const page = await suite.newPage({
    context, time: NOW,
    bridge: bridge ? { replies: { save_snapshot: { value: SAVED }, ...replies } } : undefined,
  });
  page.once('close', () => context.close().catch(() => {}));
  if (gate) await addGate(page);
  await page.setViewportSize({ width: 1400, height: 860 });
  await routeShell(page, shellJs);
  await seed(page, suite.url('probe.html'), { ...TWO_CHARTS, ...storage });
  await page.goto(suite.url('index.html'));
  await settle(page);
  await page.clock.runFor(200);
  await settle(page);
  return page;
}

const saves = async (page) => (await invokes(page)).filter(([c]) => c === 'save_snapshot').map(([, a]) => a);

const nthSave = async (page, n) => (await until(() => saves(page), (list) => list.length >= n))[n - 1];

const pngSize = (base64) => {
  const bytes = Buffer.from(base64, 'base64');
  return { w: bytes.readUInt32BE(16), h: bytes.readUInt32BE(20) };
};

const rectOf = (page, selector, i = 0) => page.evaluate(([s, n]) => {
  const r = document.querySelectorAll(s)[n].getBoundingClientRect();
  return { x: r.left, y: r.top, w: r.width, h: r.height };
}, [selector, i]);

async function pickFromMenu(page, chartIndex, item) {
  await page.locator('.chartbox [data-a="snap"]').nth(chartIndex).click();
  await page.click(`.snapmenu button:has-text("${item}")`);
}

test('one chart and all charts: the file is named after the chart whose button was pressed, the picture is as sharp as the screen', async () => {
  const page = await snapPage({ scale: 2 });
  await page.mouse.move(300, 300);
  await pickFromMenu(page, 0, 'This chart');
  const one = await nthSave(page, 1);
  const box = await rectOf(page, '.chartbox', 0);
  assert.equal(one.name, `SPX-5m-${STAMP}.png`);
  assert.equal(one.place, 'pictures');
  assert.equal(one.dir, null);
  assert.deepEqual(pngSize(one.data), { w: Math.round(box.w * 2), h: Math.round((box.h + 26) * 2) });

  await page.locator('.chartbox [data-a="snap"]').nth(1).click({ modifiers: ['Shift'] });
  const all = await nthSave(page, 2);
  const grid = await rectOf(page, '#charts');
  assert.equal(all.name, `ES-1m-${STAMP}.png`);
  assert.deepEqual(pngSize(all.data), { w: Math.round(grid.w * 2), h: Math.round((grid.h + 26) * 2) });
  await page.close();
});

test('a chart\'s picture holds both its canvases as they stand without the pointer: the panes\' readouts, no crosshair', async () => {
  const page = await snapPage({ storage: { 'qv.layout': '1', 'qv.charts': [{ sym: 'ES', tf: '5' }] }, replies: { history: { value: BARS } } });
  // The pointer over the plot, then a picture: what the picture must show at the pixels that the
  // pointer canvas paints, with the pointer there and without it (the volume pane's readout).
  await page.evaluate(() => {
    const chart = window.shell.charts[0];
    const { width, height } = chart.pointerCanvas;
    const pixels = (canvas) => canvas.getContext('2d').getImageData(0, 0, width, height).data;
    chart.hover = { px: 300, py: 300 };
    chart.draw();
    const hovered = pixels(chart.pointerCanvas);
    window.shell.composeSnapshotOf('chart', chart);
    const rest = pixels(chart.pointerCanvas);
    // Over the page's background, as the picture lays them.
    const both = document.createElement('canvas');
    Object.assign(both, { width, height });
    const g = both.getContext('2d');
    g.fillStyle = getComputedStyle(document.documentElement).getPropertyValue('--bg').trim();
    g.fillRect(0, 0, width, height);
    g.drawImage(chart.canvas, 0, 0);
    g.drawImage(chart.pointerCanvas, 0, 0);
    const box = chart.box.getBoundingClientRect();
    const r = chart.canvas.getBoundingClientRect();
    window.expected = {
      width, height, x: Math.round(r.left - box.left), y: Math.round(r.top - box.top),
      mask: hovered.map((v, k) => (k % 4 === 3 ? Math.max(v, rest[k]) : 0)), rest, pixels: pixels(both),
    };
  });
  const shot = await nthSave(page, 1);
  const seen = await page.evaluate(async (b64) => {
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const c = document.createElement('canvas');
    Object.assign(c, { width: img.width, height: img.height });
    c.getContext('2d').drawImage(img, 0, 0);
    const picture = c.getContext('2d').getImageData(0, 0, img.width, img.height).data;
    const e = window.expected;
    const count = { painted: 0, readout: 0, differing: 0 };
    // Below the legend, whose text the picture writes over the canvases.
    for (let y = 80; y < e.height; y++) {
      for (let x = 0; x < e.width; x++) {
        const k = (y * e.width + x) * 4;
        if (e.mask[k + 3] < 128) continue;
        count.painted++;
        if (e.rest[k + 3] >= 128) count.readout++;
        const j = ((y + e.y) * img.width + x + e.x) * 4;
        if ([0, 1, 2].some((i) => Math.abs(picture[j + i] - e.pixels[k + i]) > 8)) count.differing++;
      }
    }
    return count;
  }, shot.data);
  assert.ok(seen.readout > 20, 'the volume pane\'s readout lies on the pointer canvas');
  assert.ok(seen.painted > seen.readout + 200, 'the crosshair lay there too');
  assert.equal(seen.differing, 0);
  await page.close();
});

test('file names keep letters and digits of the symbol and the timeframe label', async (t) => {
  const cases = [
    ['BRK.B at five minutes', { sym: 'BRK.B', tf: '5' }, `BRKB-5m-${STAMP}.png`],
    ['a future at one hour', { sym: 'ES', tf: '60' }, `ES-1h-${STAMP}.png`],
    ['a day chart', { sym: 'SPY', tf: 'D' }, `SPY-D-${STAMP}.png`],
    ['fifteen seconds', { sym: 'NQ', tf: '15s' }, `NQ-15s-${STAMP}.png`],
  ];
  for (const [name, config, file] of cases) {
    await t.test(name, async () => {
      const page = await snapPage({ storage: { 'qv.layout': '1', 'qv.charts': [config] } });
      await pickFromMenu(page, 0, 'This chart');
      assert.equal((await nthSave(page, 1)).name, file);
      await page.close();
    });
  }
});

// Decodes a saved picture into a canvas of the page, whose 2D context is left at window.picture.
const loadPicture = (page, b64) => page.evaluate(async (data) => {
  const img = new Image();
  img.src = `data:image/png;base64,${data}`;
  await img.decode();
  const c = document.createElement('canvas');
  c.width = img.width;
  c.height = img.height;
  window.picture = c.getContext('2d');
  window.picture.drawImage(img, 0, 0);
}, b64);

test('the picture holds the legend\'s text where the screen shows it, at the device pixel ratio', async () => {
  const page = await snapPage({ scale: 2, storage: { 'qv.layout': '1', 'qv.charts': [{ sym: 'SPX', tf: '5' }] } });
  // The symbol's text on screen, in CSS px of the window.
  const box = await rectOf(page, '.chartbox');
  const text = await page.evaluate(() => {
    const node = [...document.querySelectorAll('.chartbox .legend .symtag')][0].lastChild;
    const range = document.createRange();
    range.selectNodeContents(node);
    const r = range.getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };
  });
  await pickFromMenu(page, 0, 'This chart');
  const shot = await nthSave(page, 1);
  // The rows of the picture, around that text, that hold anything but the background.
  await loadPicture(page, shot.data);
  const ink = await page.evaluate(([t, b]) => {
    const g = window.picture;
    const [x0, x1] = [Math.floor((t.x - b.x) * 2), Math.ceil((t.x + t.w - b.x) * 2)];
    const [y0, y1] = [Math.max(0, Math.floor((t.y - b.y - 12) * 2)), Math.ceil((t.y + t.h - b.y + 12) * 2)];
    const { data } = g.getImageData(x0, y0, x1 - x0, y1 - y0);
    const bg = g.getImageData(x1 + 400, y1, 1, 1).data;
    const rows = [];
    for (let y = 0; y < y1 - y0; y++) {
      for (let x = 0; x < x1 - x0; x++) {
        const i = 4 * (y * (x1 - x0) + x);
        if (Math.abs(data[i] - bg[0]) + Math.abs(data[i + 1] - bg[1]) + Math.abs(data[i + 2] - bg[2]) > 90) {
          rows.push(y + y0);
          break;
        }
      }
    }
    return { top: rows[0] ?? null, bottom: rows.at(-1) ?? null, from: Math.floor((t.y - b.y) * 2), to: Math.ceil((t.y + t.h - b.y) * 2) };
  }, [text, box]);
  assert.ok(ink.top !== null, 'the text is in the picture');
  assert.ok(ink.top >= ink.from && ink.bottom <= ink.to, JSON.stringify(ink));
  await page.close();
});

// Drags from one point to another on the veil.
async function drag(page, from, to) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2);
  await page.mouse.move(to.x, to.y);
}

test('a dragged area: its size, the charts under it and the footer of the chart under its centre', async () => {
  const page = await snapPage();
  const left = await rectOf(page, '.chartbox', 0);
  const right = await rectOf(page, '.chartbox', 1);
  await pickFromMenu(page, 0, 'Select area');
  assert.equal(await page.textContent('.snapveil .snaphint'), 'Drag a box to capture · Esc cancels');
  // From the left chart far into the right one: the centre lies in the right chart.
  const from = { x: left.x + left.w - 100, y: left.y + 100 };
  const to = { x: right.x + 300, y: right.y + 250 };
  await drag(page, from, to);
  assert.equal(await page.textContent('.snapbox .size'), `${to.x - from.x} × ${to.y - from.y}`);
  await page.mouse.up();
  assert.equal(await page.$('.snapveil'), null);
  const shot = await nthSave(page, 1);
  assert.equal(shot.name, `ES-1m-${STAMP}.png`);
  assert.deepEqual(pngSize(shot.data), { w: to.x - from.x, h: to.y - from.y + 26 });

  // An area over no chart (the top bar) gives the footer of the chart whose button was pressed.
  await pickFromMenu(page, 1, 'Select area');
  await drag(page, { x: 400, y: 2 }, { x: 520, y: 30 });
  await page.mouse.up();
  assert.equal((await nthSave(page, 2)).name, `ES-1m-${STAMP}.png`);

  // 5 px high takes nothing.
  await pickFromMenu(page, 0, 'Select area');
  await drag(page, { x: 200, y: 300 }, { x: 400, y: 305 });
  await page.mouse.up();
  await settle(page);
  assert.equal((await saves(page)).length, 2);
  await page.close();
});

test('Escape cancels the area selection and reaches no other key handler', async () => {
  const page = await snapPage();
  await page.evaluate(() => window.shell.toggleMax(window.shell.charts[0]));
  await pickFromMenu(page, 0, 'Select area');
  await drag(page, { x: 200, y: 200 }, { x: 400, y: 400 });
  await page.keyboard.press('Escape');
  assert.equal(await page.$('.snapveil'), null);
  await page.mouse.up();
  await settle(page);
  assert.deepEqual(await saves(page), []);
  // The page's own Escape would have restored the maximized chart.
  assert.equal(await page.evaluate(() => window.shell.layoutState.max?.slot ?? null), 0);
  // Once an area is taken, Escape is the page's again.
  await pickFromMenu(page, 0, 'Select area');
  await drag(page, { x: 200, y: 200 }, { x: 400, y: 400 });
  await page.mouse.up();
  await nthSave(page, 1);
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => window.shell.layoutState.max), null);
  await page.close();
});

// Whether the footer's right half holds anything but its own fill.
const footerMarked = async (page, data) => {
  await loadPicture(page, data);
  return page.evaluate(() => {
    const g = window.picture;
    const { width, height } = g.canvas;
    const px = g.getImageData(Math.floor(width / 2), height - 20, Math.floor(width / 2) - 4, 14).data;
    for (let i = 0; i < px.length; i += 4) {
      if (Math.abs(px[i] - 0x0b) + Math.abs(px[i + 1] - 0x0e) + Math.abs(px[i + 2] - 0x13) > 30) return true;
    }
    return false;
  });
};

// Records the texts written into pictures (canvases outside the page), each with its left and
// right edge in CSS px as laid out by its alignment; footerTexts answers those of the footer, the
// lowest line written.
const recordPictureTexts = (page) => page.evaluate(() => {
  const fillText = CanvasRenderingContext2D.prototype.fillText;
  window.pictureTexts = [];
  CanvasRenderingContext2D.prototype.fillText = function record(text, x, y, ...rest) {
    if (!this.canvas.isConnected) {
      const w = this.measureText(text).width;
      const left = this.textAlign === 'right' ? x - w : x;
      window.pictureTexts.push({ text, y, left, right: left + w });
    }
    return fillText.call(this, text, x, y, ...rest);
  };
});
const footerTexts = (page) => page.evaluate(() => {
  const bottom = Math.max(...window.pictureTexts.map((t) => t.y));
  return window.pictureTexts.filter((t) => t.y === bottom);
});

test('the footer writes the symbol, then the timeframe and time after it, and the product mark at the right only while it is switched on', async () => {
  for (const mark of [true, false]) {
    const page = await snapPage({ storage: { 'qv.snapMark': mark } });
    await recordPictureTexts(page);
    await pickFromMenu(page, 0, 'This chart');
    assert.equal(await footerMarked(page, (await nthSave(page, 1)).data), mark);
    const box = await rectOf(page, '.chartbox', 0);
    const [symbol, rest, product, ...more] = await footerTexts(page);
    assert.equal(symbol.text, 'SPX');
    assert.equal(rest.text, ' \u00b7 5m \u00b7 Wed 7/16 10:40 ET');
    assert.equal(symbol.left, 10);
    assert.ok(Math.abs(rest.left - symbol.right) < 0.5, `the timeframe follows the symbol: ${JSON.stringify([symbol, rest])}`);
    if (mark) {
      assert.ok(product.left > rest.right && Math.abs(product.right - (box.w - 10)) < 0.5, JSON.stringify([rest, product]));
    } else {
      assert.equal(product, undefined);
    }
    assert.deepEqual(more, []);
    await page.close();
  }
});

const noteTexts = (page) => page.$$eval('#toasts .snapnote', (els) => els.map((e) => e.textContent));

test('the first saved file tells where snapshots go with "Open folder"; later ones say "Copied" and go after 6 s', async () => {
  const page = await snapPage({ clipboard: 'grant' });
  await pickFromMenu(page, 0, 'This chart');
  await nthSave(page, 1);
  await page.waitForSelector('#toasts .snapnote button.btn');
  assert.equal(await page.textContent('#toasts .snapnote b'), 'Snapshot saved to /home/me/Pictures/Pemola Chart');
  assert.equal(await page.evaluate(() => localStorage.getItem('qv.snapTold')), 'true');
  await page.click('#toasts .snapnote button.btn');
  assert.deepEqual((await invokes(page)).filter(([c]) => c === 'show_snapshot'), [['show_snapshot', { path: SAVED }]]);

  await pickFromMenu(page, 0, 'This chart');
  await nthSave(page, 2);
  // The first note went with the click on its button.
  assert.deepEqual(await until(() => noteTexts(page), (notes) => notes.length > 0), [`Copied. Paste anywhere.Saved to ${SAVED}×`]);
  await page.clock.runFor(6100);
  assert.deepEqual(await noteTexts(page), []);
  await page.close();
});

test('two snapshots taken at once: only the first file saved tells where snapshots go', async () => {
  const page = await snapPage({ clipboard: 'grant', gate: true });
  await page.evaluate(() => window.gate.hold.add('save_snapshot'));
  for (let i = 0; i < 2; i++) await page.click('.chartbox [data-a="snap"]', { modifiers: ['Shift'] });
  await until(() => page.evaluate(() => window.gate.pending.length), (n) => n === 2);
  for (const i of [0, 1]) await page.evaluate((k) => window.gate.release(k, { value: '/home/me/Pictures/Pemola Chart/shot.png' }), i);
  const notes = await until(() => noteTexts(page), (list) => list.length === 2);
  assert.equal(await page.$$eval('#toasts .snapnote button.btn', (els) => els.length), 1);
  assert.equal(notes[1], `Copied. Paste anywhere.Saved to ${SAVED}\u00d7`);
  await page.close();
});

test('notes of a failed save, a missing folder, and the plain browser', async (t) => {
  const cases = [
    ['a failing save', { replies: { save_snapshot: { error: 'disk full' } } }, 'Couldn’t save the snapshot', 'disk full'],
    ['a chosen folder that is gone', { storage: { 'qv.snapPlace': 'folder', 'qv.snapDir': '/media/stick' } },
      'Your snapshot folder wasn’t found', `Saved to ${SAVED} instead.`],
    ['the plain browser with the clipboard refused', { bridge: false, clipboard: 'refuse' }, 'Snapshot not copied', 'Copying was refused by the system.'],
  ];
  for (const [name, options, title, text] of cases) {
    await t.test(name, async () => {
      const page = await snapPage(options);
      await pickFromMenu(page, 0, 'This chart');
      await page.waitForSelector('#toasts .snapnote');
      assert.equal(await page.textContent('#toasts .snapnote b'), title);
      assert.equal(await page.textContent('#toasts .snapnote small'), text);
      if (options.storage) assert.equal((await saves(page))[0].dir, '/media/stick');
      await page.close();
    });
  }
});
