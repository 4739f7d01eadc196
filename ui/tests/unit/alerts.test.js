import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  alertNoteText, alertPrice, createAlertWatch, createFiredReceiver, firedAt, firedRecord,
} from '../../src/analysis/alert-crossing.js';
import {
  alertMenu, alertOffers, alertRowLabel, newAlert, subscriptionChanges, withoutAlert,
} from '../../src/analysis/alert-list.js';
import { cleanPref } from '../../src/core/pref-keys.js';
import { at } from './support/bars.js';

const priceAlert = (price, over = {}) => ({ sym: 'ES', label: `ES ${price}`, price, id: price, made: 1, ...over });
const lineAlert = (a, b, over = {}) => ({ sym: 'ES', label: 'trend line', line: { a, b }, id: 7, made: 1, ...over });

const T0 = at('2025-07-16T10:00:00-04:00');
const FRIDAY_LAST = at('2025-07-18T15:59:59-04:00');
const MONDAY_OPEN = at('2025-07-21T09:30:00-04:00');
// Falls a quarter point an hour: 4505 at Friday's close, 4488.625 at Monday's open.
const weekendLine = lineAlert({ t: at('2025-07-18T12:00:00-04:00'), p: 4506 }, { t: at('2025-07-18T16:00:00-04:00'), p: 4505 });

// Ticks as [seconds, price] (symbol ES) or [seconds, price, symbol]; answers each firing as
// "label up|down @tick index".
function firings(alerts, ticks) {
  const watch = createAlertWatch();
  const out = [];
  ticks.forEach(([tS, price, symbol = 'ES'], k) => {
    for (const f of watch.onTick(alerts, { symbol, t: tS * 1000, price, size: 1, side: 0 })) {
      out.push(`${f.alert.label} ${f.up ? 'up' : 'down'} @${k}`);
    }
  });
  return out;
}

test('when a tick crosses an alert', async (t) => {
  const p100 = [priceAlert(100)];
  const cases = [
    { name: 'a gap up over the price fires, upward', alerts: p100, ticks: [[T0, 99], [T0 + 1, 102]], want: ['ES 100 up @1'] },
    { name: 'a gap down over the price fires, downward', alerts: p100, ticks: [[T0, 101], [T0 + 1, 98]], want: ['ES 100 down @1'] },
    { name: 'a tick exactly at the price fires, and moving on does not fire again', alerts: p100, ticks: [[T0, 99.75], [T0 + 1, 100], [T0 + 2, 100.25], [T0 + 3, 99]], want: ['ES 100 up @1'] },
    { name: 'an exact touch from above fires downward', alerts: p100, ticks: [[T0, 100.25], [T0 + 1, 100]], want: ['ES 100 down @1'] },
    { name: 'leaving from exactly the price fires nothing', alerts: p100, ticks: [[T0, 100], [T0 + 1, 100.5]], want: [] },
    { name: 'leaving downward from exactly the price fires nothing', alerts: p100, ticks: [[T0, 100], [T0 + 1, 99.5]], want: [] },
    { name: 'the first tick of a symbol only records its price', alerts: p100, ticks: [[T0, 105]], want: [] },
    { name: 'a tick at the same price as the one before fires nothing', alerts: p100, ticks: [[T0, 99], [T0 + 1, 99]], want: [] },
    {
      name: 'another symbol\u2019s tick is not this symbol\u2019s previous price',
      alerts: p100, ticks: [[T0, 99], [T0 + 1, 101, 'NQ'], [T0 + 2, 99.5], [T0 + 3, 101]], want: ['ES 100 up @3'],
    },
    {
      name: 'an alert the tick does not cross leaves the next one in the list free to fire',
      alerts: [priceAlert(200), priceAlert(100)], ticks: [[T0, 99], [T0 + 1, 101]], want: ['ES 100 up @1'],
    },
    {
      name: 'a line whose points share a time is a price alert at the second point',
      alerts: [lineAlert({ t: T0, p: 90 }, { t: T0, p: 100 })], ticks: [[T0 + 50, 99], [T0 + 99, 100]], want: ['trend line up @1'],
    },
    {
      name: 'a rising line that passes a still price fires downward',
      alerts: [lineAlert({ t: T0, p: 99.9 }, { t: T0 + 60, p: 100.1 })], ticks: [[T0, 100], [T0 + 60, 100]], want: ['trend line down @1'],
    },
    {
      name: 'across the weekend: under the line on Friday and under it on Monday is no cross, though Monday is under Friday\u2019s price',
      alerts: [weekendLine], ticks: [[FRIDAY_LAST, 4500], [MONDAY_OPEN, 4480]], want: [],
    },
    {
      name: 'across the weekend: under the line on Friday and over it on Monday is a cross, though the price fell',
      alerts: [weekendLine], ticks: [[FRIDAY_LAST, 4500], [MONDAY_OPEN, 4495]], want: ['trend line up @1'],
    },
    {
      name: 'across the weekend a price alert fires on the gap itself',
      alerts: [priceAlert(4490)], ticks: [[FRIDAY_LAST, 4500], [MONDAY_OPEN, 4480]], want: ['ES 4490 down @1'],
    },
  ];
  for (const c of cases) await t.test(c.name, () => assert.deepEqual(firings(c.alerts, c.ticks), c.want));
  await t.test('the line follows time, extended both ways', () => {
    assert.equal(alertPrice(weekendLine, MONDAY_OPEN), 4488.625);
    assert.equal(alertPrice(weekendLine, at('2025-07-18T08:00:00-04:00')), 4507);
  });
});

