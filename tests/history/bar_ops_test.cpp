/*
 * Checks three bar operations by comparing whole output vectors: resample_bars merges neighbouring
 * bars into clock-aligned buckets, weekly_bars folds daily bars into weeks keyed at Monday
 * midnight New York, and merge_cached_bars joins a bar cache with freshly fetched bars. Bars are
 * written as time, open, high, low, close, volume. Their times come from the New York helpers or
 * are given as raw Unix seconds. The table-driven cases run under SCOPED_TRACE, so a failing
 * comparison names its case.
 */
#include "history/bar_ops.h"

#include "test_time.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pemola::history {
namespace {

using common::Date;
using common::et_to_unix;
using testing::nan_value;
using testing::ny;

TEST(ResampleBars, MergesBucketsOnTheNewYorkClock)
{
    // A January and a July day, so the same wall-clock times fall once in standard time and once
    // in daylight time.
    const Date winter { 2024, 1, 10 };
    const Date summer { 2024, 7, 10 };
    struct Case {
        const char* name;
        std::vector<Bar> bars;
        std::uint32_t bucket_s;
        std::vector<Bar> expected;
    };
    // A merged bar keeps the first open, the highest high, the lowest low, the last close and the
    // summed volume, and is timed at its bucket's start. For example, the two-bar case gives open
    // 10, high max(12, 13) = 13, low min(9, 8) = 8, close 12.5 and volume 5 + 7 = 12 at 10:00.
    // Buckets follow the New York wall clock, so on the spring-change day 05:00 lands in the 04:00
    // bucket.
    const Case cases[] = {
        { "bucket 1 copies", { { 5, 1, 2, 0, 1, 1 }, { 5, 3, 3, 3, 3, 3 } }, 1,
            { { 5, 1, 2, 0, 1, 1 }, { 5, 3, 3, 3, 3, 3 } } },
        { "bucket 0 copies", { { 7, 1, 2, 0, 1, 1 } }, 0, { { 7, 1, 2, 0, 1, 1 } } },
        { "two bars of one minute",
            { { ny(winter, 10, 0, 0), 10, 12, 9, 11, 5 }, { ny(winter, 10, 0, 30), 11, 13, 8, 12.5, 7 } }, 60,
            { { ny(winter, 10, 0), 10, 13, 8, 12.5, 12 } } },
        { "NaN high and low ignored",
            { { ny(winter, 10, 0), 10, nan_value, 9, 11, 1 }, { ny(winter, 10, 1), 11, 13, nan_value, 12, 1 } }, 300,
            { { ny(winter, 10, 0), 10, 13, 9, 12, 2 } } },
        { "hour buckets start on the New York hour, winter",
            { { ny(winter, 9, 30), 1, 1, 1, 1, 1 }, { ny(winter, 9, 59), 2, 2, 2, 2, 1 },
                { ny(winter, 10, 0), 3, 3, 3, 3, 1 } },
            3600, { { ny(winter, 9, 0), 1, 2, 1, 2, 2 }, { ny(winter, 10, 0), 3, 3, 3, 3, 1 } } },
        { "hour buckets start on the New York hour, summer",
            { { ny(summer, 9, 30), 1, 1, 1, 1, 1 }, { ny(summer, 10, 15), 3, 3, 3, 3, 1 } }, 3600,
            { { ny(summer, 9, 0), 1, 1, 1, 1, 1 }, { ny(summer, 10, 0), 3, 3, 3, 3, 1 } } },
        { "four-hour buckets from New York midnight across the spring change",
            { { ny(Date(2024, 3, 10), 0, 0), 1, 1, 1, 1, 1 }, { ny(Date(2024, 3, 10), 5, 0), 2, 2, 2, 2, 1 } }, 14400,
            { { ny(Date(2024, 3, 10), 0, 0), 1, 1, 1, 1, 1 }, { ny(Date(2024, 3, 10), 4, 0), 2, 2, 2, 2, 1 } } },
        { "only neighbours merge",
            { { ny(winter, 10, 0), 1, 1, 1, 1, 1 }, { ny(winter, 10, 1), 2, 2, 2, 2, 1 },
                { ny(winter, 10, 0), 3, 3, 3, 3, 1 } },
            60,
            { { ny(winter, 10, 0), 1, 1, 1, 1, 1 }, { ny(winter, 10, 1), 2, 2, 2, 2, 1 },
                { ny(winter, 10, 0), 3, 3, 3, 3, 1 } } },
        { "extreme times do not overflow", { { std::numeric_limits<std::int64_t>::min(), 1, 1, 1, 1, 1 } }, 60,
            { { std::numeric_limits<std::int64_t>::min(), 1, 1, 1, 1, 1 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resample_bars(c.bars, c.bucket_s), c.expected);
    }
}

// Each week is keyed at Monday midnight New York, so its Unix key shifts by an hour with daylight
// time. The week of 4 March sums 100 + 200 + 0 = 300. The week of 11 March takes high 21 and low
// 18 past the two NaNs, with volume 50 + 60 = 110.
TEST(WeeklyBars, KeyedAtMondayMidnightNewYorkAcrossClockChanges)
{
    auto day = [](Date date, double o, double h, double l, double c, double v) {
        return Bar { et_to_unix(date, 0, 0), o, h, l, c, v };
    };
    // The spring change falls on Sunday 10 March 2024, the autumn change on Sunday 3 November.
    const std::vector<Bar> daily {
        day(Date(2024, 3, 7), 10, 12, 9, 11, 100),
        day(Date(2024, 3, 8), 11, 15, 10, 14, 200),
        day(Date(2024, 3, 10), 14, 14, 14, 14, 0), // a Sunday bar belongs to the week before
        day(Date(2024, 3, 11), 20, 21, nan_value, 19, 50),
        day(Date(2024, 3, 12), 19, nan_value, 18, 18.5, 60),
        day(Date(2024, 11, 1), 30, 31, 29, 30.5, 1),
        day(Date(2024, 11, 4), 40, 41, 39, 40.5, 2),
    };
    const std::vector<Bar> expected {
        { 1709528400, 10, 15, 9, 14, 300 },    // 2024-03-04 05:00 UTC (winter)
        { 1710129600, 20, 21, 18, 18.5, 110 }, // 2024-03-11 04:00 UTC (summer)
        { 1730088000, 30, 31, 29, 30.5, 1 },   // 2024-10-28 04:00 UTC
        { 1730696400, 40, 41, 39, 40.5, 2 },   // 2024-11-04 05:00 UTC
    };
    EXPECT_EQ(weekly_bars(daily), expected);
}

// Fetched bars replace every cached bar from the first fetched time on, and cached bars before
// keep_start are pruned. With keep_start 150 and nothing fetched, the bar at 100 goes and those at
// 200 and 300 stay.
TEST(MergeCachedBars, FetchedReplaceFromTheirFirstTimeAndOldArePruned)
{
    const Bar a { 100, 1, 1, 1, 1, 1 };
    const Bar b { 200, 2, 2, 2, 2, 2 };
    const Bar c { 300, 3, 3, 3, 3, 3 };
    // Same time as c but other prices, so the result shows which of the two won.
    const Bar c2 { 300, 4, 4, 4, 4, 4 };
    const Bar d { 400, 5, 5, 5, 5, 5 };
    // Later than every other time, so it lies after the first fetched time and is replaced along
    // with the rest.
    const Bar future { 9'000'000'000, 6, 6, 6, 6, 6 };
    struct Case {
        const char* name;
        std::vector<Bar> cached;
        std::vector<Bar> fetched;
        std::int64_t keep_start;
        std::vector<Bar> expected;
    };
    const Case cases[] = {
        { "overlap replaced", { a, b, c }, { c2, d }, 0, { a, b, c2, d } },
        { "fetch starting before the cache replaces it all", { b, c }, { a, c2 }, 0, { a, c2 } },
        { "pruned before keep_start", { a, b, c }, { d }, 200, { b, c, d } },
        { "nothing fetched", { a, b, c }, {}, 150, { b, c } },
        { "nothing cached", {}, { c2, d }, 0, { c2, d } },
        { "a corrupt future bar is dropped by the next fetch", { a, future }, { c }, 0, { a, c } },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(merge_cached_bars(k.cached, k.fetched, k.keep_start), k.expected);
    }
}

} // namespace
} // namespace pemola::history
