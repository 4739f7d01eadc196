#include "history/fetch_plan.h"

#include "history/new_york_time.h"

#include <algorithm>
#include <limits>

namespace pemola::history {

namespace {

// A cache whose first bar starts within this much of the window's start still covers the window
// (weekends and holidays leave the first days of a window without bars).
constexpr std::int64_t window_slack_s = 7 * day_s;
constexpr std::int32_t days_per_year = 365;

std::int64_t saturating_add(std::int64_t a, std::int64_t b)
{
    std::int64_t sum;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

} // namespace

std::int64_t saturating_sub(std::int64_t a, std::int64_t b)
{
    std::int64_t difference;
    if (__builtin_sub_overflow(a, b, &difference))
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return difference;
}

FetchPlan plan_fetch(std::span<const Bar> cached, std::int64_t now_s, Timeframe tf)
{
    const TimeframeInfo& info = timeframe_info(tf);
    if (info.lookback_days <= 0)
        return { CacheUse::Drop, 1 };
    const std::int32_t lookback = info.lookback_days;
    const std::int64_t window_start = saturating_sub(now_s, lookback * day_s);
    if (cached.empty() || cached.front().time_s > saturating_add(window_start, window_slack_s))
        return { CacheUse::Drop, lookback };
    // Whole days since the last cached bar, plus one, so the bar's own day is fetched again.
    std::int64_t days_since_last = saturating_sub(now_s, cached.back().time_s) / day_s;
    std::int64_t days = std::clamp<std::int64_t>(days_since_last + 1, 1, lookback);
    return { CacheUse::Keep, static_cast<std::int32_t>(days) };
}

std::int64_t keep_start(std::int64_t now_s, Timeframe tf)
{
    return saturating_sub(now_s, timeframe_info(tf).keep_days * day_s);
}

std::int32_t page_days(Timeframe tf, std::int32_t remaining)
{
    const std::int32_t per_page = timeframe_info(tf).page_days;
    return per_page > 0 ? std::min(per_page, remaining) : remaining;
}

RequestDuration request_duration(std::int32_t days)
{
    days = std::max(days, 1);
    if (days <= days_per_year)
        return { days, 'D' };
    return { days / days_per_year + (days % days_per_year != 0 ? 1 : 0), 'Y' };
}

} // namespace pemola::history
