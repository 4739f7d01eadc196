// Keeps a mood pill from flickering: a new mood replaces the shown one only after it has been
// read without a break for HOLD_MS, unless either of the two is urgent. A change only in the
// numbers of a title (Up 12 pts to Up 13 pts) is the same mood and shows at once.

export const HOLD_MS = 120000;

// Kind and title, with each number in the title (digits, then digits, commas and points) as "#".
export function moodKey(reading) {
  return `${reading.kind}|${reading.title.replace(/[0-9][0-9,.]*/g, '#')}`;
}

// Bursts, and the flat moods that say the market is closed or data is missing. The two quiet
// flat moods wait like any other.
export function isUrgent(reading) {
  if (reading.kind === 'burst') return true;
  return reading.kind === 'flat' && !reading.title.includes('Quiet') && !reading.title.includes('small range');
}

// One filter per reading: (reading, nowMs) → the reading to show.
export function moodHold() {
  let shown = null;
  let shownKey = '';
  let pendingKey = '';
  let pendingSinceMs = 0;
  return (reading, nowMs) => {
    const key = moodKey(reading);
    if (shown === null || isUrgent(reading) || isUrgent(shown) || key === shownKey) {
      shown = reading;
      shownKey = key;
      pendingKey = '';
      return shown;
    }
    if (key !== pendingKey) {
      pendingKey = key;
      pendingSinceMs = nowMs;
    }
    if (nowMs - pendingSinceMs >= HOLD_MS) {
      shown = reading;
      shownKey = key;
      pendingKey = '';
    }
    return shown;
  };
}
