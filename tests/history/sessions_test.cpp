/*
 * Checks the session rules in New York wall-clock time: in_session by symbol, keeps_sample by
 * symbol kind and hours setting, and new_york_time against the common Eastern-time helpers. Times
 * come from testing::ny on the summer-time week of test_time.h, plus one winter date for standard
 * time.
 */
#include "history/sessions.h"

#include "history/new_york_time.h"
#include "test_time.h"

#include <gtest/gtest.h>

#include <random>

namespace pemola::history {
namespace {

using common::Date;

using testing::friday;
using testing::ny;
using testing::saturday;
using testing::sunday;
using testing::wednesday;

TEST(InSession, TradingHoursPerKind)
{
    struct Case {
        const char* name;
        const char* symbol;
        Date date;
        int hour;
        int minute;
        bool open;
    };
    // Futures open Sunday 18:00, pause from 17:00 to 17:59 on Wednesday and stop at Friday 17:00.
    // The index runs 9:30–15:59, and anything else, including a lower-case "es", counts as a stock
    // running 4:00–19:59 on weekdays. The Friday 19:00 row needs the weekday taken in New York
    // time, not UTC.
    const Case cases[] = {
        { "future Sunday 17:59", "ES", sunday, 17, 59, false },
        { "future Sunday 18:00", "ES", sunday, 18, 0, true },
        { "future Wednesday 16:59", "ES", wednesday, 16, 59, true },
        { "future Wednesday 17:00", "ES", wednesday, 17, 0, false },
        { "future Wednesday 17:59", "ES", wednesday, 17, 59, false },
        { "future Wednesday 18:00", "ES", wednesday, 18, 0, true },
        { "future Wednesday midnight", "MNQ", wednesday, 0, 0, true },
        { "future Friday 16:59", "ES", friday, 16, 59, true },
        { "future Friday 17:00", "ES", friday, 17, 0, false },
        { "future Friday 18:00", "ES", friday, 18, 0, false },
        { "future Saturday noon", "ES", saturday, 12, 0, false },
        { "index 9:29", "SPX", wednesday, 9, 29, false },
        { "index 9:30", "SPX", wednesday, 9, 30, true },
        { "index 15:59", "SPX", wednesday, 15, 59, true },
        { "index 16:00", "SPX", wednesday, 16, 0, false },
        { "index Saturday", "SPX", saturday, 10, 0, false },
        { "index Sunday", "SPX", sunday, 10, 0, false },
        { "stock 3:59", "AAPL", wednesday, 3, 59, false },
        { "stock 4:00", "AAPL", wednesday, 4, 0, true },
        { "stock 19:59", "AAPL", wednesday, 19, 59, true },
        { "stock 20:00", "AAPL", wednesday, 20, 0, false },
        { "stock Friday 19:00 is Saturday in UTC", "AAPL", friday, 19, 0, true },
        { "stock Saturday", "AAPL", saturday, 10, 0, false },
        { "lower-case symbol is a stock", "es", saturday, 10, 0, false },
        { "winter: index 9:30 EST", "SPX", Date(2024, 1, 10), 9, 30, true },
        { "winter: index 16:00 EST", "SPX", Date(2024, 1, 10), 16, 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(in_session(c.symbol, ny(c.date, c.hour, c.minute)), c.open);
    }
}

TEST(KeepsSample, RegularHoursUnlessExtOrFuture)
{
    using market::SymbolKind;
    struct Case {
        const char* name;
        SymbolKind kind;
        int hour;
        int minute;
        bool ext;
        bool kept;
    };
    // For a stock, Regular keeps only 9:30–15:59 and Extended widens that to 4:00–19:59. A future
    // keeps its overnight without Extended but loses its break even with it, and an index with
    // Extended still waits for 9:30.
    const Case cases[] = {
        { "stock pre-market without ext", market::SymbolKind::Other, 9, 29, false, false },
        { "stock 9:30 without ext", market::SymbolKind::Other, 9, 30, false, true },
        { "stock 15:59 without ext", market::SymbolKind::Other, 15, 59, false, true },
        { "stock 16:00 without ext", market::SymbolKind::Other, 16, 0, false, false },
        { "stock pre-market with ext", market::SymbolKind::Other, 4, 0, true, true },
        { "stock after hours with ext", market::SymbolKind::Other, 19, 59, true, true },
        { "stock closed even with ext", market::SymbolKind::Other, 20, 0, true, false },
        { "future overnight without ext", market::SymbolKind::Future, 3, 0, false, true },
        { "future break", market::SymbolKind::Future, 17, 30, true, false },
        { "index before the open with ext", market::SymbolKind::Index, 9, 29, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            keeps_sample(c.kind, ny(wednesday, c.hour, c.minute), c.ext ? Hours::Extended : Hours::Regular), c.kept);
    }
}

// The builders read the New York time with one zone lookup; it must agree with the common helpers.
TEST(NewYorkWallClock, AgreesWithTheEasternTimeHelpers)
{
    // The fixed times include 0, −1, a century before the epoch and both std::int64_t extremes, so
    // the two routes are compared at the edges too. The seed of 3 makes every run check the same
    // 20,000 random times.
    std::vector<std::int64_t> times { 0, -1, 1710053999, 1710054000, 1730613599, 1730613600, -86400LL * 365 * 100,
        4086595800, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min() };
    std::mt19937_64 random(3);
    std::uniform_int_distribution<std::int64_t> any(-5'000'000'000LL, 5'000'000'000LL);
    for (int i = 0; i < 20000; ++i)
        times.push_back(any(random));
    for (std::int64_t t : times) {
        NewYorkTime time = new_york_time(t);
        // ASSERT stops at the first mismatch, and streaming t names the failing time.
        ASSERT_EQ(time.date(), common::et_date(t)) << t;
        ASSERT_EQ(time.weekday, cctz::get_weekday(common::et_date(t))) << t;
        ASSERT_EQ(time.minute, common::et_minutes(t)) << t;
    }
    // offset_s is seconds from UTC: −18000 is −5 h and −14400 is −4 h.
    EXPECT_EQ(new_york_time(1704205800).offset_s, -18000);
    EXPECT_EQ(new_york_time(1719840600).offset_s, -14400);
}

} // namespace
} // namespace pemola::history
