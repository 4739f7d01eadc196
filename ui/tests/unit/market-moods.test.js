import { test } from 'node:test';
import assert from 'node:assert/strict';
import { marketMood, marketOpenAt, spxMood } from '../../src/analysis/market-moods.js';

// Times are written with their New York offset: -04:00 in daylight time, -05:00 otherwise.
const at = (iso) => Date.parse(iso) / 1000;

test('the market is open on weekdays from 9:30 up to 16:00 New York time', async (t) => {
  const cases = [
    ['a Wednesday at 9:29:59', '2025-07-16T09:29:59-04:00', false],
    ['a Wednesday at 9:30', '2025-07-16T09:30:00-04:00', true],
    ['a Wednesday at 15:59:59', '2025-07-16T15:59:59-04:00', true],
    ['a Wednesday at 16:00', '2025-07-16T16:00:00-04:00', false],
    ['a winter Monday at 9:30', '2025-01-13T09:30:00-05:00', true],
    ['a winter Monday at 9:30 UTC-4, 8:30 in New York', '2025-01-13T09:30:00-04:00', false],
    ['a Friday at 15:00', '2025-07-18T15:00:00-04:00', true],
    ['a Saturday at 11:00', '2025-07-19T11:00:00-04:00', false],
    ['a Sunday at 11:00', '2025-07-20T11:00:00-04:00', false],
  ];
  for (const [name, iso, open] of cases) {
    await t.test(name, () => assert.equal(marketOpenAt(at(iso)), open));
  }
});

const NO_CONTEXT = { add15: null, tick5: null, spxAbove: null, spxNewLow: false, spxNewHigh: false };

