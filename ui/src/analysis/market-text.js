// Numbers and tooltips of the market strip, as texts. The tooltips show the measures as they are
// now, not as the hold filter keeps the pills.

import { MISSING, signed } from '../core/format.js';

const DOT = ' \u00b7 ';

const known = (v) => v !== null && v !== undefined;

// +1,240, −318M, +1.50B, +0; "—" while missing. `big` turns magnitudes from a million on into
// whole millions ("M") or billions with two decimals ("B").
export const signedNum = (value, big = false) => signed(value, { decimals: 0, group: true, big });

// The class of the TICK number: 'up' from 0, 'down' below, none while missing.
export function tickClass(tick) {
  if (!known(tick)) return '';
  return tick >= 0 ? 'up' : 'down';
}

// The MARKET pill's tooltip, from the inputs and the measures of the same refresh.
export function marketTip(inputs, measures) {
  const { add15, tick5, spxAbove, window } = measures;
  let text = `ADD ${signedNum(inputs.add)} today`;
  if (known(add15)) text += `, ${signedNum(add15)} in the last 15 min`;
  text += `${DOT}TICK ${signedNum(inputs.tick)} now`;
  if (known(tick5)) text += `, 5-min average ${signedNum(tick5)}`;
  text += `${DOT}VOLD ${signedNum(inputs.vold, true)}`;
  if (known(spxAbove)) {
    text += `${DOT}SPX ${spxAbove ? 'above' : 'below'} VWAP`;
    if (window.newLow) text += ', new 15-min low';
    else if (window.newHigh) text += ', new 15-min high';
  }
  return text;
}

// The SPX pill's tooltip.
export function spxTip(inputs, measures) {
  const { change, vwap, window } = measures;
  if (!known(change)) return 'SPX against its 9:30 open, VWAP and the expected move';
  let text = `SPX ${signedNum(change)} pts from the open (${inputs.open.toFixed(2)})`;
  if (known(window.chg15)) text += `, ${signedNum(window.chg15)} in the last 15 min`;
  text += `${DOT}VWAP ${known(vwap) ? vwap.toFixed(2) : MISSING}`;
  if (known(window.low15)) text += `${DOT}15-min low ${window.low15.toFixed(2)}, high ${window.high15.toFixed(2)}`;
  if (known(inputs.em) && inputs.em !== 0) {
    text += `${DOT}move ${Math.round(Math.abs(change) / inputs.em * 100)}% of the expected move (\u00b1${inputs.em.toFixed(1)})`;
  }
  return text;
}