test('an alert fires once', async (t) => {
  await t.test('two alerts crossed by one tick both fire in list order, though the first is removed as it fires', () => {
    const watch = createAlertWatch();
    let list = [priceAlert(100), priceAlert(100.5), priceAlert(200), priceAlert(101, { sym: 'NQ' })];
    watch.onTick(list, { symbol: 'ES', t: T0 * 1000, price: 99 });
    const fired = [];
    for (const f of watch.onTick(list, { symbol: 'ES', t: T0 * 1000 + 500, price: 101 })) {
      list = withoutAlert(list, f.alert.id);
      fired.push(f.alert.label);
    }
    assert.deepEqual(fired, ['ES 100', 'ES 100.5']);
    assert.deepEqual(list.map((a) => a.label), ['ES 200', 'ES 101']);
  });
  await t.test('a fired alert that another window\u2019s late write puts back stays silent and is named for removal', () => {
    const watch = createAlertWatch();
    const list = [priceAlert(100), priceAlert(102)];
    const tick = (price, k) => watch.onTick(list, { symbol: 'ES', t: (T0 + k) * 1000, price });
    tick(99, 0);
    assert.equal(tick(101, 1).length, 1);
    assert.deepEqual([tick(99, 2).length, tick(101, 3).length], [0, 0]);
    assert.deepEqual(watch.refired(list), [100]);
    assert.deepEqual(tick(103, 4).map((f) => f.alert.id), [102]);
  });
  await t.test('a detached window shows each broadcast once and ignores what is not a firing', () => {
    const rec = firedRecord(priceAlert(100), true, 100.25, at('2025-07-16T09:30:05-04:00'));
    assert.deepEqual(rec, { sym: 'ES', label: 'ES 100', up: true, price: 100.25, at: '09:30:05', id: 100 });
    const receiver = createFiredReceiver();
    assert.deepEqual(receiver.accept(JSON.parse(JSON.stringify(rec))), rec);
    assert.equal(receiver.accept(rec), null);
    assert.equal(receiver.accept(null), null);
    assert.equal(receiver.accept({ ...rec, id: 5, up: 'yes' }), null);
    assert.deepEqual(receiver.accept({ ...rec, id: 101 })?.id, 101);
  });
  await t.test('the note and its time', () => {
    assert.equal(firedAt(at('2025-07-16T23:59:59-04:00')), '23:59:59');
    assert.equal(firedAt(at('2025-01-06T00:00:07-05:00')), '00:00:07');
    assert.deepEqual(alertNoteText({ sym: 'ES', label: 'PDH 4510.25', up: false, price: 4510, at: '10:01:02', id: 1 }), {
      head: 'ES crossed ', label: 'PDH 4510.25', arrow: '\u2193', detail: '4510.00 at 10:01:02 \u00b7 click to open ES',
    });
  });
});

