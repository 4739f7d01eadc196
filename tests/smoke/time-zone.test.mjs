// The real application on a machine whose clock is set far from New York, with simulated prices:
// the top bar's clock, the bars, the made-up fills and the days offered for replay all keep the
// New York wall clock. Pacific/Kiritimati is 18 or 19 hours ahead of New York, so a local hour
// never equals the New York one, and every regular-session minute (9:30 to 16:00 New York) falls on
// the next local day: a time or date taken from the machine's zone anywhere on these roads shows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { activeChartReady, homeWithSimSource, withApp } from './driver.mjs';

const ZONE = 'Pacific/Kiritimati';
const ZONE_OFFSET_MIN = -840; // getTimezoneOffset there: UTC+14, no daylight saving time

const nyFormat = new Intl.DateTimeFormat('en-US', {
  timeZone: 'America/New_York', hourCycle: 'h23', weekday: 'short', year: 'numeric', month: 'numeric',
  day: 'numeric', hour: '2-digit', minute: '2-digit', second: '2-digit',
});

// The New York wall clock at t (Unix ms): {weekday, y, mo, d, h, mi, s, date (y*10000 + mo*100 + d)}.
function ny(tMs) {
  const p = {};
  for (const part of nyFormat.formatToParts(tMs)) p[part.type] = part.value;
  const [y, mo, d] = [Number(p.year), Number(p.month), Number(p.day)];
  return {
    weekday: p.weekday, y, mo, d, h: Number(p.hour) % 24, mi: Number(p.minute), s: Number(p.second),
    date: y * 10000 + mo * 100 + d,
  };
}

const two = (n) => String(n).padStart(2, '0');

test('on a machine far from New York the clock, bars, fills and replay days keep New York time', () =>
  withApp({ home: homeWithSimSource(), env: { TZ: ZONE } }, async (app) => {
    await app.loaded('main');
    await app.until(`return document.getElementById('statusText').textContent`, (t) => t === 'Sim prices (made up)');
    await app.until(activeChartReady, (ready) => ready === true, { timeoutMs: 30000 });
    // The web view's own processes inherit the zone; without that this test would prove nothing.
    assert.equal(await app.eval('return new Date().getTimezoneOffset()'), ZONE_OFFSET_MIN);

    // The clock is rewritten every second: its text is that of the page's now or of a second before.
    const shownAt = (tMs) => [0, 1000].map((back) => {
      const c = ny(tMs - back);
      return `${c.weekday} ${c.mo}/${c.d}${two(c.h)}:${two(c.mi)}:${two(c.s)}`;
    });
    await app.until(`return { now: Date.now(), text: document.getElementById('clock').textContent };`,
      (c) => shownAt(c.now).some((s) => c.text.startsWith(s)), { timeoutMs: 5000 });

    const got = await app.eval(`
      const call = (command, args) => pemola.invoke(command, args);
      const now = Date.now();
      const spx5 = (await call('history', { symbol: 'SPX', tf: '5', ext: false })).map((b) => b.t);
      const es60 = (await call('history', { symbol: 'ES', tf: '60', ext: true })).map((b) => b.t);
      const spxD = (await call('history', { symbol: 'SPX', tf: 'D', ext: false })).map((b) => b.t);
      const fills = (await call('fills', { symbol: 'SPX' })).map((f) => f.t);
      // The active chart, SPX at five minutes, offers its days to replay.
      const replay = document.querySelector('#charts .chartbox.active button[data-a="replay"]');
      replay.click();
      const days = [...document.querySelectorAll('#charts .chartbox.active [data-r="day"] option')]
        .map((o) => [Number(o.value), o.textContent]);
      replay.click();
      return { now, spx5, es60, spxD, fills, days };`);

    // Bars start on the New York wall clock: five-minute bars of the regular session on multiples of
    // five minutes from 9:30, hour bars on the hour, daily bars at midnight.
    const off = (list, wrong) => list.map((t) => ny(t * 1000)).filter(wrong);
    assert.ok(got.spx5.length > 0 && got.es60.length > 0 && got.spxD.length > 0);
    assert.deepEqual(off(got.spx5, (c) => c.mi % 5 !== 0 || c.h * 60 + c.mi < 570 || c.h * 60 + c.mi >= 960), []);
    assert.deepEqual(off(got.es60, (c) => c.mi !== 0), []);
    assert.deepEqual(off(got.spxD, (c) => c.h !== 0 || c.mi !== 0), []);

    // The made-up fills are at 10:32 and 11:07 of today in New York.
    const today = ny(got.now).date;
    const fills = got.fills.map((t) => ny(t * 1000)).map((c) => `${c.date} ${c.h}:${two(c.mi)}`);
    assert.deepEqual(fills, [`${today} 10:32`, `${today} 11:07`].slice(0, fills.length));

    // Replay offers the New York dates of the chart's bars, newest first, labelled with their own
    // weekday and month/day.
    const dates = [...new Set(got.spx5.map((t) => ny(t * 1000).date).reverse())].slice(0, 15);
    assert.deepEqual(got.days.map(([date]) => date), dates);
    for (const [date, label] of got.days) {
      const noon = ny(Date.UTC(Math.floor(date / 10000), Math.floor(date / 100) % 100 - 1, date % 100, 17));
      assert.equal(label, `${noon.weekday} ${noon.mo}/${noon.d}`);
    }
  }));
