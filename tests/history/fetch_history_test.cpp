// The request fields and paging of the broker history requests, and the conversion of the broker's
// bars, without a broker.

#include "common/eastern_time.h"
#include "history/fetch_history.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pemola::history {
namespace {

constexpr std::int64_t day_s = 86400;
// Wednesday 10 July 2024, 12:00:30 New York.
constexpr std::int64_t now = 1720627230;

// A SMART-routed USD stock; every request built from it must carry it unchanged.
tws::Contract stock(std::string symbol)
{
    tws::Contract contract;
    contract.symbol = std::move(symbol);
    contract.sec_type = "STK";
    contract.exchange = "SMART";
    contract.currency = "USD";
    return contract;
}

// Bars with identical prices at the given times; only the times matter to these tests.
std::vector<Bar> bars_at(std::initializer_list<std::int64_t> times)
{
    std::vector<Bar> bars;
    for (std::int64_t t : times)
        bars.push_back({ t, 1, 2, 0.5, 1.5, 10 });
    return bars;
}

std::vector<std::int64_t> times_of(const std::vector<Bar>& bars)
{
    std::vector<std::int64_t> times;
    for (const Bar& bar : bars)
        times.push_back(bar.time_s);
    return times;
}

// Checks the first request of each timeframe. Seconds timeframes come from seconds_request with no
// end, and the rest from a new PagedFetch. Extended hours map to All and regular hours to Regular,
// except for day and week bars. No first request has an end time, so each one ends at now.
TEST(HistoryRequests, FieldsOfEveryTimeframe)
{
    using Unit = tws::DurationUnit;
    using Wire = tws::TradingHours;
    struct Case {
        Timeframe tf;
        bool ext;
        const char* bar_size;
        Wire hours;
        tws::Duration first_duration; // of the first request with the timeframe's lookback
    };
    const Case cases[] = {
        { Timeframe::Second1, true, "1 secs", Wire::All, { 1800, Unit::Seconds } },
        { Timeframe::Second15, false, "15 secs", Wire::Regular, { 14400, Unit::Seconds } },
        { Timeframe::Second30, true, "30 secs", Wire::All, { 28800, Unit::Seconds } },
        { Timeframe::Minute1, true, "1 min", Wire::All, { 3, Unit::Days } },
        { Timeframe::Minute1, false, "1 min", Wire::Regular, { 3, Unit::Days } },
        { Timeframe::Minute2, true, "2 mins", Wire::All, { 7, Unit::Days } },
        { Timeframe::Minute5, false, "5 mins", Wire::Regular, { 15, Unit::Days } },
        { Timeframe::Minute15, true, "15 mins", Wire::All, { 45, Unit::Days } },
        { Timeframe::Hour1, true, "1 hour", Wire::All, { 365, Unit::Days } },
        // Daily and weekly bars are regular-hours bars whatever ext says.
        { Timeframe::Day, true, "1 day", Wire::Regular, { 3, Unit::Years } },
        { Timeframe::Week, true, "1 week", Wire::Regular, { 3, Unit::Years } },
    };
    for (const Case& c : cases) {
        const TimeframeInfo& info = timeframe_info(c.tf);
        SCOPED_TRACE(std::string(info.code) + (c.ext ? " ext" : " rth"));
        tws::HistoricalBarsRequest request = is_seconds_timeframe(c.tf)
            ? seconds_request(stock("SPY"), c.tf, (c.ext ? Hours::Extended : Hours::Regular), std::nullopt)
            : PagedFetch(c.tf, info.lookback_days, now)
                  .next_request(stock("SPY"), (c.ext ? Hours::Extended : Hours::Regular));
        EXPECT_EQ(request.contract, stock("SPY"));
        EXPECT_EQ(request.bar_size, c.bar_size);
        EXPECT_EQ(request.hours, c.hours);
        EXPECT_EQ(request.what_to_show, "TRADES");
        EXPECT_EQ(request.duration.count, c.first_duration.count);
        EXPECT_EQ(request.duration.unit, c.first_duration.unit);
        EXPECT_FALSE(request.end_time_s.has_value());
    }
}

TEST(HistoryRequests, LastTradeProbeAndItsEnd)
{
    // The probe asks for five days of hourly trades, with its hours following the Hours argument.
    tws::HistoricalBarsRequest probe = last_trade_probe(stock("AAPL"), Hours::Regular);
    EXPECT_EQ(probe.bar_size, "1 hour");
    EXPECT_EQ(probe.duration.count, 5);
    EXPECT_EQ(probe.duration.unit, tws::DurationUnit::Days);
    EXPECT_EQ(probe.hours, tws::TradingHours::Regular);
    EXPECT_EQ(probe.what_to_show, "TRADES");
    EXPECT_FALSE(probe.end_time_s.has_value());
    EXPECT_EQ(last_trade_probe(stock("AAPL"), Hours::Extended).hours, tws::TradingHours::All);

    // An hour after the newest bar began, but never later than now.
    EXPECT_EQ(probe_end(now - 3 * 3600, now), now - 2 * 3600);
    EXPECT_EQ(probe_end(now - 3600, now), now);
    EXPECT_EQ(probe_end(now - 1800, now), now);
    EXPECT_EQ(probe_end(std::numeric_limits<std::int64_t>::max(), now), now);
}

// Futures with hourly or longer bars use the continuous future on their root's exchange: ES and
// MES on CME, YM and MYM on CBOT, CL on NYMEX and GC on COMEX. Minute and second bars of ES, an
// index and a stock do not.
TEST(HistoryRequests, ContinuousFutureForLongBarsOfFutures)
{
    struct Case {
        const char* symbol;
        Timeframe tf;
        bool continuous;
        const char* exchange;
    };
    const Case cases[] = {
        { "ES", Timeframe::Hour1, true, "CME" },
        { "ES", Timeframe::Day, true, "CME" },
        { "MES", Timeframe::Week, true, "CME" },
        { "MYM", Timeframe::Day, true, "CBOT" },
        { "YM", Timeframe::Hour1, true, "CBOT" },
        { "CL", Timeframe::Day, true, "NYMEX" },
        { "GC", Timeframe::Day, true, "COMEX" },
        { "ES", Timeframe::Minute5, false, "" },
        { "ES", Timeframe::Second15, false, "" },
        { "SPX", Timeframe::Day, false, "" },
        { "AAPL", Timeframe::Week, false, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + " " + std::string(timeframe_info(c.tf).code));
        EXPECT_EQ(uses_continuous_future(c.symbol, c.tf), c.continuous);
        if (!c.continuous)
            continue;
        // Only symbol, type, exchange and currency are set; every other contract field must stay
        // empty for the equality to hold.
        tws::Contract contract = continuous_future(c.symbol);
        tws::Contract expected;
        expected.symbol = c.symbol;
        expected.sec_type = "CONTFUT";
        expected.exchange = c.exchange;
        expected.currency = "USD";
        EXPECT_EQ(contract, expected);
    }
}

// Each page is at most the timeframe's first duration, and the last page takes the remainder. 10
// days of 1 min become 3 + 3 + 3 + 1, and 182 days of 15 min become 4 × 45 + 2. Hourly bars past
// 365 days switch to whole years rounded up, so 366 days ask for 2 Y. Daily bars ask for 1095 days
// as 3 Y but for 21 days as days. Zero or negative days still ask for one day.
TEST(PagedFetch, PagesBackwardsEachEndingWhereTheLastBegan)
{
    struct Case {
        const char* name;
        Timeframe tf;
        std::int32_t days;
        std::vector<tws::Duration> durations;
    };
    using Unit = tws::DurationUnit;
    const Case cases[] = {
        { "1 for 10 days", Timeframe::Minute1, 10,
            { { 3, Unit::Days }, { 3, Unit::Days }, { 3, Unit::Days }, { 1, Unit::Days } } },
        { "2 for 20 days", Timeframe::Minute2, 20, { { 7, Unit::Days }, { 7, Unit::Days }, { 6, Unit::Days } } },
        { "5 for 60 days", Timeframe::Minute5, 60,
            { { 15, Unit::Days }, { 15, Unit::Days }, { 15, Unit::Days }, { 15, Unit::Days } } },
        { "15 for 182 days", Timeframe::Minute15, 182,
            { { 45, Unit::Days }, { 45, Unit::Days }, { 45, Unit::Days }, { 45, Unit::Days }, { 2, Unit::Days } } },
        { "60 for 365 days", Timeframe::Hour1, 365, { { 365, Unit::Days } } },
        { "60 for 366 days: whole years, rounded up", Timeframe::Hour1, 366, { { 2, Unit::Years } } },
        { "D for 1095 days", Timeframe::Day, 1095, { { 3, Unit::Years } } },
        { "D for 21 days", Timeframe::Day, 21, { { 21, Unit::Days } } },
        { "1 for 0 days asks for one", Timeframe::Minute1, 0, { { 1, Unit::Days } } },
        { "60 for -4 days asks for one", Timeframe::Hour1, -4, { { 1, Unit::Days } } },
        { "D for 0 days asks for one", Timeframe::Day, 0, { { 1, Unit::Days } } },
        { "W for 0 days asks for one", Timeframe::Week, 0, { { 1, Unit::Days } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PagedFetch pages(c.tf, c.days, now);
        // Empty for the first request, which ends at now.
        std::optional<std::int64_t> expected_end;
        std::size_t made = 0;
        std::int64_t end = now;
        // The cap of ten stops a fetch that never reports done from looping forever.
        while (!pages.done() && made < 10) {
            tws::HistoricalBarsRequest request = pages.next_request(stock("SPY"), Hours::Extended);
            ASSERT_LT(made, c.durations.size());
            EXPECT_EQ(request.duration.count, c.durations[made].count) << "request " << made;
            EXPECT_EQ(request.duration.unit, c.durations[made].unit) << "request " << made;
            EXPECT_EQ(request.end_time_s, expected_end) << "request " << made;
            // A page's bars start a day into its span; the next request ends at its first bar.
            const std::int64_t first = end - 2 * day_s;
            pages.add_page(bars_at({ first, first + 3600 }));
            expected_end = first;
            end = first;
            ++made;
        }
        EXPECT_EQ(made, c.durations.size());
    }
}

TEST(PagedFetch, JoinsPagesOldestFirstWithoutRepeats)
{
    PagedFetch pages(Timeframe::Minute1, 10, now);
    pages.add_page(bars_at({ 1000, 1060, 1120 }));
    // Without a PageEnds argument, the next request ends at the oldest bar collected so far.
    EXPECT_EQ(pages.next_request(stock("SPY"), Hours::Extended).end_time_s, 1000);
    // Overlapping bars at and after the oldest one collected are dropped.
    pages.add_page(bars_at({ 880, 940, 1000, 1060 }));
    EXPECT_EQ(pages.next_request(stock("SPY"), Hours::Extended).end_time_s, 880);
    pages.add_page(bars_at({ 700, 760 }));
    pages.add_page(bars_at({ 640 }));
    // The first page ends at 1000, so the second page's bars at 1000 and 1060 repeat collected
    // ones and are dropped. The fourth page completes the 3 + 3 + 3 + 1 days, so done follows
    // whatever times that page held, and take returns all bars oldest first.
    EXPECT_TRUE(pages.done());
    EXPECT_EQ(times_of(pages.take()), (std::vector<std::int64_t> { 640, 700, 760, 880, 940, 1000, 1060, 1120 }));
}

TEST(PagedFetch, AnEmptyPageMovesOnInsteadOfLeavingAHole)
{
    // Newest page empty (a long weekend): the next one ends three days before now.
    PagedFetch first_empty(Timeframe::Minute1, 10, now);
    first_empty.add_page({});
    EXPECT_FALSE(first_empty.done());
    // An empty page has no bar to end at, so the next page starts where the empty page's three-day
    // span began.
    EXPECT_EQ(first_empty.next_request(stock("SPY"), Hours::Extended).end_time_s, now - 3 * day_s);

    // An empty page between two with bars: paging goes on across it to the asked days, so the
    // older bars are there and a cache merged with the result has no gap a later call would miss.
    PagedFetch pages(Timeframe::Minute1, 10, now);
    pages.add_page(bars_at({ now - day_s }));
    pages.add_page({});
    // The empty second page spans the three days before now − day, so the third page ends there.
    EXPECT_EQ(pages.next_request(stock("SPY"), Hours::Extended).end_time_s, now - day_s - 3 * day_s);
    pages.add_page(bars_at({ now - 6 * day_s }));
    // Nine of the ten days are covered, which leaves a one-day page.
    EXPECT_EQ(pages.next_request(stock("SPY"), Hours::Extended).duration.count, 1);
    pages.add_page({});
    EXPECT_TRUE(pages.done());
    EXPECT_EQ(times_of(pages.take()), (std::vector<std::int64_t> { now - 6 * day_s, now - day_s }));
}

// With CoverDays, the next page ends at the earlier of the first bar and the previous span's
// start; with FirstBar, it ends at the first bar. Either way the second page covers the remaining
// 5 − 3 = 2 days.
TEST(PagedFetch, CoveringTheDaysEndsAPageAtItsSpanWhenItsFirstBarComesLate)
{
    // "1" over 5 days: pages of 3 and 2 days. The first page's first bar lies two days into its
    // span (it began on a weekend).
    struct Case {
        const char* name;
        PageEnds ends;
        std::int64_t first_bar;
        std::int64_t second_end;
    };
    const Case cases[] = {
        { "first bar late: the next page ends where the span began", PageEnds::CoverDays, now - day_s,
            now - 3 * day_s },
        { "first bar before the span: the next page ends there", PageEnds::CoverDays, now - 4 * day_s,
            now - 4 * day_s },
        { "ending at the first bar, as the key levels page", PageEnds::FirstBar, now - day_s, now - day_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PagedFetch pages(Timeframe::Minute1, 5, now, c.ends);
        pages.add_page(bars_at({ c.first_bar, c.first_bar + 60 }));
        ASSERT_FALSE(pages.done());
        tws::HistoricalBarsRequest second = pages.next_request(stock("SPY"), Hours::Extended);
        EXPECT_EQ(second.end_time_s, c.second_end);
        EXPECT_EQ(second.duration.count, 2);
        pages.add_page(bars_at({ c.second_end - day_s, c.first_bar }));
        EXPECT_TRUE(pages.done());
        // The overlapping bar at the first page's first bar is not repeated.
        EXPECT_EQ(times_of(pages.take()),
            (std::vector<std::int64_t> { c.second_end - day_s, c.first_bar, c.first_bar + 60 }));
    }
}

// Eight digits are a New York date at midnight, and any other all-digit text is Unix seconds.
// Anything else yields no time, including an impossible date such as 30 February.
TEST(BrokerBars, TimesOfInstantsAndDates)
{
    struct Case {
        const char* text;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        { "1720618200", 1720618200 },
        // Dates are midnight New York: 04:00 UTC in summer, 05:00 UTC in winter.
        { "20240710", common::et_to_unix(common::Date(2024, 7, 10), 0, 0) },
        { "20240710", 1720584000 },
        { "20240110", 1704862800 },
        { "20230230", std::nullopt },
        { "2024071", 2024071 }, // seven digits are Unix seconds, not a date
        { "", std::nullopt },
        { "2024-07-10", std::nullopt },
        { "1720618200.5", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ib_bar_time(c.text), c.expected);
    }
}

// A bar whose time does not parse is dropped, negative and NaN volumes become 0, and prices pass
// through unchanged. The broker bar's last two fields are not carried into Bar.
TEST(BrokerBars, ConvertKeepsPricesAndClampsVolume)
{
    const double nan = std::nan("");
    std::vector<tws::HistoricalBar> bars {
        { "1720618200", 5600.25, 5601.5, 5599.75, 5600.5, 120, 5600.4, 33 },
        { "1720618260", 5600.5, 5602, 5600, 5601, -1, 0, 0 },
        { "not a time", 1, 1, 1, 1, 1, 0, 0 },
        { "20240710", 5590, 5610, 5580, 5605, nan, 0, 0 },
    };
    std::vector<Bar> converted = convert_bars(bars);
    ASSERT_EQ(converted.size(), 3u);
    EXPECT_EQ(converted[0], (Bar { 1720618200, 5600.25, 5601.5, 5599.75, 5600.5, 120 }));
    EXPECT_EQ(converted[1], (Bar { 1720618260, 5600.5, 5602, 5600, 5601, 0 }));
    EXPECT_EQ(converted[2], (Bar { 1720584000, 5590, 5610, 5580, 5605, 0 }));
}

} // namespace
} // namespace pemola::history
