#pragma once
// The day's fills of one symbol: the account's executions from TWS, or two made-up SPX fills with
// the simulated source.

#include "common/eastern_time.h"
#include "history/history_command.h"
#include "tws/types.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pemola::history {

struct Fill {
    std::int64_t time_s = 0; // Unix seconds
    bool buy = false;        // the broker's side "BOT"
    double qty = 0;
    double price = 0; // the execution's own price, not the order's average
    std::string what; // the contract's local symbol, else the cleaned symbol

    bool operator==(const Fill&) const = default;
};

// [{"t":..,"buy":..,"qty":..,"price":..,"what":..},...]
std::string fills_json(std::span<const Fill> fills);

// The simulated fills of `today` (a New York date) whose time lies strictly before `now_s`.
std::vector<Fill> demo_fills(common::Date today, std::int64_t now_s);

// Unix seconds of an execution's time text, or nothing when it cannot be read:
//   "YYYYMMDD-HH:MM:SS" (anything after it ignored) is UTC;
//   "YYYYMMDD HH:MM:SS Zone" is the wall clock of the IANA zone named after it, New York when the
//   name is missing or unknown. Older TWS versions put two blanks between date and time.
// A wall-clock time skipped by a daylight-saving change is unreadable; one that occurs twice gives
// the earlier instant.
std::optional<std::int64_t> parse_exec_time(std::string_view text);

// The fills among `executions` whose contract symbol is exactly `symbol`, in the order given; an
// execution whose time cannot be read is left out.
std::vector<Fill> fills_of(std::span<const tws::Execution> executions, std::string_view symbol);

// The `fills` command: the symbol's fills as JSON, or an error text. With the broker, an error
// while the executions arrive answers that error and no partial list.
asio::awaitable<JsonResult> fills_command(CommandEnv env, std::string symbol);

} // namespace pemola::history
