/*
 * Checks the simulated bar builders against market::sim_price, the prices they sample. Minute bars
 * take five samples 15 s apart, second bars two samples 1 s apart, and daily bars samples every
 * 300 s through the regular session. Most tests rebuild a bar from the same samples and compare
 * exactly, rounding to the symbol's tick except where the bar holds the present price or a daily
 * price. Others check which minutes each kind keeps, the volume shape, and how sim_history chooses
 * span and bucket per timeframe.
 */
#include "history/sim_bars.h"

#include "history/bar_ops.h"
#include "history/new_york_time.h"
#include "market/sim_price.h"
#include "test_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace pemola::history {
namespace {

using common::Date;
using market::sim_price;

using testing::monday;
using testing::ny;
using testing::wednesday;

// Snaps a price to the nearest multiple of `tick`: 5000.13 with tick 0.25 is round(20000.52) ×
// 0.25 = 5000.25.
double rounded(double price, double tick) { return std::round(price / tick) * tick; }

// Over Monday and Tuesday (summer time), each kind of symbol keeps its own minutes, and every bar
// is sampled from sim_price at its own times.
TEST(SimMinuteBars, KeepTheSessionAndAgreeWithSimPrice)
{
    struct Case {
        const char* symbol;
        bool ext;
        std::size_t bars_per_day;
        std::uint32_t first_minute;
        std::uint32_t last_minute;
        double tick;
    };
    // 390 bars cover 9:30–15:59 (minutes 570–959) and 960 cover 4:00–19:59 (240–1199). A future
    // has 1380, which is 1440 minus the hour's break. The index ignores Extended, and ES gives the
    // same bars with or without it.
    const Case cases[] = {
        { "SPY", false, 390, 570, 959, 0.01 },
        { "SPY", true, 960, 240, 1199, 0.01 },
        { "SPX", true, 390, 570, 959, 0.25 },
        { "ES", false, 1380, 0, 1439, 0.25 },
        { "ES", true, 1380, 0, 1439, 0.25 },
    };
    // Monday 0:00 up to Wednesday 0:00 spans exactly two days, hence twice bars_per_day.
    const std::int64_t start = ny(monday, 0, 0);
    const std::int64_t now = ny(wednesday, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + (c.ext ? " ext" : " rth"));
        std::vector<Bar> bars = sim_minute_bars(c.symbol, start, (c.ext ? Hours::Extended : Hours::Regular), now);
        ASSERT_EQ(bars.size(), 2 * c.bars_per_day);
        std::map<Date, std::size_t> per_day;
        std::uint32_t first = 1440, last = 0;
        for (std::size_t i = 0; i < bars.size(); ++i) {
            const Bar& bar = bars[i];
            SCOPED_TRACE(bar.time_s);
            // Every bar starts on a whole minute and times strictly rise, so no minute repeats or
            // comes out of order.
            ASSERT_EQ(bar.time_s % 60, 0);
            if (i > 0) {
                ASSERT_GT(bar.time_s, bars[i - 1].time_s);
            }
            ++per_day[common::et_date(bar.time_s)];
            first = std::min(first, common::et_minutes(bar.time_s));
            last = std::max(last, common::et_minutes(bar.time_s));
            // Samples fall at 0, 15, 30, 45 and 60 s, and the 60 s sample is the same instant as
            // the next minute's open.
            double samples[] = { market::sim_price(c.symbol, bar.time_s), market::sim_price(c.symbol, bar.time_s + 15),
                market::sim_price(c.symbol, bar.time_s + 30), market::sim_price(c.symbol, bar.time_s + 45),
                market::sim_price(c.symbol, bar.time_s + 60) };
            ASSERT_EQ(bar.o, rounded(samples[0], c.tick));
            ASSERT_EQ(bar.c, rounded(samples[4], c.tick));
            ASSERT_EQ(bar.h, rounded(*std::max_element(std::begin(samples), std::end(samples)), c.tick));
            ASSERT_EQ(bar.l, rounded(*std::min_element(std::begin(samples), std::end(samples)), c.tick));
        }
        EXPECT_EQ(per_day.size(), 2u);
        EXPECT_EQ(first, c.first_minute);
        EXPECT_EQ(last, c.last_minute);
    }
}

TEST(SimMinuteBars, FuturesPricesOnQuarterPoints)
{
    for (const Bar& bar : sim_minute_bars("ES", ny(monday, 9, 0), Hours::Extended, ny(monday, 11, 0))) {
        // On quarter points price × 4 is whole: 5000.75 passes and 5000.1 fails.
        for (double price : { bar.o, bar.h, bar.l, bar.c })
            ASSERT_EQ(price * 4, std::floor(price * 4)) << bar.time_s;
    }
}

