import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  aboutStatusText, askedAnswer, checkMessage, createUpdateNotice, footerTexts, installFailedText, later, nextCheckAt,
  noticeTexts, readUpdateInfo, scheduledAnswer, scheduledAsks, versionLine,
} from '../../src/shell/update-rules.js';

const HOUR = 3600000;
const S = 1_750_000_000_000;

test('the scheduled checks: 20 s after start, then hourly counted from start', () => {
  const cases = [[S, S + 20000], [S + 19999, S + 20000], [S + 20000, S + HOUR], [S + HOUR - 1, S + HOUR],
    [S + HOUR, S + 2 * HOUR], [S + 5 * HOUR + 17, S + 6 * HOUR]];
  for (const [after, want] of cases) assert.equal(nextCheckAt(S, after), want, `after +${after - S} ms`);
  const times = [];
  for (let t = nextCheckAt(S, S - 1); t < S + 3 * HOUR + 1; t = nextCheckAt(S, t)) times.push((t - S) / 1000);
  assert.deepEqual(times, [20, 3600, 7200, 10800], 'a slow check does not shift the hours');
});

test('reading the back end\'s answer', () => {
  const at10Weekday = Date.UTC(2025, 5, 3, 14) / 1000;   // Tuesday 10:00 New York
  const atSaturday = Date.UTC(2025, 5, 7, 14) / 1000;
  assert.equal(readUpdateInfo(null, at10Weekday), null);
  assert.equal(readUpdateInfo({ version: '' }, at10Weekday), null);
  assert.deepEqual(readUpdateInfo({ version: '1.2.0', notes: 'x', market_open: false }, at10Weekday),
    { version: '1.2.0', notes: 'x', market_open: false }, 'the back end\'s flag wins');
  assert.deepEqual(readUpdateInfo({ version: '1.2.0', notes: 5 }, at10Weekday), { version: '1.2.0', notes: '', market_open: true });
  assert.equal(readUpdateInfo({ version: '1.2.0' }, atSaturday).market_open, false, 'without the flag the clock decides');
});

const v = (version, marketOpen = false) => ({ version, notes: '', market_open: marketOpen });

test('when the notice shows', async (t) => {
  await t.test('an update found in market hours waits; the About card shows it at once', () => {
    let r = scheduledAnswer(createUpdateNotice(), v('1.2.0', true));
    assert.deepEqual([r.show, r.state.status], [false, 'newer']);
    r = askedAnswer(r.state, v('1.2.0', true));
    assert.deepEqual([r.show, r.state.notice], [true, '1.2.0']);
  });
  await t.test('while a notice is on screen the schedule asks nothing', () => {
    const r = scheduledAnswer(createUpdateNotice(), v('1.2.0'));
    assert.equal(r.show, true);
    assert.equal(scheduledAsks(r.state), false);
    assert.equal(askedAnswer(r.state, v('1.2.0')).show, false, 'a second notice never stacks');
  });
  await t.test('"Later" puts off that version only, for the run', () => {
    let s = later(scheduledAnswer(createUpdateNotice(), v('1.2.0')).state);
    assert.deepEqual([s.notice, s.dismissed, scheduledAsks(s)], [null, '1.2.0', true]);
    for (let i = 0; i < 3; i++) {
      const r = scheduledAnswer(s, v('1.2.0'));
      assert.equal(r.show, false);
      s = r.state;
    }
    assert.equal(askedAnswer(s, v('1.2.0')).show, true, 'the About card still shows a version put off');
    assert.equal(scheduledAnswer(s, v('1.3.0')).show, true, 'a newer version shows');
  });
  await t.test('no update: status "latest", nothing shown', () => {
    const r = scheduledAnswer(createUpdateNotice(), null);
    assert.deepEqual([r.show, r.state.status], [false, 'latest']);
  });
});

test('texts of the notice, the About card and the footer', () => {
  assert.deepEqual(noticeTexts({ version: '1.2.0', notes: '' }).head, 'Update 1.2.0 is ready');
  assert.equal(noticeTexts({ version: '1.2.0', notes: '' }).notes, null);
  assert.equal(noticeTexts({ version: '1.2.0', notes: 'a\n<b>' }).notes, 'a\n<b>');
  assert.equal(installFailedText('signature mismatch'), 'The update didn\'t install: signature mismatch. Nothing changed.');
  assert.deepEqual(['', 'newer', 'latest'].map(aboutStatusText), ['', ' \u00b7 Update available', ' \u00b7 Up to date']);
  assert.deepEqual(footerTexts('1.0.8', 'newer'), { ver: 'v1.0.8', upd: ' \u00b7 update available', warn: true });
  assert.deepEqual(footerTexts('', ''), { ver: '', upd: '', warn: false });
  assert.deepEqual(footerTexts('1.0.8', 'latest'), { ver: 'v1.0.8', upd: ' \u00b7 up to date', warn: false });
  assert.equal(versionLine('1.0.8', 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit', 'Win32'), 'Pemola Chart 1.0.8 \u00b7 Windows NT 10.0');
  assert.equal(versionLine('1.0.8', 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit', 'Linux x86_64'), 'Pemola Chart 1.0.8 \u00b7 Linux x86_64');
  assert.deepEqual(checkMessage({ info: v('1.2.0') }),
    { message: 'Version 1.2.0 is ready. Use Install now in the note at the bottom right.', status: 'newer' });
  assert.deepEqual(checkMessage({ info: null }), { message: 'You have the latest version.', status: 'latest' });
  assert.deepEqual(checkMessage({ failed: true }),
    { message: 'Couldn\'t reach the update server. Check your internet and try again.', status: null });
});
