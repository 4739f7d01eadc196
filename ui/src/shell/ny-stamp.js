// The New York wall clock of a moment as the page prints it: weekday, date, 24-hour time and the
// zone's short name. Pure.

import { pad2 } from '../core/ny-time.js';

// hourCycle h23: a cycle of h24 (or hour12 false in some engines) prints midnight as "24".
const stampFormat = new Intl.DateTimeFormat('en-US', {
  timeZone: 'America/New_York', hourCycle: 'h23', weekday: 'short', year: 'numeric', month: 'numeric',
  day: 'numeric', hour: '2-digit', minute: '2-digit', second: '2-digit', timeZoneName: 'short',
});

// {weekday "Tue", y, mo, d (numbers), hh, mm, ss (two digits each, hours 00 to 23), zone "EDT"}
// at t (Unix ms).
export function nyStamp(tMs) {
  const p = {};
  for (const part of stampFormat.formatToParts(tMs)) p[part.type] = part.value;
  return {
    weekday: p.weekday, y: Number(p.year), mo: Number(p.month), d: Number(p.day),
    hh: pad2(Number(p.hour) % 24), mm: p.minute, ss: p.second, zone: p.timeZoneName,
  };
}
