// The two plain-language readings of the market strip: MARKET from the NYSE internals and SPX
// from its move against the open, VWAP and the expected move. Each is a mood {kind, title,
// sentence}; the first rule of its table that applies gives it. Missing numbers are null and
// never count as 0.

import { isRegular, nyWeekday } from '../core/ny-time.js';

const MINUS = '\u2212';

const known = (v) => v !== null && v !== undefined;
const mood = (kind, title, sentence) => ({ kind, title, sentence });

// A regular-session minute of a weekday. No holiday calendar.
export function marketOpenAt(t) {
  if (!isRegular(t)) return false;
  const weekday = nyWeekday(t);
  return weekday >= 1 && weekday <= 5;
}

// Titles the MARKET pill may show before "Buying again" / "Selling again".
const BEFORE_BUYING_AGAIN = ['Buying fading', 'Big stocks selling', 'Buying again'];
const BEFORE_SELLING_AGAIN = ['Selling fading', 'Big stocks buying', 'Selling again'];

// ADD is the breadth; VOLD agrees with it when their signs match, and counts as agreeing while
// missing. `side` is the sign of ADD, so `x * side` reads x in ADD's direction.
export function marketMood(tick, add, vold, burst, open, context, shownTitle) {
  if (!open) return mood('flat', 'Market closed', 'The reading starts at 9:30 ET.');
  if (burst === 1) {
    return mood('burst', 'Buying burst',
      'TICK went above +1,000: a short rush of buying. Near a key level it often marks a short-term top.');
  }
  if (burst === -1) {
    return mood('burst', 'Selling burst',
      `TICK went below ${MINUS}1,000: a short rush of selling. Near a key level it often marks a short-term bottom.`);
  }
  if (!known(add)) {
    return mood('flat', 'Waiting for NYSE data',
      known(tick) ? 'No ADD or VOLD from IBKR yet.' : 'No TICK, ADD or VOLD from IBKR yet.');
  }
  const { add15, tick5, spxAbove, spxNewLow, spxNewHigh } = context;
  const side = Math.sign(add);
  const up = add > 0;
  const agree = Math.sign(known(vold) ? vold : add) === side;
  if (Math.abs(add) < 500 && (!known(add15) || Math.abs(add15) < 200)) {
    return mood('flat', 'Quiet, range day',
      'Buyers and sellers are even. Price tends to stay in a range; the highs and lows are where it turns.');
  }
  if (!agree) {
    return mood('mixed', 'Mixed market', up
      ? 'Most stocks are up, but the big money is selling. Expect chop; breakouts are less reliable.'
      : 'Most stocks are down, but the big money is buying. Expect chop; breakdowns are less reliable.');
  }
  if (up && spxAbove === false && spxNewLow) {
    return mood('bear', 'Big stocks selling',
      'Most stocks are still up, but the big stocks that move SPX are being sold. SPX is making new lows.');
  }
  if (!up && spxAbove === true && spxNewHigh) {
    return mood('bull', 'Big stocks buying',
      'Most stocks are still down, but the big stocks that move SPX are being bought. SPX is making new highs.');
  }
  if ((known(add15) && add15 * side <= -300) || (known(tick5) && tick5 * side < -100)) {
    return up
      ? mood('fade', 'Buying fading',
        "Most stocks are still up on the day, but sellers took over in the last 15 minutes. Don't chase longs.")
      : mood('fade', 'Selling fading',
        "Most stocks are still down on the day, but buyers took over in the last 15 minutes. Don't chase shorts.");
  }
  if (Math.abs(add) >= 1000 && (!known(add15) || add15 * side > -100) && (!known(tick5) || tick5 * side > 0)
      && (!known(spxAbove) || spxAbove === up)) {
    return up
      ? mood('bull', 'Strong buying', 'Most stocks and volume are rising, and still rising now. Dips tend to get bought.')
      : mood('bear', 'Strong selling', 'Most stocks and volume are falling, and still falling now. Bounces tend to get sold.');
  }
  if (known(add15) && add15 * side >= 200 && known(tick5) && tick5 * side > 100) {
    if (up && BEFORE_BUYING_AGAIN.includes(shownTitle)) {
      return mood('bull', 'Buying again',
        'Sellers stopped and buying picked up in the last 15 minutes. Watch for SPX to reclaim VWAP.');
    }
    if (!up && BEFORE_SELLING_AGAIN.includes(shownTitle)) {
      return mood('bear', 'Selling again',
        'Buyers stopped and selling picked up in the last 15 minutes. Watch for SPX to lose VWAP.');
    }
  }
  if (Math.abs(add) >= 1000 && known(spxAbove) && spxAbove !== up) {
    return up
      ? mood('lean-up', 'Leaning up', 'Most stocks are up, but SPX is below VWAP. Not a clean trend yet.')
      : mood('lean-dn', 'Leaning down', 'Most stocks are down, but SPX is above VWAP. Not a clean trend yet.');
  }
  return up
    ? mood('lean-up', 'Leaning up', 'More stocks and more volume are rising, but not strongly yet.')
    : mood('lean-dn', 'Leaning down', 'More stocks and more volume are falling, but not strongly yet.');
}

