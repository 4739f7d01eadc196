#pragma once
// What a history call must ask the broker for, given what the cache holds. Pure functions of
// (cache, now, timeframe), so the incremental-cache rules are tested without a broker.

#include "history/bar.h"
#include "history/timeframe.h"

#include <cstdint>
#include <span>

namespace pemola::history {

enum class CacheUse {
    Keep, // merge the fetched bars into the cached ones
    Drop, // the cache does not reach back to the window: start over with a full fetch
};

struct FetchPlan {
    CacheUse cache;
    std::int32_t days; // calendar days to ask for, counted back from now: 1 to the lookback
};

// The cache is used when its first bar lies within a week of the window's start (now - lookback);
// then only the days since its last bar are asked for again (whole days since it, plus one, at most
// the lookback). Otherwise the whole lookback is fetched. Times far in the past or future saturate:
// a corrupt time never asks for more than the lookback nor for less than one day. The seconds
// timeframes have no cache and get {Drop, 1}.
FetchPlan plan_fetch(std::span<const Bar> cached, std::int64_t now_s, Timeframe tf);

// a - b, held at the limits of int64 instead of overflowing.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b);

// The start of the bars worth keeping: now - keep days.
std::int64_t keep_start(std::int64_t now_s, Timeframe tf);

// Days covered by the next paged request when `remaining` days are still wanted.
std::int32_t page_days(Timeframe tf, std::int32_t remaining);

// A broker request duration: days up to 365, whole years beyond.
struct RequestDuration {
    std::int32_t count;
    char unit; // 'D' or 'Y'
    bool operator==(const RequestDuration&) const = default;
};

// Up to 365 days are asked for as days. Beyond that the broker only takes whole years, and the
// count is rounded up: rounding down would leave the days between the last cached bar and the
// first fetched one missing for good, since the next call only asks for the days after the newest
// bar. The extra days are harmless, as fetched bars replace cached ones.
RequestDuration request_duration(std::int32_t days);

} // namespace pemola::history