// Each case also meets a later rule where it can, so a rule checked out of order shows.
test('MARKET reading: the first rule that applies', async (t) => {
  const base = { tick: 200, add: 800, vold: 5e8, burst: null, open: true, shown: '' };
  const cases = [
    { name: 'closed market, even during a burst with strong breadth',
      over: { open: false, burst: 1, add: 2000 }, kind: 'flat', title: 'Market closed', says: 'The reading starts at 9:30 ET.' },
    { name: 'a buying burst comes before missing ADD', over: { burst: 1, add: null },
      kind: 'burst', title: 'Buying burst', says: /^TICK went above \+1,000: .*short-term top\.$/ },
    { name: 'a selling burst', over: { burst: -1 },
      kind: 'burst', title: 'Selling burst', says: /^TICK went below \u22121,000: .*short-term bottom\.$/ },
    { name: 'no ADD and no TICK', over: { add: null, tick: null },
      kind: 'flat', title: 'Waiting for NYSE data', says: 'No TICK, ADD or VOLD from IBKR yet.' },
    { name: 'no ADD, a TICK of 0 counts as known', over: { add: null, tick: 0 },
      kind: 'flat', title: 'Waiting for NYSE data', says: 'No ADD or VOLD from IBKR yet.' },
    { name: 'quiet when ADD is small and its 15-minute change unknown, before the breadth test',
      over: { add: 499, vold: -5e8 }, kind: 'flat', title: 'Quiet, range day', says: /^Buyers and sellers are even\./ },
    { name: 'not quiet at an ADD of 500', over: { add: 500 }, kind: 'lean-up', title: 'Leaning up' },
    { name: 'quiet with a 15-minute change of 199', over: { add: -300 }, ctx: { add15: -199 },
      kind: 'flat', title: 'Quiet, range day' },
    { name: 'not quiet with a 15-minute change of 200', over: { add: 300 }, ctx: { add15: 200 },
      kind: 'lean-up', title: 'Leaning up' },
    { name: 'mixed, ADD up and VOLD down, before the big-stocks rule',
      over: { vold: -1 }, ctx: { spxAbove: false, spxNewLow: true },
      kind: 'mixed', title: 'Mixed market', says: /^Most stocks are up, but the big money is selling\..*breakouts/ },
    { name: 'mixed, ADD down and VOLD up', over: { add: -800, vold: 1 },
      kind: 'mixed', title: 'Mixed market', says: /^Most stocks are down, but the big money is buying\..*breakdowns/ },
    { name: 'a VOLD of 0 does not agree with a rising ADD', over: { vold: 0 }, kind: 'mixed', title: 'Mixed market' },
    { name: 'a missing VOLD counts as agreeing', over: { vold: null }, kind: 'lean-up', title: 'Leaning up' },
    { name: 'an ADD of 0 is not up: with a 15-minute rise it reads down',
      over: { add: 0, vold: 1 }, ctx: { add15: 250 }, kind: 'mixed', title: 'Mixed market', says: /^Most stocks are down/ },
    { name: 'big stocks selling, before the fade', over: { add: 1500 },
      ctx: { spxAbove: false, spxNewLow: true, add15: -400 },
      kind: 'bear', title: 'Big stocks selling', says: /SPX is making new lows\.$/ },
    { name: 'no big-stocks mood while SPX against VWAP is unknown', over: { add: 1500 },
      ctx: { spxNewLow: true }, kind: 'bull', title: 'Strong buying' },
    { name: 'big stocks buying', over: { add: -1500, vold: -5e8 }, ctx: { spxAbove: true, spxNewHigh: true },
      kind: 'bull', title: 'Big stocks buying', says: /SPX is making new highs\.$/ },
    { name: 'buying fading at a 15-minute change of -300', over: { add: 1500 }, ctx: { add15: -300 },
      kind: 'fade', title: 'Buying fading', says: /Don't chase longs\.$/ },
    { name: 'buying fading on a 5-minute TICK average of -101', over: { add: 1500 }, ctx: { tick5: -101 },
      kind: 'fade', title: 'Buying fading' },
    { name: 'no fade at a 5-minute TICK average of -100', over: { add: 1500 }, ctx: { tick5: -100, spxAbove: true },
      kind: 'lean-up', title: 'Leaning up' },
    { name: 'selling fading', over: { add: -900, vold: -1 }, ctx: { add15: 300 },
      kind: 'fade', title: 'Selling fading', says: /Don't chase shorts\.$/ },
    { name: 'strong buying with everything else unknown', over: { add: 1000, vold: null },
      kind: 'bull', title: 'Strong buying', says: 'Most stocks and volume are rising, and still rising now. Dips tend to get bought.' },
    { name: 'strong buying comes before buying again',
      over: { add: 1500, shown: 'Buying fading' }, ctx: { add15: 250, tick5: 150, spxAbove: true },
      kind: 'bull', title: 'Strong buying' },
    { name: 'no strong buying at a 5-minute TICK average of 0', over: { add: 1500 }, ctx: { tick5: 0, spxAbove: true },
      kind: 'lean-up', title: 'Leaning up', says: 'More stocks and more volume are rising, but not strongly yet.' },
    { name: 'no strong buying with an ADD of 999', over: { add: 999 }, ctx: { spxAbove: true }, kind: 'lean-up', title: 'Leaning up' },
    { name: 'no strong buying when ADD fell 100 in 15 minutes', over: { add: 1500 }, ctx: { add15: -100 },
      kind: 'lean-up', title: 'Leaning up' },
    { name: 'strong selling', over: { add: -1200, vold: -1 }, ctx: { spxAbove: false, tick5: -20 },
      kind: 'bear', title: 'Strong selling', says: /Bounces tend to get sold\.$/ },
    { name: 'buying again after a fade', over: { shown: 'Buying fading' }, ctx: { add15: 200, tick5: 101 },
      kind: 'bull', title: 'Buying again', says: /Watch for SPX to reclaim VWAP\.$/ },
    { name: 'buying again keeps itself', over: { shown: 'Buying again' }, ctx: { add15: 200, tick5: 101 },
      kind: 'bull', title: 'Buying again' },
    { name: 'buying again never follows leaning up', over: { shown: 'Leaning up' }, ctx: { add15: 400, tick5: 300 },
      kind: 'lean-up', title: 'Leaning up' },
    { name: 'buying again needs a 5-minute TICK average above 100', over: { shown: 'Buying fading' }, ctx: { add15: 200, tick5: 100 },
      kind: 'lean-up', title: 'Leaning up' },
    { name: 'selling again after big stocks buying', over: { add: -800, vold: -1, shown: 'Big stocks buying' },
      ctx: { add15: -200, tick5: -101 }, kind: 'bear', title: 'Selling again', says: /Watch for SPX to lose VWAP\.$/ },
    { name: 'no selling again after the other side\'s fade', over: { add: -800, vold: -1, shown: 'Buying fading' },
      ctx: { add15: -200, tick5: -101 }, kind: 'lean-dn', title: 'Leaning down' },
    { name: 'leaning up with strong breadth and SPX below VWAP', over: { add: 1200 }, ctx: { spxAbove: false },
      kind: 'lean-up', title: 'Leaning up', says: 'Most stocks are up, but SPX is below VWAP. Not a clean trend yet.' },
    { name: 'leaning down with strong breadth and SPX above VWAP', over: { add: -1200, vold: -1 }, ctx: { spxAbove: true },
      kind: 'lean-dn', title: 'Leaning down', says: 'Most stocks are down, but SPX is above VWAP. Not a clean trend yet.' },
    { name: 'leaning up otherwise', over: {},
      kind: 'lean-up', title: 'Leaning up', says: 'More stocks and more volume are rising, but not strongly yet.' },
    { name: 'leaning down otherwise', over: { add: -600, vold: -1 },
      kind: 'lean-dn', title: 'Leaning down', says: 'More stocks and more volume are falling, but not strongly yet.' },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const a = { ...base, ...c.over };
      const r = marketMood(a.tick, a.add, a.vold, a.burst, a.open, { ...NO_CONTEXT, ...c.ctx }, a.shown);
      assert.deepEqual([r.kind, r.title], [c.kind, c.title]);
      if (c.says instanceof RegExp) assert.match(r.sentence, c.says);
      else if (c.says) assert.equal(r.sentence, c.says);
    });
  }
});