// 0.8 % of the price stands in for a missing (or zero) expected move.
const MOVE_SHARE_WITHOUT_EM = 0.008;

// SPX against the market: a 15-minute move and ADD's 15-minute change of opposite signs, or,
// without both, SPX moving against a clearly signed ADD.
function againstMarket(up, add, window) {
  const { chg15, add15 } = window;
  if (known(chg15) && known(add15)) {
    return Math.abs(chg15) >= 3 && Math.abs(add15) >= 150 && Math.sign(chg15) !== Math.sign(add15);
  }
  return Math.abs(add) >= 500 && Math.sign(add) !== (up ? 1 : -1);
}

// change = SPX last price minus its 9:30 open; window is the SPX 15-minute window.
export function spxMood(change, price, vwap, em, add, open, window) {
  if (!open) {
    return mood('flat', 'Starts at 9:30 ET', 'How SPX moves in this market, from the open, VWAP and the expected move.');
  }
  if (!known(change) || !known(price)) return mood('flat', 'Waiting for SPX', 'No SPX price from IBKR yet.');
  const up = change >= 0;
  const head = `${up ? 'Up ' : 'Down '}${Math.round(Math.abs(change))} pts`;
  const above = known(vwap) ? price >= vwap : null;
  const position = above === null ? '' : above ? 'Above VWAP' : 'Below VWAP';
  const where = position || 'SPX';
  const used = known(em) && em !== 0 ? Math.abs(change) / em : Math.abs(change) / price / MOVE_SHARE_WITHOUT_EM;
  const big = used >= 2 / 3 ? ', a big move' : '';
  const { chg15, low15, high15, newLow, newHigh } = window;
  if (used > 1) {
    return mood(up ? 'bull' : 'bear', `${head}, past the expected move`,
      `${position ? `${position} and s` : 'S'}tretched. Usually: chasing gets risky here; `
      + `${up ? 'pullbacks' : 'bounces'} back toward VWAP are common.`);
  }
  if (newLow && above === false) {
    return mood('bear', `${head}, new lows`, 'Below VWAP. Usually: bounces to VWAP get sold while this lasts.');
  }
  if (newHigh && above === true) {
    return mood('bull', `${head}, new highs`, 'Above VWAP. Usually: dips to VWAP get bought while this lasts.');
  }
  if (!up && known(low15) && price - low15 >= 5) {
    return mood('mixed', `${head}, bouncing`,
      `${where}. Usually: a reclaim of VWAP turns it back up; a failure there resumes the drop.`);
  }
  if (up && known(high15) && high15 - price >= 5) {
    return mood('mixed', `${head}, giving back`,
      `${where}. Usually: watch for a ${above === false ? 'reclaim of VWAP' : 'hold of VWAP'} or a test of the open.`);
  }
  if (up && above === false) {
    return mood('mixed', `${head}, giving back`, 'Below VWAP. Usually: watch for a reclaim of VWAP or a test of the open.');
  }
  if (!up && above === true) {
    return mood('mixed', `${head}, bouncing`, 'Above VWAP. Usually: holding above VWAP turns the day back up.');
  }
  if (used < 1 / 3 && (!known(chg15) || Math.abs(chg15) < 5)) {
    return mood('flat', 'Flat, small range', `Inside \u2153 of the expected move${known(vwap) ? ', around VWAP' : ''}`
      + '. Usually: range day; fade the highs and lows, expect a return toward VWAP.');
  }
  if (!known(add)) {
    return mood(up ? 'lean-up' : 'lean-dn', head, `${where}${big}. Waiting for NYSE data to compare it with the market.`);
  }
  if (againstMarket(up, add, window)) {
    const rising = known(chg15) ? chg15 > 0 : up;
    return mood('mixed', `${head}, against the market`, rising
      ? 'SPX is rising while most stocks fall. Usually: rallies like this fade; watch for a loss of VWAP.'
      : 'SPX is falling while most stocks rise. Usually: drops like this get bought back; watch for a reclaim of VWAP.');
  }
  if (Math.abs(add) < 500) {
    return mood(up ? 'lean-up' : 'lean-dn', `${head}, led by big stocks`,
      `${position ? `${position} while` : 'While'} most stocks are flat. Usually: can hold, but it's fragile; `
      + `if the big stocks ${up ? 'stall, SPX often slips' : 'bounce, SPX often climbs'} back to VWAP.`);
  }
  return mood(up ? 'bull' : 'bear', `${head}, with the market`, `${where}${big}. Usually: ${up
    ? 'dips to VWAP get bought; trend days often close near the high.'
    : 'bounces to VWAP get sold; trend days often close near the low.'}`);
}
