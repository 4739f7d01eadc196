import { test } from 'node:test';
import assert from 'node:assert/strict';
import { moodHold } from '../../src/analysis/mood-hold.js';

const mood = (kind, title, sentence = `${title}.`) => ({ kind, title, sentence });
const LEAN = mood('lean-up', 'Leaning up');
const STRONG = mood('bull', 'Strong buying');
const FADE = mood('fade', 'Buying fading');
const QUIET = mood('flat', 'Quiet, range day');
const SMALL = mood('flat', 'Flat, small range');
const CLOSED = mood('flat', 'Market closed');
const WAITING = mood('flat', 'Waiting for SPX');
const BURST = mood('burst', 'Buying burst');

// Each step: [reading, time in ms, the reading the filter must answer].
const scenarios = [
  { name: 'the first reading shows at once', steps: [[STRONG, 0, STRONG]] },
  { name: 'a new mood shows once it has been read for 120 s without a break',
    steps: [[LEAN, 0, LEAN], [STRONG, 1000, LEAN], [STRONG, 120999, LEAN], [STRONG, 121000, STRONG], [STRONG, 121001, STRONG]] },
  { name: 'the shown mood coming back in between restarts the wait',
    steps: [[LEAN, 0, LEAN], [STRONG, 1000, LEAN], [LEAN, 60000, LEAN], [STRONG, 70000, LEAN],
      [STRONG, 121000, LEAN], [STRONG, 189999, LEAN], [STRONG, 190000, STRONG]] },
  { name: 'a third mood restarts the wait',
    steps: [[LEAN, 0, LEAN], [STRONG, 1000, LEAN], [FADE, 61000, LEAN], [FADE, 180999, LEAN], [FADE, 181000, FADE]] },
  { name: 'an urgent mood replaces a held one at once, and is replaced at once',
    steps: [[STRONG, 0, STRONG], [CLOSED, 1000, CLOSED], [LEAN, 2000, LEAN], [BURST, 3000, BURST], [STRONG, 4000, STRONG],
      [WAITING, 5000, WAITING]] },
  { name: 'the two quiet flat moods wait like any other',
    steps: [[LEAN, 0, LEAN], [QUIET, 1000, LEAN], [QUIET, 121000, QUIET], [SMALL, 122000, QUIET], [SMALL, 242000, SMALL]] },
];

test('hold filter', async (t) => {
  for (const s of scenarios) {
    await t.test(s.name, () => {
      const hold = moodHold();
      s.steps.forEach(([reading, nowMs, shown], i) => assert.equal(hold(reading, nowMs), shown, `step ${i} at ${nowMs} ms`));
    });
  }

  await t.test('a change only in the numbers of the title shows at once, with its new sentence', () => {
    const hold = moodHold();
    hold(mood('mixed', 'Up 12 pts, bouncing', 'Above VWAP.'), 0);
    const next = mood('mixed', 'Up 1,214.5 pts, bouncing', 'Below VWAP.');
    assert.equal(hold(next, 1000), next);
    // The same numbers under another kind are another mood.
    assert.equal(hold(mood('bull', 'Up 13 pts, bouncing'), 2000), next);
  });
});
