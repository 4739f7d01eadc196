/*
 * Checks the planning helpers behind incremental history fetches. Timeframe codes map to table
 * indices in a fixed order. plan_fetch takes the cached bars, the current time and a timeframe,
 * and decides whether to keep the cache and how many days to ask for. page_days splits that count
 * into request-sized pages, and request_duration turns a day count into days or whole years. Each
 * test feeds literal inputs built around a fixed now, including extreme int64 times, and compares
 * the results with literal expected values.
 */
#include "history/fetch_plan.h"

#include <gtest/gtest.h>

#include <limits>

namespace pemola::history {
namespace {

// Seconds per day; every window and offset below is a whole multiple of it.
constexpr std::int64_t day_s = 86400;
// A fixed current time, so every expected day count is the same on each run.
constexpr std::int64_t now = 1'750'000'000;
// Extreme times model corrupt cache entries; the plans computed from them must saturate rather
// than wrap.
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

// Only the bar times vary; every price and volume is 1, so cases differ in their times alone.
std::vector<Bar> bars_at(std::initializer_list<std::int64_t> times)
{
    std::vector<Bar> bars;
    for (std::int64_t t : times)
        bars.push_back({ t, 1, 1, 1, 1, 1 });
    return bars;
}

TEST(TimeframeTable, CodesParseExactly)
{
    // The order here must match the timeframe table: the loop checks that the i-th code parses to
    // index i and that its info echoes the same code back.
    const char* codes[] = { "1s", "15s", "30s", "1", "2", "5", "15", "60", "D", "W" };
    for (std::size_t i = 0; i < std::size(codes); ++i) {
        SCOPED_TRACE(codes[i]);
        auto tf = parse_timeframe(codes[i]);
        ASSERT_TRUE(tf.has_value());
        EXPECT_EQ(timeframe_index(*tf), i);
        EXPECT_EQ(timeframe_info(*tf).code, codes[i]);
    }
    // Parsing is exact. Lower-case letters, unknown minute counts, empty text, surrounding
    // whitespace and a trailing newline are all rejected, with no trimming or case folding.
    for (const char* text : { "d", "w", "1m", "240", "", " 1", "60 ", "1S", "5\n" }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_timeframe(text).has_value());
    }
}

TEST(PlanFetch, AsksOnlyForTheMissingDays)
{
    const std::int64_t window5 = now - 60 * day_s; // "5" looks back 60 days
    struct Case {
        const char* name;
        Timeframe tf;
        std::vector<Bar> cached;
        FetchPlan expected;
    };
    // The day count rounds up the gap from the last cached bar to now: an hour gives 1 and 3.5
    // days gives 4. A cache starting more than 7 days after the window start is dropped, and the
    // whole 60 days are asked for. Minute1 looks back 10 days here, so a last bar 25 days old asks
    // for 10. A last bar at or after now asks for 1. Seconds timeframes always drop.
    const Case cases[] = {
        { "no cache: the whole lookback", Timeframe::Minute5, {}, { CacheUse::Drop, 60 } },
        { "fresh cache, last bar an hour ago", Timeframe::Minute5, bars_at({ window5, now - 3600 }),
            { CacheUse::Keep, 1 } },
        { "stale cache, last bar 3.5 days ago", Timeframe::Minute5,
            bars_at({ window5 + 3 * day_s, now - 3 * day_s - day_s / 2 }), { CacheUse::Keep, 4 } },
        { "cache starting exactly a week into the window is used", Timeframe::Minute5,
            bars_at({ window5 + 7 * day_s, now - 3600 }), { CacheUse::Keep, 1 } },
        { "cache starting later than that is dropped", Timeframe::Minute5,
            bars_at({ window5 + 7 * day_s + 1, now - 3600 }), { CacheUse::Drop, 60 } },
        { "last bar older than the lookback asks for the lookback", Timeframe::Minute1,
            bars_at({ now - 30 * day_s, now - 25 * day_s }), { CacheUse::Keep, 10 } },
        { "last bar in the future asks for one day", Timeframe::Minute5, bars_at({ window5, now + 5 * day_s }),
            { CacheUse::Keep, 1 } },
        { "corrupt far-future time asks for one day", Timeframe::Hour1, bars_at({ now - 365 * day_s, int64_max }),
            { CacheUse::Keep, 1 } },
        { "corrupt far-past last time saturates at the lookback", Timeframe::Day,
            bars_at({ now - 1095 * day_s, int64_min }), { CacheUse::Keep, 1095 } },
        { "corrupt far-past first time", Timeframe::Day, bars_at({ int64_min, now - 10 * day_s }),
            { CacheUse::Keep, 11 } },
        { "daily cache a year and more behind", Timeframe::Day, bars_at({ now - 1095 * day_s, now - 400 * day_s }),
            { CacheUse::Keep, 401 } },
        { "seconds timeframes have no cache", Timeframe::Second15, bars_at({ now - 60 }), { CacheUse::Drop, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FetchPlan plan = plan_fetch(c.cached, now, c.tf);
        EXPECT_EQ(plan.cache, c.expected.cache);
        EXPECT_EQ(plan.days, c.expected.days);
    }
}

TEST(PlanFetch, KeepStartIsTheKeepWindow)
{
    // Keep windows differ from lookbacks: Minute1 keeps 20 days although it asks for at most 10,
    // and Week keeps 2190. A now near int64 min saturates to int64 min instead of wrapping.
    EXPECT_EQ(keep_start(now, Timeframe::Minute1), now - 20 * day_s);
    EXPECT_EQ(keep_start(now, Timeframe::Week), now - 2190 * day_s);
    EXPECT_EQ(keep_start(int64_min + 5, Timeframe::Day), int64_min);
}

// Walks page_days down a day count the way the fetcher pages back, recording each page length. A
// count of zero or less is raised to one page of one day.
std::vector<std::int32_t> pages(Timeframe tf, std::int32_t days)
{
    std::vector<std::int32_t> out;
    for (std::int32_t remaining = std::max(days, 1); remaining >= 1;) {
        std::int32_t n = page_days(tf, remaining);
        out.push_back(n);
        remaining -= n;
    }
    return out;
}

TEST(PageDays, SplitsTheWindowIntoRequests)
{
    using V = std::vector<std::int32_t>;
    // Pages are 3 days for Minute1, 15 for Minute5 and 45 for Minute15, while Hour1 and Day fit
    // their whole lookback in one page. The last page takes the remainder, e.g. 10 = 3+3+3+1 and
    // 182 = 4×45+2.
    EXPECT_EQ(pages(Timeframe::Minute1, 10), (V { 3, 3, 3, 1 }));
    EXPECT_EQ(pages(Timeframe::Minute5, 60), (V { 15, 15, 15, 15 }));
    EXPECT_EQ(pages(Timeframe::Minute15, 182), (V { 45, 45, 45, 45, 2 }));
    EXPECT_EQ(pages(Timeframe::Hour1, 365), (V { 365 }));
    EXPECT_EQ(pages(Timeframe::Day, 1095), (V { 1095 }));
    EXPECT_EQ(pages(Timeframe::Minute2, 0), (V { 1 }));
}

TEST(RequestDuration, DaysThenWholeYearsRoundedUp)
{
    struct Case {
        std::int32_t days;
        RequestDuration expected;
    };
    // Up to 365 the count is sent in days; above that in whole years rounded up, so 366 becomes 2
    // Y and 731 becomes 3 Y. Counts below 1 are raised to 1 D.
    const Case cases[] = {
        { 1, { 1, 'D' } },
        { 0, { 1, 'D' } },
        { -3, { 1, 'D' } },
        { 365, { 365, 'D' } },
        { 366, { 2, 'Y' } },
        { 730, { 2, 'Y' } },
        { 731, { 3, 'Y' } },
        { 1095, { 3, 'Y' } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.days);
        EXPECT_EQ(request_duration(c.days), c.expected);
    }
}

// Whatever the plan asks for, the request covers it: otherwise the days between the last cached bar
// and the first fetched one would stay missing, since later calls only ask for the days after the
// newest bar.
TEST(RequestDuration, AlwaysCoversTheDaysAskedFor)
{
    // Tries every count up to the Day lookback of 1095, counting a year as 365 days when
    // comparing.
    for (std::int32_t days = 1; days <= 1095; ++days) {
        RequestDuration d = request_duration(days);
        std::int32_t covered = d.unit == 'D' ? d.count : d.count * 365;
        ASSERT_GE(covered, days) << days;
    }
}

} // namespace
} // namespace pemola::history