const NO_WINDOW = { chg15: null, low15: null, high15: null, newLow: false, newHigh: false, add15: null };

test('SPX reading: the first rule that applies', async (t) => {
  // Up 20 of an expected move of 50, above its VWAP, with a rising market.
  const base = { change: 20, price: 7500, vwap: 7490, em: 50, add: 800, open: true };
  const cases = [
    { name: 'closed market', over: { open: false, change: null },
      kind: 'flat', title: 'Starts at 9:30 ET', says: 'How SPX moves in this market, from the open, VWAP and the expected move.' },
    { name: 'no change from the open yet', over: { change: null }, kind: 'flat', title: 'Waiting for SPX', says: 'No SPX price from IBKR yet.' },
    { name: 'no price yet', over: { price: null }, kind: 'flat', title: 'Waiting for SPX' },
    { name: 'a change of 0 is a reading, not a missing one', over: { change: 0, price: 7490 },
      kind: 'flat', title: 'Flat, small range' },
    { name: 'past the expected move, before new highs', over: { change: 51 }, win: { newHigh: true },
      kind: 'bull', title: 'Up 51 pts, past the expected move',
      says: 'Above VWAP and stretched. Usually: chasing gets risky here; pullbacks back toward VWAP are common.' },
    { name: 'exactly the expected move is not past it', over: { change: 50 }, kind: 'bull', title: 'Up 50 pts, with the market' },
    { name: 'down past the expected move without a VWAP', over: { change: -60.4, vwap: null },
      kind: 'bear', title: 'Down 60 pts, past the expected move',
      says: 'Stretched. Usually: chasing gets risky here; bounces back toward VWAP are common.' },
    { name: 'no expected move: 60 points at 7,560 stays inside 0.8 %', over: { change: 60, price: 7560, em: null },
      kind: 'bull', title: 'Up 60 pts, with the market' },
    { name: 'no expected move: 61 points at 7,561 is past 0.8 %', over: { change: 61, price: 7561, em: null },
      kind: 'bull', title: 'Up 61 pts, past the expected move' },
    { name: 'an expected move of 0 stands for a missing one', over: { change: 61, price: 7561, em: 0 },
      kind: 'bull', title: 'Up 61 pts, past the expected move' },
    { name: 'an expected move of 0: 30 points at 7,500 stays inside 0.8 %', over: { change: 30, em: 0 },
      kind: 'bull', title: 'Up 30 pts, with the market' },
    { name: 'the points are rounded', over: { change: 30.6 }, kind: 'bull', title: 'Up 31 pts, with the market' },
    { name: 'exactly two thirds of the move is a big move', over: { change: 40, em: 60 },
      kind: 'bull', title: 'Up 40 pts, with the market',
      says: 'Above VWAP, a big move. Usually: dips to VWAP get bought; trend days often close near the high.' },
    { name: 'an ADD of 500 is the market, not big stocks alone', over: { add: 500 }, kind: 'bull', title: 'Up 20 pts, with the market' },
    { name: 'exactly a third of the move is not flat', over: { change: 20, em: 60 },
      kind: 'bull', title: 'Up 20 pts, with the market' },
    { name: 'new lows below VWAP, before bouncing', over: { change: -20, price: 7480 }, win: { newLow: true, low15: 7470 },
      kind: 'bear', title: 'Down 20 pts, new lows', says: 'Below VWAP. Usually: bounces to VWAP get sold while this lasts.' },
    { name: 'no new-lows mood without a VWAP', over: { change: -20, vwap: null, add: -800 }, win: { newLow: true },
      kind: 'bear', title: 'Down 20 pts, with the market' },
    { name: 'new highs above VWAP', win: { newHigh: true, high15: 7510 },
      kind: 'bull', title: 'Up 20 pts, new highs', says: 'Above VWAP. Usually: dips to VWAP get bought while this lasts.' },
    { name: 'bouncing 5 points off the 15-minute low', over: { change: -20, price: 7485 }, win: { low15: 7480 },
      kind: 'mixed', title: 'Down 20 pts, bouncing',
      says: 'Below VWAP. Usually: a reclaim of VWAP turns it back up; a failure there resumes the drop.' },
    { name: 'not bouncing 4.99 points off the low', over: { change: -20, price: 7484.99, add: -800 }, win: { low15: 7480 },
      kind: 'bear', title: 'Down 20 pts, with the market' },
    { name: 'giving back below VWAP', over: { price: 7485 }, win: { high15: 7490 },
      kind: 'mixed', title: 'Up 20 pts, giving back',
      says: 'Below VWAP. Usually: watch for a reclaim of VWAP or a test of the open.' },
    { name: 'giving back above VWAP', win: { high15: 7505 },
      kind: 'mixed', title: 'Up 20 pts, giving back', says: 'Above VWAP. Usually: watch for a hold of VWAP or a test of the open.' },
    { name: 'giving back without a VWAP', over: { vwap: null }, win: { high15: 7505 },
      kind: 'mixed', title: 'Up 20 pts, giving back', says: 'SPX. Usually: watch for a hold of VWAP or a test of the open.' },
    { name: 'up but below VWAP', over: { price: 7485 },
      kind: 'mixed', title: 'Up 20 pts, giving back', says: 'Below VWAP. Usually: watch for a reclaim of VWAP or a test of the open.' },
    { name: 'down but above VWAP', over: { change: -20 },
      kind: 'mixed', title: 'Down 20 pts, bouncing', says: 'Above VWAP. Usually: holding above VWAP turns the day back up.' },
    { name: 'flat inside a third of the move', over: { change: 16 }, win: { chg15: -4.99 },
      kind: 'flat', title: 'Flat, small range',
      says: 'Inside \u2153 of the expected move, around VWAP. Usually: range day; fade the highs and lows, expect a return toward VWAP.' },
    { name: 'flat without a VWAP', over: { change: 16, vwap: null },
      kind: 'flat', title: 'Flat, small range',
      says: 'Inside \u2153 of the expected move. Usually: range day; fade the highs and lows, expect a return toward VWAP.' },
    { name: 'not flat after a 15-minute move of 5', over: { change: 16 }, win: { chg15: 5 },
      kind: 'bull', title: 'Up 16 pts, with the market' },
    { name: 'no ADD: a big move waits for NYSE data', over: { change: 40, add: null },
      kind: 'lean-up', title: 'Up 40 pts', says: 'Above VWAP, a big move. Waiting for NYSE data to compare it with the market.' },
    { name: 'no ADD, down and no VWAP', over: { change: -20, add: null, vwap: null },
      kind: 'lean-dn', title: 'Down 20 pts', says: 'SPX. Waiting for NYSE data to compare it with the market.' },
    { name: 'against the market by the 15-minute moves', over: { change: -20, vwap: 7510 }, win: { chg15: -3, add15: 150 },
      kind: 'mixed', title: 'Down 20 pts, against the market',
      says: 'SPX is falling while most stocks rise. Usually: drops like this get bought back; watch for a reclaim of VWAP.' },
    { name: 'a 15-minute move of 2.99 is with the market', win: { chg15: 2.99, add15: -400 },
      kind: 'bull', title: 'Up 20 pts, with the market' },
    { name: 'against the market by ADD when the 15-minute moves are unknown', over: { add: -500 },
      kind: 'mixed', title: 'Up 20 pts, against the market',
      says: 'SPX is rising while most stocks fall. Usually: rallies like this fade; watch for a loss of VWAP.' },
    { name: 'rising follows the 15-minute move, not the day', over: { change: -20, vwap: 7510 }, win: { chg15: 4, add15: -200 },
      kind: 'mixed', title: 'Down 20 pts, against the market', says: /^SPX is rising while most stocks fall\./ },
    { name: 'led by big stocks', over: { add: -499 },
      kind: 'lean-up', title: 'Up 20 pts, led by big stocks',
      says: "Above VWAP while most stocks are flat. Usually: can hold, but it's fragile; if the big stocks stall, SPX often slips back to VWAP." },
    { name: 'an ADD of 0 is flat breadth, not missing', over: { change: -20, vwap: null, add: 0 },
      kind: 'lean-dn', title: 'Down 20 pts, led by big stocks',
      says: "While most stocks are flat. Usually: can hold, but it's fragile; if the big stocks bounce, SPX often climbs back to VWAP." },
    { name: 'with the market, a big move', over: { change: 40 },
      kind: 'bull', title: 'Up 40 pts, with the market',
      says: 'Above VWAP, a big move. Usually: dips to VWAP get bought; trend days often close near the high.' },
    { name: 'with the market, down', over: { change: -20, vwap: null, add: -800 },
      kind: 'bear', title: 'Down 20 pts, with the market',
      says: 'SPX. Usually: bounces to VWAP get sold; trend days often close near the low.' },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const a = { ...base, ...c.over };
      const r = spxMood(a.change, a.price, a.vwap, a.em, a.add, a.open, { ...NO_WINDOW, ...c.win });
      assert.deepEqual([r.kind, r.title], [c.kind, c.title]);
      if (c.says instanceof RegExp) assert.match(r.sentence, c.says);
      else if (c.says) assert.equal(r.sentence, c.says);
    });
  }
});
