// Execution times in the forms TWS writes them, the simulated fills, and which executions count as a
// symbol's fills.

#include "history/fills.h"
#include "test_time.h"

#include <gtest/gtest.h>

namespace pemola::history {
namespace {

// 10 July 2024 (New York summer time) at 10:32:07 New York = 14:32:07 UTC.
constexpr std::int64_t at_10_32_07 = 1720621927;
// Times of the two demo fills for july_10: at_10_32 is at_10_32_07 less seven seconds, and
// at_11_07 is 35 minutes after it.
constexpr std::int64_t at_10_32 = 1720621920;
constexpr std::int64_t at_11_07 = 1720624020;
using testing::july_10;

TEST(ExecTime, BothTwsFormsAndTheirZones)
{
    struct Case {
        const char* name;
        const char* text;
        std::optional<std::int64_t> expected;
    };
    // The dash form is read as UTC. The space form is a wall clock in the named zone, or in New
    // York when the zone is missing or unknown. A wrongly cased zone or an absolute path also
    // falls back to New York, so London's 15:32:07 reads as 15:32:07 New York, five hours later.
    // At least 17 characters must remain after trimming, and an hour skipped by the clock change
    // yields nothing.
    const Case cases[] = {
        { "dash form is UTC", "20240710-14:32:07", at_10_32_07 },
        { "dash form ignores what follows", "20240710-14:32:07 US/Eastern", at_10_32_07 },
        { "space form with an alias zone", "20240710 10:32:07 US/Eastern", at_10_32_07 },
        { "space form with a canonical zone", "20240710 10:32:07 America/New_York", at_10_32_07 },
        { "space form without a zone is New York", "20240710 10:32:07", at_10_32_07 },
        { "two blanks, as older TWS versions write it", "20240710  10:32:07", at_10_32_07 },
        { "blank around it is trimmed", " \t20240710 10:32:07  \n", at_10_32_07 },
        { "London wall clock", "20240710 15:32:07 Europe/London", at_10_32_07 },
        { "unknown zone falls back to New York", "20240710 10:32:07 Mars/Olympus_Mons", at_10_32_07 },
        { "zone names are case-sensitive", "20240710 15:32:07 europe/london", at_10_32_07 + 5 * 3600 },
        { "a path is no zone name", "20240710 15:32:07 /usr/share/zoneinfo/Europe/London", at_10_32_07 + 5 * 3600 },
        { "nor a relative one", "20240710 10:32:07 ../zoneinfo/Europe/London", at_10_32_07 },
        { "a repeated hour takes the earlier instant", "20241103 01:30:00 America/New_York", 1730611800 },
        { "a skipped hour is unreadable", "20240310 02:30:00 US/Eastern", std::nullopt },
        { "shorter than 17 characters", "20240710 10:32:0", std::nullopt },
        { "trimmed to fewer than 17", "  20240710 10:32  ", std::nullopt },
        { "no such date", "20240230 10:00:00", std::nullopt },
        { "no such hour", "20240710 24:00:00", std::nullopt },
        { "no such minute in the dash form", "20240710-14:60:00", std::nullopt },
        { "another separator", "20240710T10:32:07", std::nullopt },
        { "other marks between hours, minutes and seconds", "20240710 10-32-07", std::nullopt },
        { "the same in the dash form", "20240710-14.32.07", std::nullopt },
        { "two blanks and a time cut short", "20240710  10:32:0", std::nullopt },
        { "letters in the date", "2024O710 10:32:07", std::nullopt },
        { "empty", "", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_exec_time(c.text), c.expected);
    }
}

TEST(DemoFills, OnlyThoseWhoseTimeHasPassed)
{
    struct Case {
        const char* name;
        std::int64_t now;
        std::size_t count;
    };
    // A fill is shown only once now is strictly past its time: at exactly 10:32:00 the first is
    // still left out, and at exactly 11:07:00 only one is shown.
    const Case cases[] = {
        { "before 10:32", at_10_32 - 60, 0 },
        { "at 10:32:00 exactly", at_10_32, 0 },
        { "just after 10:32", at_10_32 + 1, 1 },
        { "at 11:07:00 exactly", at_11_07, 1 },
        { "after 11:07", at_11_07 + 1, 2 },
    };
    // Both demo fills of july_10 in time order; each case expects the first count of them.
    const std::vector<Fill> both {
        { at_10_32, true, 2.0, 12.4, "SPX 7705C" },
        { at_11_07, false, 2.0, 18.1, "SPX 7705C" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected list is a prefix of both, so fills must also come back in time order.
        EXPECT_EQ(demo_fills(july_10, c.now), std::vector<Fill>(both.begin(), both.begin() + c.count));
    }
    // Fields come in a fixed order, qty is written with a decimal point even when whole, and an
    // empty list is [].
    EXPECT_EQ(fills_json(both),
        R"([{"t":1720621920,"buy":true,"qty":2.0,"price":12.4,"what":"SPX 7705C"},)"
        R"({"t":1720624020,"buy":false,"qty":2.0,"price":18.1,"what":"SPX 7705C"}])");
    EXPECT_EQ(fills_json({}), "[]");
}

// Fixed shares 3, price 4.25 and avg_price 4.0 make the expected fills show which of the two
// prices fills_of uses.
tws::Execution execution(std::string symbol, std::string local, std::string side, std::string time)
{
    tws::Execution e;
    e.contract.symbol = std::move(symbol);
    e.contract.local_symbol = std::move(local);
    e.side = std::move(side);
    e.time = std::move(time);
    e.shares = 3;
    e.price = 4.25;
    e.avg_price = 4.0;
    return e;
}

TEST(FillsOf, ExactSymbolOwnPriceAndReadableTimes)
{
    // The execution symbol must match exactly, so MES is not ES. An option whose symbol is ES
    // counts as an ES fill. An unreadable time drops the execution.
    const std::vector<tws::Execution> executions {
        execution("ES", "ESU4", "BOT", "20240710 10:32:07 US/Eastern"),
        execution("MES", "MESU4", "BOT", "20240710 10:32:07 US/Eastern"),
        execution("ES", "EW2N4 C5600", "SLD", "20240710-14:32:07"), // an option on the future
        execution("ES", "", "SLD", "20240710 10:32:07"),
        execution("ES", "ESU4", "BOT", "yesterday"),
        execution("SPX", "SPXW  240710C05600000", "BOT", "20240710 10:32:07 US/Eastern"),
    };
    // BOT becomes buy and SLD sell. The price is the execution price 4.25, not the average. What
    // is the local symbol, or the plain symbol when the local symbol is empty.
    const std::vector<Fill> expected {
        { at_10_32_07, true, 3, 4.25, "ESU4" },
        { at_10_32_07, false, 3, 4.25, "EW2N4 C5600" },
        { at_10_32_07, false, 3, 4.25, "ES" },
    };
    EXPECT_EQ(fills_of(executions, "ES"), expected);
    EXPECT_EQ(fills_of(executions, "SPX").size(), 1u);
    // A prefix of a symbol matches nothing.
    EXPECT_TRUE(fills_of(executions, "E").empty());
}

} // namespace
} // namespace pemola::history