TEST(SimMinuteBars, TheFormingMinuteClosesAtThePresentPrice)
{
    // Thirty seconds into the 12:00 minute, the bars are 11:58, 11:59 and the forming 12:00.
    const std::int64_t now = ny(wednesday, 12, 0, 30);
    std::vector<Bar> bars = sim_minute_bars("SPY", ny(wednesday, 11, 58), Hours::Regular, now);
    ASSERT_EQ(bars.size(), 3u);
    const Bar& forming = bars.back();
    EXPECT_EQ(forming.time_s, ny(wednesday, 12, 0));
    const double present = market::sim_price("SPY", now);
    // The forming close is sim_price at `now` itself, unrounded, so the comparison is exact. The
    // finished 11:59 bar still closes on the rounded 12:00 sample.
    EXPECT_EQ(forming.c, present) << "not rounded";
    EXPECT_GE(forming.h, present);
    EXPECT_LE(forming.l, present);
    EXPECT_EQ(bars[1].c, rounded(market::sim_price("SPY", ny(wednesday, 12, 0)), 0.01))
        << "finished minutes keep theirs";

    // Between the samples of its minute the present price can lie above or below them all: the
    // forming bar's high and low still take it in.
    for (int second = 1; second < 60; ++second) {
        SCOPED_TRACE(second);
        const std::int64_t at = ny(wednesday, 12, 0, second);
        const Bar last = sim_minute_bars("SPY", ny(wednesday, 11, 58), Hours::Regular, at).back();
        const double price = market::sim_price("SPY", at);
        EXPECT_EQ(last.c, price);
        EXPECT_GE(last.h, price);
        EXPECT_LE(last.l, price);
    }
}

// Volume = ((range / open) * 4000 + 1) * shape * 100 with a U-shaped day: 2.0 at 9:30 and 16:00,
// 0.6 at 12:45, 0.3 outside the session.
TEST(SimMinuteBars, VolumeFollowsTheShapeOfTheDay)
{
    struct Case {
        int hour;
        int minute;
        double shape;
    };
    const Case cases[] = { { 9, 30, 2.0 }, { 12, 45, 0.6 }, { 16, 0, 2.0 }, { 8, 0, 0.3 }, { 16, 1, 0.3 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hour) + ":" + std::to_string(c.minute));
        const std::int64_t t = ny(wednesday, c.hour, c.minute);
        // Extended hours let 8:00 and 16:01 produce bars at all. Only the first bar, the one at t,
        // is checked.
        std::vector<Bar> bars = sim_minute_bars("AAPL", t, Hours::Extended, t + 120);
        ASSERT_FALSE(bars.empty());
        double high = -1e300, low = 1e300;
        for (int s : { 0, 15, 30, 45, 60 }) {
            high = std::max(high, market::sim_price("AAPL", t + s));
            low = std::min(low, market::sim_price("AAPL", t + s));
        }
        // The formula from the comment above without the shape factor, built from unrounded
        // samples. EXPECT_NEAR allows half a unit of difference.
        const double base = ((high - low) / market::sim_price("AAPL", t) * 4000 + 1) * 100;
        EXPECT_NEAR(bars.front().v, base * c.shape, 0.5);
    }
}

TEST(SimSecondBars, EachCloseIsTheNextOpen)
{
    const std::int64_t start = ny(wednesday, 12, 0);
    // Each one-second bar opens on the rounded sample at its second and closes on the rounded
    // sample one second later, which is why each close equals the next open.
    std::vector<Bar> bars = sim_second_bars("ES", start, Hours::Regular, start + 30);
    ASSERT_EQ(bars.size(), 30u);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const Bar& bar = bars[i];
        SCOPED_TRACE(bar.time_s);
        EXPECT_EQ(bar.time_s, start + static_cast<std::int64_t>(i));
        EXPECT_EQ(bar.v, 1.0);
        double a = market::sim_price("ES", bar.time_s), b = market::sim_price("ES", bar.time_s + 1);
        EXPECT_EQ(bar.o, rounded(a, 0.25));
        EXPECT_EQ(bar.c, rounded(b, 0.25));
        EXPECT_EQ(bar.h, rounded(std::max(a, b), 0.25));
        EXPECT_EQ(bar.l, rounded(std::min(a, b), 0.25));
        if (i + 1 < bars.size()) {
            EXPECT_EQ(bar.c, bars[i + 1].o);
        }
    }
    // In regular hours the ten seconds before 9:30 are dropped, leaving 9:30:00 through 9:30:09.
    std::vector<Bar> opening =
        sim_second_bars("SPY", ny(wednesday, 9, 29, 50), Hours::Regular, ny(wednesday, 9, 30, 10));
    ASSERT_EQ(opening.size(), 10u) << "the regular session starts at 9:30:00";
    EXPECT_EQ(opening.front().time_s, ny(wednesday, 9, 30));
}

