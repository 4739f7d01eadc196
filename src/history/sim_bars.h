#pragma once
// Bars of the simulated source, made from the same price curve as the simulated ticks, so that
// candles, ticks and levels agree. `now_s` is the caller's clock reading (Unix seconds), taken once.

#include "history/bar.h"
#include "history/timeframe.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace pemola::history {

// One bar per kept second start_s <= s < now_s: open at s, close at s + 1, volume 1. Prices on the
// symbol's tick (0.25 above a base price of 1000, else 0.01).
std::vector<Bar> sim_second_bars(std::string_view symbol, std::int64_t start_s, Hours hours, std::int64_t now_s);

// One bar per kept minute from start_s's minute up to now_s, sampled at 0, 15, 30, 45 and 60 s, with a
// volume shaped like a trading day. The minute still forming closes at the price of now_s, unrounded.
std::vector<Bar> sim_minute_bars(std::string_view symbol, std::int64_t start_s, Hours hours, std::int64_t now_s);

// One bar per Monday-to-Friday New York date from start_s's date to today whose 9:30 lies before
// now_s: open at 9:30, close at 16:00 (or now_s), high and low from five-minute samples, volume 0,
// prices unrounded, t at 00:00 New York.
std::vector<Bar> sim_daily_bars(std::string_view symbol, std::int64_t start_s, std::int64_t now_s);

// The simulated answer of the history command for a timeframe.
std::vector<Bar> sim_history(std::string_view symbol, Timeframe tf, Hours hours, std::int64_t now_s);

} // namespace pemola::history
