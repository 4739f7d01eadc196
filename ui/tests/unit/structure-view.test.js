import { test } from 'node:test';
import assert from 'node:assert/strict';
import { lineLabel, lineLook, retestMarksInView, structureView } from '../../src/analysis/structure-view.js';

const line = (trend, kind, state, more = {}) => ({ kind, trend, i: 10, p: 100, zone: 0.5, state, ...more });

test('how each line looks and what its label says', () => {
  // trend, kind, state, extra fields: label, colour, line opacity, width, dash, zone band
  const cases = [
    ['up', 'cont', 'idle', {}, 'Last HH', 'accent', 0.6, 1, [6, 4], false],
    ['up', 'rev', 'idle', {}, 'Last HL', 'soft', 0.6, 1, [6, 4], false],
    ['dn', 'cont', 'idle', {}, 'Last LL', 'accent', 0.6, 1, [6, 4], false],
    ['dn', 'rev', 'broken', {}, 'LH broken, waiting for retest', 'warn', 0.9, 1.4, [], false],
    ['up', 'cont', 'retesting', {}, 'Retesting HH', 'warn', 0.9, 1.4, [], true],
    ['up', 'cont', 'tested', {}, 'Continuation tested ✓', 'up', 0.9, 1.4, [], true],
    ['dn', 'cont', 'tested', { quiet: true }, 'Continuation tested ✓ · quiet retest', 'down', 0.9, 1.4, [], true],
    ['up', 'rev', 'tested', { quiet: false }, 'Reversal tested ✓', 'down', 0.9, 1.4, [], true],
    ['dn', 'rev', 'tested', {}, 'Reversal tested ✓', 'up', 0.9, 1.4, [], true],
    ['up', 'cont', 'failed', {}, 'Failed break of HH', 'muted', 0.9, 1.4, [2, 3], false],
  ];
  for (const [trend, kind, state, more, label, colour, lineAlpha, width, dash, zone] of cases) {
    const L = line(trend, kind, state, more);
    const look = lineLook(L);
    assert.deepEqual(
      [lineLabel(L), look.colour, look.lineAlpha, look.width, look.dash, look.zone, look.textAlpha],
      [label, colour, lineAlpha, width, dash, zone, state === 'idle' ? 0.8 : 1],
      `${trend} ${kind} ${state}`,
    );
  }
});

test('what the view of a reading holds', async (t) => {
  const swings = [{ i: 4, p: 99, hi: false, tag: 'L' }, { i: 10, p: 100, hi: true, tag: 'H' }, { i: 30, p: 101, hi: true, tag: 'HH' }];
  const tested = line('up', 'cont', 'tested', { broken: 20, away: true, retest: 22, end: 25 });
  const atOnce = line('dn', 'rev', 'tested', { i: 12, broken: 20, away: true, retest: 25, end: 25 });
  const failed = line('up', 'cont', 'failed', { broken: 20, away: true, end: 21 });
  const late = line('up', 'rev', 'idle', { i: 40 });
  const reading = { trend: 'up', swings, tests: [tested, atOnce, failed, late] };
  const markers = (view) => view.lines.map((v) => v.markers.map((m) => `${m.text}${m.k}`).join(' '));

  await t.test('break, retest and end markers; no R where the retest bar ended the line', () => {
    const view = structureView(reading, 0, 50);
    assert.deepEqual(markers(view), ['B20 R22 ✓25', 'B20 ✓25', 'B20 ✕21', '']);
    assert.deepEqual(view.lines.map((v) => v.above), [true, true, true, false]);
  });
  await t.test('only what lies in view: tags, markers, and lines not starting right of it', () => {
    const view = structureView(reading, 21, 35);
    assert.deepEqual(view.tags.map((s) => s.tag), ['HH']);
    assert.deepEqual(markers(view), ['R22 ✓25', '✓25', '✕21']);
    assert.deepEqual(structureView(reading, 10, 30).tags.map((s) => s.tag), ['H', 'HH'], 'swings on the first and the last bar in view');
  });
  await t.test('an empty reading draws nothing', () => {
    assert.deepEqual(structureView({ trend: null, swings: [], tests: [] }, 0, 10), { tags: [], lines: [] });
  });
});

test('key-level retest marks on visible bars, with their labels', () => {
  const marks = [{ k: 3, code: 'PDH', v: 101, up: true }, { k: 9, code: 'ONL', v: 97, up: false }];
  assert.deepEqual(retestMarksInView(marks, 5, 20), [{ k: 9, code: 'ONL', v: 97, up: false, text: 'ONL retest' }]);
});