test('stored alerts are checked on read', async (t) => {
  const line = { a: { t: 1, p: 2 }, b: { t: 3, p: 4 } };
  const cases = [
    { name: 'a value that is not a list reads as none', stored: { sym: 'ES' }, want: [] },
    { name: 'a price written as text is dropped', stored: [priceAlert('100')], want: [] },
    { name: 'a line point without a time is dropped', stored: [lineAlert({ p: 2 }, { t: 3, p: 4 })], want: [] },
    { name: 'an alert without an id is dropped', stored: [priceAlert(100, { id: null })], want: [] },
    { name: 'with a price and a line the price is kept', stored: [{ ...priceAlert(100), line }], want: [priceAlert(100)] },
    { name: 'unknown fields are left behind', stored: [{ ...lineAlert(line.a, line.b), x: 1 }], want: [lineAlert(line.a, line.b)] },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const alerts = cleanPref('alerts', c.stored);
      assert.deepEqual(alerts, c.want);
      for (const a of alerts) assert.ok(Number.isFinite(alertPrice(a, T0)));
    });
  }
});

test('the chart menu\u2019s offers and the list they change', async (t) => {
  const hline = { type: 'hline', pts: [{ t: T0, p: 4501.5 }] };
  const trend = { type: 'ray', pts: [{ t: T0, p: 4500 }, { t: T0 + 600, p: 4510 }] };
  await t.test('offers come in order: line, trend line, key level, price to the cent', () => {
    const offers = alertOffers({ hline, trend, level: { code: 'PDH', v: 4510.25 }, price: 4501.237 });
    assert.deepEqual(offers, [
      { label: 'line 4501.50', price: 4501.5 },
      { label: 'trend line', line: { a: { t: T0, p: 4500 }, b: { t: T0 + 600, p: 4510 } } },
      { label: 'PDH 4510.25', price: 4510.25 },
      { label: '4501.24', price: 4501.24 },
    ]);
    assert.notEqual(offers[1].line.a, trend.pts[0]);
  });
  await t.test('a trend line with both points at one time is not offered', () => {
    const flat = { type: 'trend', pts: [{ t: T0, p: 1 }, { t: T0, p: 2 }] };
    assert.deepEqual(alertOffers({ trend: flat, price: 3 }).map((o) => o.label), ['3.00']);
  });
  await t.test('offers matching an alert of the symbol offer its removal', () => {
    const alerts = [
      newAlert({ sym: 'ES', label: 'trend line', line: { a: { t: 1, p: 1 }, b: { t: 2, p: 2 } } }, 1000, () => 0.5),
      newAlert({ sym: 'ES', label: '4501.24', price: 4501.24 }, 2000, () => 0.25),
      newAlert({ sym: 'NQ', label: 'PDH 4510.25', price: 4510.25 }, 3000, () => 0),
    ];
    const menu = alertMenu(alerts, 'ES', alertOffers({ trend, level: { code: 'PDH', v: 4510.25 }, price: 4501.2400001 }));
    assert.deepEqual(menu.map((m) => m.existing?.id ?? null), [1000.5, null, 2000.25]);
    const near = alertMenu(alerts, 'ES', alertOffers({ level: { code: 'ONH', v: 4501.2437 }, price: 4490 }));
    assert.deepEqual(near.map((m) => m.existing?.id ?? null), [null, null], 'a level a fraction of a cent from an alert is another price');
  });
  await t.test('the card shows a line alert\u2019s price now', () => {
    assert.equal(alertRowLabel(weekendLine, MONDAY_OPEN), 'trend line (now 4488.63)');
    assert.equal(alertRowLabel(priceAlert(100), MONDAY_OPEN), 'ES 100');
  });
  await t.test('the main window subscribes the alerts\u2019 symbols and lets go of the rest', () => {
    const changes = subscriptionChanges([priceAlert(1), priceAlert(2, { sym: 'NQ' })], new Set(['NQ', 'YM']));
    assert.deepEqual(changes, { subscribe: ['ES'], unsubscribe: ['YM'] });
  });
});