TEST(SimDailyBars, OneBarPerWeekdayFromFiveMinuteSamples)
{
    const std::int64_t start = ny(Date(2024, 7, 6), 12, 0); // a Saturday
    // From Saturday noon to Wednesday 9:29 there are only Monday and Tuesday: no weekend bars, and
    // no bar for today before the open.
    EXPECT_EQ(sim_daily_bars("SPX", start, ny(wednesday, 9, 29)).size(), 2u) << "no bar for today before 9:30";

    const std::int64_t now = ny(wednesday, 10, 2, 17);
    std::vector<Bar> bars = sim_daily_bars("SPX", start, now);
    ASSERT_EQ(bars.size(), 3u) << "Monday, Tuesday and today; no weekend bar";
    const Date dates[] = { monday, Date(2024, 7, 9), wednesday };
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const Bar& bar = bars[i];
        SCOPED_TRACE(i);
        const std::int64_t open = ny(dates[i], 9, 30);
        // Today's bar ends at now, 10:02:17, so its samples are 9:30, 9:35 … 10:00, while its
        // close is sim_price at 10:02:17. Finished days end at 16:00.
        const std::int64_t end = std::min(now, ny(dates[i], 16, 0));
        double high = -1e300, low = 1e300;
        for (std::int64_t s = open; s <= end; s += 300) {
            high = std::max(high, market::sim_price("SPX", s));
            low = std::min(low, market::sim_price("SPX", s));
        }
        // Daily bars are stamped 0:00 New York time, carry no volume and are not rounded.
        EXPECT_EQ(bar.time_s, ny(dates[i], 0, 0));
        EXPECT_EQ(bar.o, market::sim_price("SPX", open)) << "not rounded";
        EXPECT_EQ(bar.h, high);
        EXPECT_EQ(bar.l, low);
        EXPECT_EQ(bar.c, market::sim_price("SPX", end));
        EXPECT_EQ(bar.v, 0.0);
    }
}

TEST(SimHistory, BucketsPerTimeframe)
{
    const std::int64_t now = ny(wednesday, 12, 0, 30);

    // Thirty minutes of one-second bars before now make 1800.
    std::vector<Bar> seconds = sim_history("ES", Timeframe::Second1, Hours::Extended, now);
    EXPECT_EQ(seconds.size(), 1800u);
    std::vector<Bar> fifteen = sim_history("ES", Timeframe::Second15, Hours::Extended, now);
    EXPECT_EQ(fifteen.size(), 14400u / 15) << "four hours of 15-second bars";

    std::vector<Bar> hours = sim_history("SPY", Timeframe::Hour1, Hours::Regular, now);
    ASSERT_FALSE(hours.empty());
    for (const Bar& bar : hours) {
        ASSERT_EQ(common::et_minutes(bar.time_s) % 60, 0u) << bar.time_s;
        ASSERT_EQ(bar.time_s % 60, 0);
    }
    // The 9:00 bucket of a regular-hours stock starts with the 9:30 minute.
    const Bar& today_nine =
        *std::find_if(hours.begin(), hours.end(), [&](const Bar& bar) { return bar.time_s == ny(wednesday, 9, 0); });
    EXPECT_EQ(today_nine.o, rounded(market::sim_price("SPY", ny(wednesday, 9, 30)), 0.01));
    // The last hourly bucket is 12:00, and it closes on the present price, as the forming minute
    // does.
    EXPECT_EQ(hours.back().time_s, ny(wednesday, 12, 0));
    EXPECT_EQ(hours.back().c, market::sim_price("SPY", now));

    // The minute timeframes bucket as the minutes are made; the result is the resampled minute list.
    struct Resampled {
        const char* symbol;
        Timeframe tf;
    };
    for (Resampled r : { Resampled { "ES", Timeframe::Minute5 }, Resampled { "SPY", Timeframe::Minute1 },
             Resampled { "SPY", Timeframe::Hour1 } }) {
        SCOPED_TRACE(std::string(r.symbol) + " " + std::string(timeframe_info(r.tf).code));
        // The expected list resamples minutes from now minus sim_span_s into sim_bucket_s buckets,
        // so equality ties both timeframe_info fields to sim_history.
        const std::int64_t start = now - timeframe_info(r.tf).sim_span_s;
        EXPECT_EQ(sim_history(r.symbol, r.tf, Hours::Regular, now),
            resample_bars(sim_minute_bars(r.symbol, start, Hours::Regular, now), timeframe_info(r.tf).sim_bucket_s));
    }

    std::vector<Bar> daily = sim_history("SPX", Timeframe::Day, Hours::Regular, now);
    // Daily history reaches 1095 days (3 × 365) back from now.
    EXPECT_EQ(daily, sim_daily_bars("SPX", now - 1095 * 86400, now));
    std::vector<Bar> weekly = sim_history("SPX", Timeframe::Week, Hours::Regular, now);
    ASSERT_FALSE(weekly.empty());
    for (const Bar& bar : weekly) {
        Date date = common::et_date(bar.time_s);
        ASSERT_EQ(cctz::get_weekday(date), cctz::weekday::monday);
        ASSERT_EQ(bar.time_s, ny(date, 0, 0));
    }
}

} // namespace
} // namespace pemola::history
