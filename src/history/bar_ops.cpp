/*
 * Each bar's time is mapped to a key, and the bar is either appended or folded into the last
 * output bar when that bar already has the same key. resample_bars and Resampler key bars by
 * bucket_start on New York wall time, and weekly_bars keys them by week_start. Only the last bar
 * is compared, so the input must be ascending for each bucket to come out as one bar.
 * merge_cached_bars is separate: it places the fetched bars after the part of the cache they do
 * not supersede.
 */
#include "history/bar_ops.h"

#include "common/eastern_time.h"
#include "history/new_york_time.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pemola::history {

namespace {

// Folds `next` into `into`, which holds the earlier part of the same bucket.
void merge_into(Bar& into, const Bar& next)
{
    // fmax and fmin return the other operand when one is NaN, so a NaN high or low in one bar does
    // not spread to the whole bucket.
    into.h = std::fmax(into.h, next.h);
    into.l = std::fmin(into.l, next.l);
    into.c = next.c;
    into.v = into.v + next.v;
}

void append_or_merge(std::vector<Bar>& out, std::int64_t key, const Bar& bar)
{
    if (!out.empty() && out.back().time_s == key) {
        merge_into(out.back(), bar);
        return;
    }
    // A new bucket starts as a copy of its first bar, which fixes its open. Only its time moves to
    // the bucket start.
    Bar bucket = bar;
    bucket.time_s = key;
    out.push_back(bucket);
}

// time_s - ((time_s + offset_s) mod n_s), with the remainder non-negative, arranged so that no input time can
// overflow; a start below the 64-bit range (a time within a bucket of its end) is clamped.
std::int64_t bucket_start(std::int64_t time_s, std::int64_t offset_s, std::uint32_t n_s)
{
    const auto wide_n = static_cast<std::int64_t>(n_s);
    // Each term is reduced before the addition, so the sum cannot overflow. Example: n 300, offset
    // -14400, time 1700000130 gives r = (30 + 0) % 300 = 30, so the start is 1700000100.
    std::int64_t r = (time_s % wide_n + offset_s % wide_n) % wide_n;
    // C++ % keeps the dividend's sign, so r can fall in (-n, 0); adding n moves it into [0, n).
    if (r < 0)
        r += wide_n;
    std::int64_t start;
    if (__builtin_sub_overflow(time_s, r, &start))
        return std::numeric_limits<std::int64_t>::min();
    return start;
}

} // namespace

void Resampler::add(const Bar& bar, std::int64_t offset_s)
{
    // A bucket of 0 or 1 seconds never merges, so each bar is kept as it is.
    if (m_bucket_s <= 1)
        m_bars.push_back(bar);
    else
        append_or_merge(m_bars, bucket_start(bar.time_s, offset_s, m_bucket_s), bar);
}

std::vector<Bar> resample_bars(std::span<const Bar> bars, std::uint32_t bucket_s)
{
    if (bucket_s <= 1)
        return { bars.begin(), bars.end() };
    Resampler resampler(bucket_s);
    for (const Bar& bar : bars)
        resampler.add(bar, new_york_time(bar.time_s).offset_s);
    return resampler.take();
}

std::vector<Bar> weekly_bars(std::span<const Bar> daily)
{
    std::vector<Bar> out;
    out.reserve(daily.size() / 5 + 1);
    for (const Bar& bar : daily)
        append_or_merge(out, week_start(bar.time_s), bar);
    return out;
}

std::int64_t week_start(std::int64_t time_s)
{
    common::Date date = common::et_date(time_s);
    // cctz numbers monday as 0 and sunday as 6, so subtracting the weekday lands on Monday. From a
    // Sunday this goes back six days.
    common::Date monday = date - static_cast<int>(cctz::get_weekday(date)); // monday == 0
    return common::et_to_unix(monday, 0, 0);
}

std::vector<Bar> merge_cached_bars(std::span<const Bar> cached, std::vector<Bar> fetched, std::int64_t keep_start_s)
{
    // With nothing fetched, first_s is the maximum, so no cached bar is cut off by the upper
    // bound.
    const std::int64_t first_s = fetched.empty() ? std::numeric_limits<std::int64_t>::max() : fetched.front().time_s;
    std::vector<Bar> merged;
    merged.reserve(cached.size() + fetched.size());
    for (const Bar& bar : cached)
        if (bar.time_s >= keep_start_s && bar.time_s < first_s)
            merged.push_back(bar);
    merged.insert(merged.end(), fetched.begin(), fetched.end());
    return merged;
}

} // namespace pemola::history
