#pragma once
// The ten timeframes and everything that differs between them, in one table.

#include <cstdint>
#include <optional>
#include <string_view>

namespace pemola::history {

// The index of each code is fixed; the broker requests and the history command look values up by it.
enum class Timeframe : std::uint8_t {
    Second1 = 0, // "1s"
    Second15,    // "15s"
    Second30,    // "30s"
    Minute1,     // "1"
    Minute2,     // "2"
    Minute5,     // "5"
    Minute15,    // "15"
    Hour1,       // "60"
    Day,         // "D"
    Week,        // "W"
};

inline constexpr std::size_t timeframe_count = 10;

// The hours a request or a builder covers: the regular session only, or the extended hours too.
enum class Hours { Regular, Extended };

// Which simulated builder feeds a timeframe.
enum class SimSource { SecondBars, MinuteBars, DailyBars, WeeklyBars };

struct TimeframeInfo {
    std::string_view code;
    std::int64_t bar_seconds;   // length of one bar (a week for "W")
    std::int32_t lookback_days; // broker window L; 0 = no cache, one request of `span_seconds`
    std::int32_t keep_days;     // cached bars older than this are pruned (K)
    std::int64_t sim_span_s;    // simulated bars start this long before now
    SimSource sim_source;
    std::uint32_t sim_bucket_s; // resampling bucket for second and minute sources
    // Broker request values.
    std::string_view bar_size; // the TWS API's bar size text
    bool regular_hours_only;   // daily and weekly bars are regular hours, whatever was asked
    std::int64_t span_seconds; // seconds timeframes: the one request's span
    std::int32_t page_days;    // days per paged request; 0 = everything in one request
};

// True for "1s", "15s" and "30s", which the cache never holds.
bool is_seconds_timeframe(Timeframe tf);

// Exact, whole, case-sensitive match of one of the ten codes.
std::optional<Timeframe> parse_timeframe(std::string_view code);

const TimeframeInfo& timeframe_info(Timeframe tf);

constexpr std::size_t timeframe_index(Timeframe tf) { return static_cast<std::size_t>(tf); }

} // namespace pemola::history
