#pragma once
// The key price levels of a trading day, computed from bars alone: no clock, no broker.

#include "common/eastern_time.h"
#include "history/bar.h"

#include <optional>
#include <span>
#include <string>

namespace pemola::history {

struct Levels {
    std::optional<double> pdh; // previous day high, low and close
    std::optional<double> pdl;
    std::optional<double> pc;
    std::optional<double> onh; // overnight high and low
    std::optional<double> onl;
    std::optional<double> orh; // opening range (first 15 minutes) high and low
    std::optional<double> orl;
    std::optional<double> open; // today's regular session
    std::optional<double> hod;
    std::optional<double> lod;
    std::optional<double> pwh; // previous calendar week high and low
    std::optional<double> pwl;
    std::optional<double> em;             // expected move, a distance
    std::optional<std::string> on_source; // the future whose overnight bars gave onh and onl
};

// The twelve levels from pdh to pwl for New York date `today`. `daily` are daily bars keyed at
// 00:00 New York, `intraday` one-minute bars; when `proxy` is given (even empty) the overnight range
// comes from it instead of the intraday bars. em and on_source are left for the caller.
Levels compute_levels(std::span<const Bar> daily, std::span<const Bar> intraday,
    std::optional<std::span<const Bar>> proxy, common::Date today);

// Proxy close minus main close at the newest main bar time the proxy also has; 0.0 without one.
double levels_basis(std::span<const Bar> proxy, std::span<const Bar> main);

// {"pdh":..,...,"em":..,"on_source":..}: all fourteen keys in order, null where absent or not finite.
std::string levels_json(const Levels& levels);

} // namespace pemola::history
