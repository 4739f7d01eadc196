#pragma once
// Pure operations on bar lists: bucketing to a longer timeframe, weekly bars from daily bars, and
// merging newly fetched bars into the cached ones.

#include "history/bar.h"

#include <cstdint>
#include <span>
#include <vector>

namespace pemola::history {

// Groups bars into buckets of `bucket_s` seconds on the New York wall clock (each bar uses the UTC
// offset of its own instant). Bars of one bucket merge: first open, highest high, lowest low (a NaN
// operand is ignored), last close, summed volume. Only neighbours merge. 0 or 1 copies the list.
std::vector<Bar> resample_bars(std::span<const Bar> bars, std::uint32_t bucket_s);

// resample_bars one bar at a time, for builders that know each bar's UTC offset already and need
// not hold the finer list.
class Resampler {
public:
    explicit Resampler(std::uint32_t bucket_s) : m_bucket_s(bucket_s) { }

    // `offset_s`: New York's UTC offset at bar.time_s.
    void add(const Bar& bar, std::int64_t offset_s);
    std::vector<Bar> take() { return std::move(m_bars); }

private:
    std::uint32_t m_bucket_s;
    std::vector<Bar> m_bars;
};

// Daily bars (ascending) to weekly bars keyed at 00:00 New York of their week's Monday, merged as
// resample_bars merges.
std::vector<Bar> weekly_bars(std::span<const Bar> daily);

// 00:00 New York of the Monday of the New York week that holds time_s: the key of its weekly bar.
std::int64_t week_start(std::int64_t time_s);

// The cached bars with keep_start_s <= time_s < the first fetched bar's time, followed by all fetched
// bars: fetched bars replace cached ones from their first time on, and bars older than keep_start
// are pruned. With nothing fetched the cached bars younger than keep_start_s stay.
std::vector<Bar> merge_cached_bars(std::span<const Bar> cached, std::vector<Bar> fetched, std::int64_t keep_start_s);

} // namespace pemola::history
