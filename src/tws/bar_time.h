#pragma once
// The time of a historical bar as TWS writes it with date format 2: Unix seconds for intraday
// bars, a calendar date "YYYYMMDD" for daily and longer bars.

#include <cstdint>
#include <optional>
#include <string_view>

namespace pemola::tws {

struct BarTime {
    enum class Kind { Instant, Date };
    Kind kind = Kind::Instant;
    std::int64_t unix_s = 0; // Instant only
    int year = 0;            // Date only
    int month = 0;
    int day = 0;
};

// Nothing when the text is neither form (or names no real month and day).
std::optional<BarTime> bar_time(std::string_view text);

} // namespace pemola::tws
