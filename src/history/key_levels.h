#pragma once
// The `get_levels` command: the key levels of a symbol's trading day, from TWS bars or simulated
// ones. For SPX, NDX and the Dow the overnight range comes from the index future, shifted onto the
// index's price level; the expected move is today's at-the-money straddle at the opening.

#include "common/eastern_time.h"
#include "history/history_command.h"
#include "history/levels.h"
#include "tws/types.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pemola::history {

// The future whose overnight bars stand for an index's: ES for SPX, NQ for NDX, YM for DJI, DOW,
// DJIA and INDU; nothing for any other symbol.
std::optional<std::string_view> overnight_proxy(std::string_view symbol);

enum class OptionRight { Call, Put };

// The 1-minute midpoint request for one leg of today's straddle at the strike nearest `open`
// (halves away from zero), or nothing for a symbol without listed same-day options here (SPX and
// NDX in steps of 5 with their weekly trading classes, SPY, QQQ and IWM in steps of 1).
std::optional<tws::HistoricalBarsRequest> straddle_leg(
    std::string_view symbol, double open, common::Date today, OptionRight right);

// A leg's price: the close of the first bar that starts at or after 9:30 New York of `today`.
std::optional<double> leg_price(std::span<const tws::HistoricalBar> bars, common::Date today);

// The levels of the simulated source at `now_s`: simulated daily and all-hours minute bars, for SPX
// the ES minute bars 25 points lower as the overnight proxy, and an expected move of half a percent
// of the base price once the session has opened.
Levels sim_levels(std::string_view symbol, std::int64_t now_s);

// The `get_levels` command: the Levels record as JSON, or an error text.
asio::awaitable<JsonResult> get_levels_command(CommandEnv env, std::string symbol);

} // namespace pemola::history
