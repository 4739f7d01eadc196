/*
 * Checks compute_levels, levels_json and levels_basis against hand-built bars whose levels can be
 * worked out by hand. Each Case goes through compute_levels with an optional proxy span and is
 * compared field by field on all twelve price levels. Separate tests cover NaN and infinite
 * prices, the key order of the JSON text, and the close difference that levels_basis reports.
 */
#include "history/levels.h"

#include "test_time.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pemola::history {
namespace {

using common::Date;

using testing::inf_value;
using testing::nan_value;

Bar daily_bar(Date date, double o, double h, double l, double c)
{
    return { common::et_to_unix(date, 0, 0), o, h, l, c, 0 };
}

// Minute bar at hour:minute New York time with volume 1, where daily bars carry 0. Negative hours
// or minutes would wrap in the casts to std::uint32_t.
Bar minute_bar(Date date, int hour, int minute, double o, double h, double l, double c)
{
    return { common::et_to_unix(date, static_cast<std::uint32_t>(hour), static_cast<std::uint32_t>(minute)), o, h, l, c,
        1 };
}

// Monday 11 March 2024, the day after the spring clock change: the overnight window runs from
// Friday 16:00 EST to Monday 9:30 EDT.
const Date friday_march_8 { 2024, 3, 8 };
const Date sunday_march_10 { 2024, 3, 10 };
const Date today { 2024, 3, 11 };

// The Monday-to-Friday week before today gives pwh 5070 (Friday) and pwl 4985 (Tuesday). The older
// bar's low of 4980 would undercut that if last week reached back too far, and today's
// still-forming bar (5100, 4900) would widen both if it were counted.
const std::vector<Bar> daily {
    daily_bar(Date(2024, 2, 29), 4990, 5000, 4980, 4995), // the week before last
    daily_bar(Date(2024, 3, 4), 5000, 5010, 4990, 5005), daily_bar(Date(2024, 3, 5), 5005, 5030, 4985, 5020),
    daily_bar(Date(2024, 3, 6), 5020, 5025, 5000, 5010), daily_bar(Date(2024, 3, 7), 5010, 5060, 5005, 5055),
    daily_bar(friday_march_8, 5055, 5070, 5040, 5050),
    daily_bar(today, 5060, 5100, 4900, 5080), // today's bar, still forming
};

// The window takes Friday 16:00 through Monday 9:29, so onh = max(5052, 5058, 5061, 5062) = 5062
// and onl = min(5048, 5049, 5044, 5059) = 5044. The 15:59 bar's 9999 and 1 would show if it leaked
// in.
const std::vector<Bar> overnight {
    minute_bar(friday_march_8, 15, 59, 5050, 9999, 1, 5050), // before the window
    minute_bar(friday_march_8, 16, 0, 5050, 5052, 5048, 5051),
    minute_bar(sunday_march_10, 18, 0, 5051, 5058, 5049, 5055),
    minute_bar(today, 3, 0, 5055, 5061, 5044, 5060),
    minute_bar(today, 9, 29, 5060, 5062, 5059, 5061),
};

// The 9:30 and 9:44 bars make the opening range, orh 5069 and orl 5058. Adding 9:45 and 15:59
// gives hod 5090 and lod 5050, and open is the 9:30 bar's 5062. The 16:00 bar's 6000 and 4000 must
// stay out.
const std::vector<Bar> session {
    minute_bar(today, 9, 30, 5062, 5066, 5058, 5064), minute_bar(today, 9, 44, 5064, 5069, 5063, 5068),
    minute_bar(today, 9, 45, 5068, 5090, 5050, 5085), // after the opening range
    minute_bar(today, 15, 59, 5085, 5086, 5084, 5085),
    minute_bar(today, 16, 0, 5085, 6000, 4000, 5085), // after the session
};

std::vector<Bar> joined(std::vector<Bar> a, const std::vector<Bar>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Bar i opens at 100 + i, runs from 99 + i to 101 + i and closes at 100.5 + i. Any run's low is 99
// and its high is 101 plus the last index.
std::vector<Bar> minutes_from(Date date, int hour, int minute, int count)
{
    std::vector<Bar> bars;
    for (int i = 0; i < count; ++i)
        bars.push_back(minute_bar(date, hour, minute + i, 100 + i, 101 + i, 99 + i, 100.5 + i));
    return bars;
}

// An empty `proxy` optional means no proxy span is passed at all, which differs from an engaged
// but empty vector. `expected` sets only the levels that should be present.
struct Case {
    const char* name;
    std::vector<Bar> daily;
    std::vector<Bar> intraday;
    std::optional<std::vector<Bar>> proxy;
    Date today;
    Levels expected;
};

TEST(ComputeLevels, Table)
{
    const std::vector<Bar> full_day = joined(overnight, session);
    // Worked rows: a Sunday daily bar becomes the previous day and lifts pwh to 5075, since last
    // week reaches Sunday. When the test date is the following Sunday, the bar of `today` (5100,
    // 4900, 5080) is the previous day. 9:30 minus 63,000 s (17.5 h) is 16:00 the day before, so
    // the Sunday 16:00 bar counts and 15:59 does not. Fourteen minutes from 9:30 end at 9:43 and
    // leave no opening range, while sixteen reach 9:45, giving orh 115 but hod 116.
    const Case cases[] = {
        { "Monday after the clock change", daily, full_day, std::nullopt, today,
            { .pdh = 5070,
                .pdl = 5040,
                .pc = 5050,
                .onh = 5062,
                .onl = 5044,
                .orh = 5069,
                .orl = 5058,
                .open = 5062,
                .hod = 5090,
                .lod = 5050,
                .pwh = 5070,
                .pwl = 4985 } },
        { "proxy bars give the overnight range", daily, full_day,
            std::vector<Bar> { minute_bar(friday_march_8, 15, 0, 1, 9999, 1, 1),
                minute_bar(today, 3, 0, 5150, 5200, 5100, 5160), minute_bar(today, 9, 30, 1, 9999, 1, 1) },
            today,
            { .pdh = 5070,
                .pdl = 5040,
                .pc = 5050,
                .onh = 5200,
                .onl = 5100,
                .orh = 5069,
                .orl = 5058,
                .open = 5062,
                .hod = 5090,
                .lod = 5050,
                .pwh = 5070,
                .pwl = 4985 } },
        { "an empty proxy leaves the overnight range empty", daily, full_day, std::vector<Bar> {}, today,
            { .pdh = 5070,
                .pdl = 5040,
                .pc = 5050,
                .orh = 5069,
                .orl = 5058,
                .open = 5062,
                .hod = 5090,
                .lod = 5050,
                .pwh = 5070,
                .pwl = 4985 } },
        { "a Sunday bar is the previous day and part of last week",
            joined(daily, { daily_bar(sunday_march_10, 5050, 5075, 5045, 5060) }), {}, std::nullopt, today,
            { .pdh = 5075, .pdl = 5045, .pc = 5060, .pwh = 5075, .pwl = 4985 } },
        { "on a Sunday last week runs from the Monday 13 days before", daily, {}, std::nullopt, Date(2024, 3, 17),
            { .pdh = 5100, .pdl = 4900, .pc = 5080, .pwh = 5070, .pwl = 4985 } },
        { "no daily bar before today: overnight from 9:30 - 63,000 s", { daily_bar(today, 1, 1, 1, 1) },
            { minute_bar(sunday_march_10, 15, 59, 1, 9999, 1, 1), minute_bar(sunday_march_10, 16, 0, 5, 7, 3, 6),
                minute_bar(today, 9, 29, 6, 8, 5, 7) },
            std::nullopt, today, { .onh = 8, .onl = 3 } },
        { "Friday's trading after 16:00 is part of Monday's overnight range", daily,
            { minute_bar(friday_march_8, 15, 59, 5050, 9999, 1, 5050),
                minute_bar(friday_march_8, 16, 30, 5050, 5090, 5030, 5051),
                minute_bar(today, 9, 29, 5060, 5062, 5059, 5061) },
            std::nullopt, today,
            { .pdh = 5070, .pdl = 5040, .pc = 5050, .onh = 5090, .onl = 5030, .pwh = 5070, .pwl = 4985 } },
        { "pre-market only", daily, overnight, std::nullopt, today,
            { .pdh = 5070, .pdl = 5040, .pc = 5050, .onh = 5062, .onl = 5044, .pwh = 5070, .pwl = 4985 } },
        { "up to 9:43 the opening range is not formed", {}, minutes_from(today, 9, 30, 14), std::nullopt, today,
            { .open = 100, .hod = 114, .lod = 99 } },
        { "the 9:44 bar forms it", {}, minutes_from(today, 9, 30, 16), std::nullopt, today,
            { .orh = 115, .orl = 99, .open = 100, .hod = 116, .lod = 99 } },
        { "a gap at the opening leaves it empty", {}, minutes_from(today, 9, 45, 3), std::nullopt, today,
            { .open = 100, .hod = 103, .lod = 99 } },
        { "nothing at all", {}, {}, std::nullopt, today, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only an engaged vector becomes a span, so std::nullopt reaches compute_levels as no
        // proxy. An empty vector arrives as an empty proxy, which leaves onh and onl unset instead
        // of falling back to the intraday bars.
        std::optional<std::span<const Bar>> proxy;
        if (c.proxy)
            proxy = std::span<const Bar>(*c.proxy);
        Levels got = compute_levels(c.daily, c.intraday, proxy, c.today);
        EXPECT_EQ(got.pdh, c.expected.pdh);
        EXPECT_EQ(got.pdl, c.expected.pdl);
        EXPECT_EQ(got.pc, c.expected.pc);
        EXPECT_EQ(got.onh, c.expected.onh);
        EXPECT_EQ(got.onl, c.expected.onl);
        EXPECT_EQ(got.orh, c.expected.orh);
        EXPECT_EQ(got.orl, c.expected.orl);
        EXPECT_EQ(got.open, c.expected.open);
        EXPECT_EQ(got.hod, c.expected.hod);
        EXPECT_EQ(got.lod, c.expected.lod);
        EXPECT_EQ(got.pwh, c.expected.pwh);
        EXPECT_EQ(got.pwl, c.expected.pwl);
        EXPECT_FALSE(got.em.has_value());
        EXPECT_FALSE(got.on_source.has_value());
    }
}

TEST(ComputeLevels, ValuesThatAreNotFinite)
{
    const std::vector<Bar> intraday {
        minute_bar(today, 4, 0, 1, nan_value, nan_value, 1), // overnight values all NaN
        minute_bar(today, 9, 30, nan_value, nan_value, 5058, 5064),
        minute_bar(today, 9, 31, 5064, 5066, nan_value, 5065),
        minute_bar(today, 9, 44, 5065, inf_value, 5060, 5061),
    };
    Levels got = compute_levels({}, intraday, std::nullopt, today);
    // The 4:00 bar is the only overnight bar, and both its high and its low are NaN, so no
    // overnight level is set.
    EXPECT_FALSE(got.onh.has_value()) << "NaN never wins, and nothing else is there";
    EXPECT_FALSE(got.onl.has_value());
    ASSERT_TRUE(got.open.has_value());
    EXPECT_TRUE(std::isnan(*got.open)) << "the first session bar's open, whatever it is";
    // The NaN high at 9:30 is passed over, and 5066 at 9:31 loses to the infinite 9:44 high. lod
    // 5058 comes from 9:30 because the NaN low at 9:31 never wins.
    EXPECT_EQ(got.hod, inf_value);
    EXPECT_EQ(got.lod, 5058);
    EXPECT_EQ(got.orh, inf_value);
    // Non-finite values are written as null, so open, hod and orh print null although they hold
    // values, while orl and lod print 5058.0.
    EXPECT_EQ(levels_json(got),
        R"({"pdh":null,"pdl":null,"pc":null,"onh":null,"onl":null,"orh":null,"orl":5058.0,"open":null,)"
        R"("hod":null,"lod":5058.0,"pwh":null,"pwl":null,"em":null,"on_source":null})");
}

TEST(LevelsJson, FourteenKeysInOrder)
{
    Levels levels { .pdh = 7725.25, .pc = 7700, .em = 38.5, .on_source = "ES" };
    // Keys come in a fixed order and unset fields print as null. Whole numbers gain a trailing .0
    // (7700 as 7700.0), and on_source is a quoted string.
    EXPECT_EQ(levels_json(levels),
        R"({"pdh":7725.25,"pdl":null,"pc":7700.0,"onh":null,"onl":null,"orh":null,"orl":null,"open":null,)"
        R"("hod":null,"lod":null,"pwh":null,"pwl":null,"em":38.5,"on_source":"ES"})");
}

TEST(LevelsBasis, NewestCommonTimeOfTheMainBars)
{
    const Bar p1 { 60, 0, 0, 0, 5010, 0 };
    const Bar p2 { 120, 0, 0, 0, 5020, 0 };
    const Bar p2_later { 120, 0, 0, 0, 5022, 0 };
    const Bar p3 { 180, 0, 0, 0, 5030, 0 };
    const Bar m1 { 60, 0, 0, 0, 5000, 0 };
    const Bar m2 { 120, 0, 0, 0, 5001, 0 };
    const Bar m4 { 240, 0, 0, 0, 5004, 0 };
    struct BasisCase {
        const char* name;
        std::vector<Bar> proxy;
        std::vector<Bar> main;
        double expected;
    };
    // The newest main time with a proxy bar is 120, because 240 has none, giving 5020 − 5001 = 19.
    // With two proxy bars at 120 the later one's 5022 gives 21. With no shared time, or an empty
    // list, the basis is 0.
    const BasisCase cases[] = {
        { "empty proxy", {}, { m1, m2 }, 0.0 },
        { "empty main", { p1, p2 }, {}, 0.0 },
        { "disjoint times", { p3 }, { m1, m2, m4 }, 0.0 },
        { "newest common time of the main list", { p1, p2, p3 }, { m1, m2, m4 }, 19.0 },
        { "a later proxy bar of the same time wins", { p1, p2, p2_later }, { m1, m2 }, 21.0 },
    };
    for (const BasisCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(levels_basis(c.proxy, c.main), c.expected);
    }
}

} // namespace
} // namespace pemola::history
