// The pieces of get_levels around the level computation: the overnight proxies, the straddle's
// option requests and prices, and the simulated levels.

#include "history/key_levels.h"
#include "history/sim_bars.h"
#include "test_time.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pemola::history {
namespace {

using testing::july_10;

std::int64_t at(int hour, int minute)
{
    return common::et_to_unix(july_10, static_cast<std::uint32_t>(hour), static_cast<std::uint32_t>(minute));
}

TEST(KeyLevels, OvernightProxies)
{
    const std::pair<const char*, const char*> cases[] = {
        { "SPX", "ES" },
        { "NDX", "NQ" },
        { "DJI", "YM" },
        { "DOW", "YM" },
        { "DJIA", "YM" },
        { "INDU", "YM" },
        { "RUT", nullptr },
        { "VIX", nullptr },
        { "ES", nullptr },
        { "SPY", nullptr },
        { "spx", nullptr },
    };
    for (const auto& [symbol, proxy] : cases) {
        SCOPED_TRACE(symbol);
        std::optional<std::string_view> found = overnight_proxy(symbol);
        EXPECT_EQ(found.has_value(), proxy != nullptr);
        if (found && proxy) {
            EXPECT_EQ(*found, proxy);
        }
    }
}

TEST(KeyLevels, StraddleLegRequests)
{
    struct Case {
        const char* symbol;
        double open;
        double strike;
        const char* trading_class;
    };
    const Case cases[] = {
        { "SPX", 7702.5, 7705, "SPXW" }, // halves away from zero
        { "SPX", 7702.4, 7700, "SPXW" },
        { "NDX", 20001.0, 20000, "NDXP" },
        { "SPY", 545.5, 546, "" },
        { "QQQ", 480.49, 480, "" },
        { "IWM", 201.2, 201, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        for (OptionRight right : { OptionRight::Call, OptionRight::Put }) {
            std::optional<tws::HistoricalBarsRequest> leg = straddle_leg(c.symbol, c.open, july_10, right);
            ASSERT_TRUE(leg.has_value());
            tws::Contract expected;
            expected.symbol = c.symbol;
            expected.sec_type = "OPT";
            expected.last_trade_date_or_contract_month = "20240710";
            expected.strike = c.strike;
            expected.right = right == OptionRight::Call ? "C" : "P";
            expected.exchange = "SMART";
            expected.currency = "USD";
            expected.trading_class = c.trading_class;
            EXPECT_EQ(leg->contract, expected);
            EXPECT_FALSE(leg->end_time_s.has_value());
            EXPECT_EQ(leg->duration.count, 1);
            EXPECT_EQ(leg->duration.unit, tws::DurationUnit::Days);
            EXPECT_EQ(leg->bar_size, "1 min");
            EXPECT_EQ(leg->what_to_show, "MIDPOINT");
            EXPECT_EQ(leg->hours, tws::TradingHours::Regular);
        }
    }
    EXPECT_FALSE(straddle_leg("AAPL", 200, july_10, OptionRight::Call));
    EXPECT_FALSE(straddle_leg("ES", 5600, july_10, OptionRight::Call));
}

TEST(KeyLevels, LegPriceIsTheFirstCloseFromTheOpening)
{
    auto bar = [](std::string time, double close) {
        return tws::HistoricalBar { std::move(time), 0, 0, 0, close, 0, 0, 0 };
    };
    const std::vector<tws::HistoricalBar> bars {
        bar("20240710", 1.0), // a date-only bar counts as midnight
        bar(std::to_string(at(9, 29)), 2.0),
        bar(std::to_string(at(9, 30)), 3.0),
        bar(std::to_string(at(9, 31)), 4.0),
    };
    EXPECT_EQ(leg_price(bars, july_10), 3.0);
    EXPECT_EQ(leg_price(std::span(bars).first(2), july_10), std::nullopt);
    EXPECT_EQ(leg_price({}, july_10), std::nullopt);
}

TEST(KeyLevels, SimulatedLevels)
{
    // SPX after the opening range: ES is its proxy, the move half a percent of 7700.
    const std::int64_t noon = at(12, 0);
    Levels spx = sim_levels("SPX", noon);
    EXPECT_EQ(spx.on_source, "ES");
    EXPECT_EQ(spx.em, 38.5);
    ASSERT_TRUE(spx.open && spx.orh && spx.pdh && spx.pwh && spx.onh);

    // The proxy's overnight range is the ES curve 25 points down, over the window from the
    // previous session's close to the opening.
    const std::vector<Bar> es = sim_minute_bars("ES", noon - 4 * 86400, Hours::Extended, noon);
    double high = -1e300;
    for (const Bar& b : es)
        if (b.time_s >= common::et_to_unix(common::Date(2024, 7, 9), 16, 0) && b.time_s < at(9, 30))
            high = std::max(high, b.h);
    EXPECT_DOUBLE_EQ(*spx.onh, high - 25.0);

    // Before the opening: no session, so no expected move; the proxy still names its source.
    Levels early = sim_levels("SPX", at(8, 0));
    EXPECT_FALSE(early.open.has_value());
    EXPECT_FALSE(early.em.has_value());
    EXPECT_EQ(early.on_source, "ES");

    // Only SPX has a simulated proxy; every symbol gets a move once open (768 * 0.005 = 3.84).
    Levels ndx = sim_levels("NDX", noon);
    EXPECT_FALSE(ndx.on_source.has_value());
    Levels spy = sim_levels("SPY", noon);
    EXPECT_EQ(spy.em, 3.8);
    EXPECT_TRUE(sim_levels("AAPL", noon).em.has_value());
}

} // namespace
} // namespace pemola::history
