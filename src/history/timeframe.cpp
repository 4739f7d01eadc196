/*
 * Maps each Timeframe to its settings through one constexpr table whose row order matches the
 * enum, so an enumerator's integer value is its row index. Parsing scans the rows for the code and
 * turns the matching row index back into the enum, and timeframe_info indexes the table with it.
 * The rows and the enumerators must stay in the same order, or a code would parse to, and read,
 * the wrong settings.
 */
#include "history/timeframe.h"

#include "history/new_york_time.h"

#include <array>

namespace pemola::history {

namespace {

// code, bar length, lookback L, keep K, simulated span, simulated source, simulated bucket,
// broker bar size, regular hours only, request span (seconds timeframes), days per page.
constexpr std::array<TimeframeInfo, timeframe_count> table { {
    { "1s", 1, 0, 0, 1800, SimSource::SecondBars, 1, "1 secs", false, 1800, 0 },
    { "15s", 15, 0, 0, 14400, SimSource::SecondBars, 15, "15 secs", false, 14400, 0 },
    { "30s", 30, 0, 0, 28800, SimSource::SecondBars, 30, "30 secs", false, 28800, 0 },
    { "1", 60, 10, 20, 10 * day_s, SimSource::MinuteBars, 60, "1 min", false, 0, 3 },
    { "2", 120, 20, 40, 20 * day_s, SimSource::MinuteBars, 120, "2 mins", false, 0, 7 },
    { "5", 300, 60, 120, 60 * day_s, SimSource::MinuteBars, 300, "5 mins", false, 0, 15 },
    { "15", 900, 182, 364, 182 * day_s, SimSource::MinuteBars, 900, "15 mins", false, 0, 45 },
    { "60", 3600, 365, 730, 365 * day_s, SimSource::MinuteBars, 3600, "1 hour", false, 0, 0 },
    { "D", day_s, 1095, 2190, 1095 * day_s, SimSource::DailyBars, 0, "1 day", true, 0, 0 },
    { "W", 7 * day_s, 1095, 2190, 1095 * day_s, SimSource::WeeklyBars, 0, "1 week", true, 0, 0 },
} };

} // namespace

// Relies on the three seconds timeframes being the first enumerators (0, 1 and 2), so Minute1 (3)
// and everything after it are false.
bool is_seconds_timeframe(Timeframe tf) { return tf <= Timeframe::Second30; }

std::optional<Timeframe> parse_timeframe(std::string_view code)
{
    // The comparison is of whole strings: "15" stops at row 6 (Minute15) and never matches "15s"
    // at row 1.
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].code == code)
            return static_cast<Timeframe>(i);
    // Reached for empty or unknown text, such as "d" (lower case) or "1m".
    return std::nullopt;
}

// tf must be one of the ten enumerators, since its index is not checked against the table size.
const TimeframeInfo& timeframe_info(Timeframe tf) { return table[timeframe_index(tf)]; }

} // namespace pemola::history
