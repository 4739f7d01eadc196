// The history command with the broker source against the fake TWS: the requests every timeframe
// makes, paging, the quiet-market probe of the seconds timeframes, the incremental bar cache, and
// failures that must leave the cache file as it was.

#include "broker_fixture.h"

#include "common/eastern_time.h"
#include "history/bar_cache.h"
#include "history/fetch_history.h"
#include "runtime/runtime.h"
#include "support/fake_tws_connection.h"
#include "support/waiting.h"

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <sstream>

namespace pemola::history::testing {
namespace {

namespace fake = tws::fake;

// The text sent with TWS error 162 when a query finds no bars; the seconds tests answer request A
// with it.
constexpr const char* no_data_text =
    "Historical Market Data Service error message:HMDS query returned no data: SPY@SMART Trades";

// Reads a file whole, or nullopt if it cannot be opened, so a test can check that a file stayed
// byte for byte as it was, or stayed absent.
std::optional<std::string> file_bytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// An error reply fails the test but still returns an empty list, so the caller's later checks can
// run.
std::vector<Bar> parsed(const JsonResult& reply)
{
    EXPECT_TRUE(reply.has_value()) << reply.error();
    return reply ? parse_cached_bars(*reply) : std::vector<Bar> {};
}

// Times must strictly increase: equal neighbours count as a repeat.
bool ascending(const std::vector<Bar>& bars)
{
    for (std::size_t i = 1; i < bars.size(); ++i)
        if (bars[i - 1].time_s >= bars[i].time_s)
            return false;
    return true;
}

// Runs the history command to completion with block_on and maps the ext flag to extended or
// regular hours.
class HistoryBroker : public BrokerFixture {
protected:
    JsonResult history(std::string symbol, std::string tf, bool ext)
    {
        auto call = history_command(env(), std::move(symbol), std::move(tf), (ext ? Hours::Extended : Hours::Regular));
        return runtime::block_on(std::move(call));
    }

    // Every request answered with bars all through its span.
    void answer_everything()
    {
        on_history([this](const SeenRequest& seen, const fake::Request& request, fake::Reply& reply) {
            reply.historical_data(request.request_id, span_bars(seen, now()));
        });
    }
};

TEST_F(HistoryBroker, RequestsOfEveryTimeframe)
{
    struct Case {
        const char* symbol;
        const char* tf;
        bool ext;
        std::vector<SeenRequest> requests;
        const char* contract; // security type asked for
        bool cached;          // whether a cache file is written
    };
    const std::int64_t d = day_s;
    // An expected request that ends back_days before the fixed now. A page ending now has an empty
    // end text, which is how the newest page of each series is sent.
    auto page = [&](std::int64_t back_days, const char* bar_size, const char* duration, const char* rth) {
        return expected_request(back_days == 0 ? "" : utc_text(fixed_now - back_days * d), bar_size, duration, rth);
    };
    // Seconds timeframes make one request with a duration in seconds and write no cache. Minute
    // timeframes page back, the last page taking the remainder. Hour1 and Day each fit one
    // request. D and W always ask for regular hours, even when ext is set. ES is asked for as
    // CONTFUT for 60 and D, but as FUT for 5.
    const Case cases[] = {
        { "SPY", "1s", true, { page(0, "1 secs", "1800 S", "0") }, "STK", false },
        { "SPY", "15s", false, { page(0, "15 secs", "14400 S", "1") }, "STK", false },
        { "SPY", "30s", true, { page(0, "30 secs", "28800 S", "0") }, "STK", false },
        { "SPY", "1", true,
            { page(0, "1 min", "3 D", "0"), page(3, "1 min", "3 D", "0"), page(6, "1 min", "3 D", "0"),
                page(9, "1 min", "1 D", "0") },
            "STK", true },
        { "SPY", "2", false,
            { page(0, "2 mins", "7 D", "1"), page(7, "2 mins", "7 D", "1"), page(14, "2 mins", "6 D", "1") }, "STK",
            true },
        { "SPY", "5", true,
            { page(0, "5 mins", "15 D", "0"), page(15, "5 mins", "15 D", "0"), page(30, "5 mins", "15 D", "0"),
                page(45, "5 mins", "15 D", "0") },
            "STK", true },
        { "SPY", "15", true,
            { page(0, "15 mins", "45 D", "0"), page(45, "15 mins", "45 D", "0"), page(90, "15 mins", "45 D", "0"),
                page(135, "15 mins", "45 D", "0"), page(180, "15 mins", "2 D", "0") },
            "STK", true },
        { "SPY", "60", true, { page(0, "1 hour", "365 D", "0") }, "STK", true },
        { "ES", "60", false, { page(0, "1 hour", "365 D", "1") }, "CONTFUT", true },
        { "SPY", "D", true, { page(0, "1 day", "3 Y", "1") }, "STK", true },
        { "ES", "D", true, { page(0, "1 day", "3 Y", "1") }, "CONTFUT", true },
        // Weekly bars are built from regular-hours daily bars.
        { "SPY", "W", true, { page(0, "1 day", "3 Y", "1") }, "STK", true },
        { "ES", "5", true,
            { page(0, "5 mins", "15 D", "0"), page(15, "5 mins", "15 D", "0"), page(30, "5 mins", "15 D", "0"),
                page(45, "5 mins", "15 D", "0") },
            "FUT", true },
    };
    answer_everything();
    // The fake records requests across all cases, so before marks where this case's requests
    // begin.
    std::size_t before = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + " " + c.tf + (c.ext ? " ext" : " rth"));
        // Removing the bars directory makes each case start with no cache, so each fetches its
        // whole lookback.
        std::filesystem::remove_all(bars_dir);
        JsonResult reply = history(c.symbol, c.tf, c.ext);
        std::vector<Bar> bars = parsed(reply);

        std::vector<SeenRequest> seen = history_requests();
        ASSERT_EQ(seen.size() - before, c.requests.size());
        for (std::size_t i = 0; i < c.requests.size(); ++i) {
            const SeenRequest& got = seen[before + i];
            EXPECT_EQ(got.symbol, c.symbol);
            EXPECT_EQ(got.sec_type, c.contract);
            SeenRequest fields = got;
            // Contract fields are blanked so that the rest compares against the expected page
            // alone.
            fields.symbol = fields.sec_type = fields.expiry = fields.strike = fields.right = fields.exchange =
                fields.trading_class = "";
            EXPECT_EQ(fields, c.requests[i]) << "request " << i;
        }
        before = seen.size();

        // Three bars per request, joined oldest first without repeats.
        EXPECT_TRUE(ascending(bars));
        // Weekly bars are grouped from daily bars, so their count is not three per request; each
        // must begin at Monday midnight New York time.
        if (std::string(c.tf) == "W") {
            for (const Bar& bar : bars) {
                common::Date date = common::et_date(bar.time_s);
                EXPECT_EQ(cctz::get_weekday(date), cctz::weekday::monday);
                EXPECT_EQ(common::et_to_unix(date, 0, 0), bar.time_s);
            }
        } else {
            EXPECT_EQ(bars.size(), 3 * c.requests.size());
        }
        const auto tf = parse_timeframe(c.tf);
        const auto file = bar_cache_path(bars_dir, c.symbol, *tf, (c.ext ? Hours::Extended : Hours::Regular));
        EXPECT_EQ(std::filesystem::exists(file), c.cached);
        if (c.cached) {
            EXPECT_EQ(read_cached_bars(file), bars);
        }
    }
}

TEST_F(HistoryBroker, QuietMarketProbeOfTheSecondsTimeframes)
{
    struct Case {
        const char* name;
        const char* tf;
        std::vector<std::int64_t> probe_bars; // hour bars before now
        std::vector<SeenRequest> requests;
        std::size_t answered_bars;
    };
    const std::int64_t h = 3600;
    // The probe asks for five days of extended-hours hour bars ending now.
    const SeenRequest probe = expected_request("", "1 hour", "5 D", "0");
    // When request A is empty, request B ends an hour after the newest probe bar began, but no
    // later than now. A bar begun 3 hours ago gives an end 2 hours ago; one begun half an hour ago
    // gives now. An empty probe ends the fetch with no bars, and 1s never probes.
    const Case cases[] = {
        { "the newest hour bar began three hours ago: the second request ends an hour after it", "15s",
            { 5 * h, 4 * h, 3 * h },
            { expected_request("", "15 secs", "14400 S", "0"), probe,
                expected_request(utc_text(fixed_now - 2 * h), "15 secs", "14400 S", "0") },
            3 },
        { "the newest hour bar began half an hour ago: the second request ends now", "30s", { 2 * h, h / 2 },
            { expected_request("", "30 secs", "28800 S", "0"), probe,
                expected_request(utc_text(fixed_now), "30 secs", "28800 S", "0") },
            3 },
        { "an empty probe makes no second request", "15s", {},
            { expected_request("", "15 secs", "14400 S", "0"), probe }, 0 },
        { "1s makes no probe", "1s", { 3 * h }, { expected_request("", "1 secs", "1800 S", "0") }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Request A finds nothing (TWS says so with error 162), the probe finds the case's hour
        // bars, request B has bars.
        on_history(
            [&, probe_bars = c.probe_bars](const SeenRequest& seen, const fake::Request& request, fake::Reply& reply) {
                // Requests are told apart by bar size and end: hour bars are the probe, an empty
                // end is request A, and any other request is B.
                if (seen.bar_size == "1 hour") {
                    std::vector<tws::HistoricalBar> hours;
                    for (std::int64_t back : probe_bars)
                        hours.push_back(broker_bar(now() - back, false, 5000));
                    reply.historical_data(request.request_id, hours);
                } else if (seen.end.empty()) {
                    reply.error(request.request_id, 162, no_data_text);
                } else {
                    reply.historical_data(request.request_id, span_bars(seen, now()));
                }
            });
        const std::size_t before = history_requests().size();
        std::vector<Bar> bars = parsed(history("SPY", c.tf, true));
        std::vector<SeenRequest> seen = history_requests();
        ASSERT_EQ(seen.size() - before, c.requests.size());
        for (std::size_t i = 0; i < c.requests.size(); ++i) {
            SeenRequest fields = seen[before + i];
            EXPECT_EQ(fields.symbol, "SPY");
            fields.symbol = fields.sec_type = fields.exchange = fields.strike = "";
            EXPECT_EQ(fields, c.requests[i]) << "request " << i;
        }
        EXPECT_EQ(bars.size(), c.answered_bars);
        // Even with bars, the seconds timeframes write no cache.
        EXPECT_FALSE(std::filesystem::exists(bars_dir));
    }
}

TEST_F(HistoryBroker, AFailedProbeOrSecondRequestFailsTheChart)
{
    const std::string refusal = "Historical Market Data Service error message:No market data permissions for NYSE STK";
    struct Case {
        const char* name;
        const char* failing_bar_size; // the request that TWS refuses
        std::size_t requests;
    };
    const Case cases[] = {
        { "the probe fails: no second request", "1 hour", 2 },
        { "the second request fails", "15 secs", 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Request A finds nothing, the probe finds an hour bar, request B would have bars.
        on_history([&](const SeenRequest& seen, const fake::Request& request, fake::Reply& reply) {
            const bool probe = seen.bar_size == "1 hour";
            // The refusal hits only the probe or request B. Request A, with its empty end, still
            // reports no data so that the probe is made.
            if (seen.bar_size == c.failing_bar_size && (probe || !seen.end.empty()))
                reply.error(request.request_id, 162, refusal);
            else if (probe)
                reply.historical_data(request.request_id, { broker_bar(now() - 3 * 3600, false, 5000) });
            else if (seen.end.empty())
                reply.error(request.request_id, 162, no_data_text);
            else
                reply.historical_data(request.request_id, span_bars(seen, now()));
        });
        const std::size_t before = history_requests().size();
        JsonResult reply = history("SPY", "15s", true);
        // The chart fails with the refusal. The request count shows the fetch stopped there: two
        // requests when the probe fails, three when B does.
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(reply.error(), "IBKR history for SPY: TWS error 162: " + refusal);
        EXPECT_EQ(history_requests().size() - before, c.requests);
    }
}

TEST_F(HistoryBroker, IncrementalCacheAsksOnlyForTheMissingDays)
{
    answer_everything();
    const auto file = bar_cache_path(bars_dir, "SPY", Timeframe::Minute5, Hours::Extended);
    // With no cache, 60 days go out as four pages of three bars each.
    std::vector<Bar> first = parsed(history("SPY", "5", true));
    ASSERT_EQ(history_requests().size(), 4u);
    ASSERT_EQ(first.size(), 12u);

    // An hour later the last cached bar is from 12 minutes ago: one day is asked for again, and the
    // cached bars before the first fetched bar stay.
    set_now(now() + 3600);
    std::vector<Bar> second = parsed(history("SPY", "5", true));
    std::vector<SeenRequest> seen = history_requests();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[4].duration, "1 D");
    EXPECT_EQ(seen[4].end, "");
    std::vector<Bar> expected;
    // The re-fetched day begins one day before now. Older cached bars are kept, and everything
    // from there on is replaced by the fetched bars.
    for (const Bar& bar : first)
        if (bar.time_s < now() - day_s)
            expected.push_back(bar);
    std::vector<Bar> fetched = convert_bars(span_bars(seen[4], now()));
    expected.insert(expected.end(), fetched.begin(), fetched.end());
    EXPECT_EQ(second, expected);
    EXPECT_EQ(read_cached_bars(file), expected);

    // A cache that begins more than a week after the window's start is dropped: the full 60 days.
    ASSERT_TRUE(write_cached_bars(file, std::vector<Bar>(second.end() - 3, second.end())));
    parsed(history("SPY", "5", true));
    EXPECT_EQ(history_requests().size(), 9u);
}

TEST_F(HistoryBroker, AFailedPageKeepsThePagesBeforeItWhereTheyLeaveNoHole)
{
    // "1" pages back three days at a time; the second page fails.
    on_history([this](const SeenRequest& seen, const fake::Request& request, fake::Reply& reply) {
        // Only the newest page, whose end is empty, is answered; every paged-back request is
        // cancelled.
        if (seen.end.empty())
            reply.historical_data(request.request_id, span_bars(seen, now()));
        else
            reply.error(request.request_id, 162,
                "Historical Market Data Service error message:API historical data query cancelled: 1");
    });
    struct Case {
        const char* name;
        std::optional<std::int64_t> cache_ends_days_ago; // from ten days ago; none: no file
        bool kept;
    };
    // The first page covers the last three days. A cache ending exactly three days ago meets it
    // with no gap and is merged. One ending five days ago would leave two days missing, so after
    // the failed fetch the file is left untouched.
    const Case cases[] = {
        { "no file: the first page is written", std::nullopt, true },
        { "a cache ending where the first page begins: merged with it", 3, true },
        { "a cache ending five days ago would have a hole: the file stays as it was", 5, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = bar_cache_path(bars_dir, "SPY", Timeframe::Minute1, Hours::Extended);
        std::filesystem::remove(file);
        std::vector<Bar> cached;
        if (c.cache_ends_days_ago) {
            // Hourly bars from ten days ago up to and including the case's end.
            for (std::int64_t t = now() - 10 * day_s; t <= now() - *c.cache_ends_days_ago * day_s; t += 3600)
                cached.push_back({ t, 1, 2, 0.5, 1.5, 7 });
            ASSERT_TRUE(write_cached_bars(file, cached));
        }
        const std::optional<std::string> before = file_bytes(file);
        const std::size_t requests_before = history_requests().size();

        JsonResult reply = history("SPY", "1", true);
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(reply.error(),
            "IBKR history for SPY: TWS error 162: Historical Market Data Service error message:API historical data "
            "query cancelled: 1");
        std::vector<SeenRequest> seen = history_requests();
        // The second page fails, so paging stops after two requests.
        ASSERT_EQ(seen.size(), requests_before + 2);
        EXPECT_EQ(seen[requests_before].duration, "3 D");
        if (!c.kept) {
            EXPECT_EQ(file_bytes(file), before);
            continue;
        }
        std::vector<Bar> expected;
        const std::vector<Bar> first_page = convert_bars(span_bars(seen[requests_before], now()));
        // The expected file holds the cached bars before the first page's first bar, then the
        // first page.
        for (const Bar& bar : cached)
            if (bar.time_s < first_page.front().time_s)
                expected.push_back(bar);
        expected.insert(expected.end(), first_page.begin(), first_page.end());
        EXPECT_EQ(read_cached_bars(file), expected);
    }
}

TEST_F(HistoryBroker, WeeklyBarsBeforeTheLastCachedWeekStayWhole)
{
    // TWS counts the days of a daily request in trading days: asked for the calendar days since the
    // last cached week began, it answers as many weekdays, which reach back into a week before it.
    on_history([this](const SeenRequest& seen, const fake::Request& request, fake::Reply& reply) {
        // Answers with as many weekdays, counted back from today, as the number the duration
        // starts with. stoull stops at the space before D. Each day is a noon bar.
        std::vector<common::Date> days;
        for (common::Date d = common::et_date(now()); days.size() < std::stoull(seen.duration); --d)
            if (cctz::get_weekday(d) != cctz::weekday::saturday && cctz::get_weekday(d) != cctz::weekday::sunday)
                days.insert(days.begin(), d);
        std::vector<tws::HistoricalBar> bars;
        for (common::Date d : days)
            bars.push_back(broker_bar(common::et_to_unix(d, 12, 0), true, 7000));
        reply.historical_data(request.request_id, bars);
    });
    struct Case {
        const char* name;
        common::Date today;
        std::string duration;
    };
    // From the Monday of the last cached week, 8 July, through today: 15 July is 8 calendar days
    // and 24 July is 17.
    const Case cases[] = {
        { "the Monday after the last cached week", common::Date(2024, 7, 15), "8 D" },
        { "two weeks after it, across two weekends", common::Date(2024, 7, 24), "17 D" },
    };
    const auto file = bar_cache_path(bars_dir, "SPY", Timeframe::Week, Hours::Regular);
    const common::Date last_cached_monday(2024, 7, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_now(common::et_to_unix(c.today, 10, 0));
        std::vector<Bar> cached;
        // 161 weekly bars ending with the week of 8 July, each at Monday midnight.
        for (common::Date monday = last_cached_monday - 7 * 160; monday <= last_cached_monday; monday += 7)
            cached.push_back({ common::et_to_unix(monday, 0, 0), 5000, 5100, 4900, 5050, 10 });
        ASSERT_TRUE(write_cached_bars(file, cached));
        const std::size_t before = history_requests().size();

        std::vector<Bar> bars = parsed(history("SPY", "W", false));
        std::vector<SeenRequest> seen = history_requests();
        ASSERT_EQ(seen.size(), before + 1);
        EXPECT_EQ(seen.back().duration, c.duration);
        // The weeks before the last cached one are the cached bars; from it on, the fetched days.
        std::vector<Bar> expected(cached.begin(), cached.end() - 1);
        for (common::Date monday = last_cached_monday; monday <= c.today; monday += 7) {
            // A week's volume is 100 for each weekday up to today, at most five: the week of 15
            // July, seen that Monday, has one day, so 100.
            const double weekdays = static_cast<double>(std::min<int>(5, static_cast<int>(c.today - monday) + 1));
            expected.push_back({ common::et_to_unix(monday, 0, 0), 7000, 7002, 6999, 7001, 100 * weekdays });
        }
        // Comparing the last four weeks as JSON first gives a readable failure before the
        // whole-list comparisons.
        auto last_weeks = [](const std::vector<Bar>& list) {
            return bars_json(std::span(list).last(std::min<std::size_t>(list.size(), 4)));
        };
        EXPECT_EQ(last_weeks(bars), last_weeks(expected));
        EXPECT_TRUE(bars == expected);
        EXPECT_TRUE(read_cached_bars(file) == expected);
    }
}

TEST_F(HistoryBroker, AFutureRollStartsANewSeriesInsteadOfMergingContractMonths)
{
    // The fake lists ES September 2024 as the front contract.
    answer_everything();
    const auto file = bar_cache_path(bars_dir, "ES", Timeframe::Minute5, Hours::Extended);
    std::vector<Bar> old_bars;
    // Bars every six hours across the 60-day window, ending an hour before now.
    for (std::int64_t t = now() - 60 * day_s + 1800; t <= now() - 3600; t += 6 * 3600)
        old_bars.push_back({ t, 5000, 5001, 4999, 5000.5, 3 });
    struct Case {
        const char* name;
        std::optional<std::string> contract; // of the file; none: a file written before files said
        std::size_t requests;
        bool merged;
    };
    // The contract month stored in the file decides. The front month 20240920 gets only the
    // missing day added. Any other month, or none, starts a new series over the whole 60 days and
    // keeps none of the old bars.
    const Case cases[] = {
        { "the same contract month: only the missing day", "20240920", 1, true },
        { "the month before the roll: a new series of the full 60 days", "20240621", 4, false },
        { "a file that does not say: a new series once", std::nullopt, 4, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write_cached_bars(file, old_bars, c.contract.value_or("")));
        // cached_command serves the file as written, before any fetch.
        EXPECT_EQ(parsed(runtime::block_on(cached_command(env(), "ES", "5", Hours::Extended))), old_bars);
        const std::size_t before = history_requests().size();

        std::vector<Bar> bars = parsed(history("ES", "5", true));
        std::vector<SeenRequest> seen = history_requests();
        ASSERT_EQ(seen.size(), before + c.requests);
        // Whatever the file said, the fetch asks for the front month.
        EXPECT_EQ(seen.back().expiry, "20240920");
        EXPECT_EQ(
            std::ranges::any_of(bars, [&](const Bar& b) { return b.time_s == old_bars.front().time_s; }), c.merged);
        const CachedSeries stored = read_cached_series(file);
        // After the fetch, the file names the front month and holds exactly the bars returned.
        EXPECT_EQ(stored.contract, "20240920");
        EXPECT_EQ(stored.bars, bars);
    }
}

TEST_F(HistoryBroker, FourChartsOfOneSymbolMakeOneFetch)
{
    // The first request is held at the fake until the other three calls have joined the first.
    std::promise<void> release;
    // A shared_future lets every call of the handler wait on the same release.
    std::shared_future<void> released = release.get_future().share();
    on_history([this, released](const SeenRequest& seen, const fake::Request& request, fake::Reply& reply) {
        released.wait();
        reply.historical_data(request.request_id, span_bars(seen, now()));
    });
    std::vector<std::future<JsonResult>> replies;
    // Four concurrent callers ask for the same symbol, timeframe and hours.
    for (int chart = 0; chart < 4; ++chart)
        replies.push_back(std::async(std::launch::async, [this] { return history("SPY", "5", true); }));
    // The fake is answered only after three callers have joined the first fetch, so none of them
    // can start a fetch of its own.
    ASSERT_TRUE(pemola::testing::eventually([] { return broker_history_calls().joined() == 3; }));
    release.set_value();
    std::vector<JsonResult> answers;
    for (auto& reply : replies)
        answers.push_back(reply.get());
    ASSERT_TRUE(answers[0].has_value());
    for (const JsonResult& answer : answers)
        EXPECT_EQ(answer, answers[0]);
    // One caller's fetch serves all four, and all four get identical replies.
    EXPECT_EQ(history_requests().size(), 4u); // 60 days in four pages, once
}

TEST_F(HistoryBroker, APacingViolationIsMadeAgainAfterThePauseInsteadOfFailingTheChart)
{
    runtime::ManualClock clock;
    // Reconnects with a pacing clock that the test advances by hand.
    connection = pemola::testing::connect_to_fake(tws, 22, {}, market::HistoryPacing { &clock, {} });
    answer_everything();
    // The fake refuses a history request with a pacing violation, as set by
    // fail_history_with_pacing.
    tws.fail_history_with_pacing(1);

    auto reply = std::async(std::launch::async, [this] { return history("SPY", "60", true); });
    // One request seen and one sleeper on the clock means the command is pausing after the
    // refusal; advancing 15 seconds ends the pause.
    ASSERT_TRUE(pemola::testing::eventually([&] { return history_requests().size() == 1 && clock.sleepers() == 1; }));
    clock.advance(std::chrono::seconds(15));
    EXPECT_FALSE(parsed(reply.get()).empty());
    std::vector<SeenRequest> seen = history_requests();
    ASSERT_EQ(seen.size(), 2u);
    // The repeated request is identical to the refused one.
    EXPECT_EQ(seen[1], seen[0]);
    // The connection holds a pointer to the local clock, so it is dropped before the clock goes
    // out of scope.
    connection.reset();
}

TEST_F(HistoryBroker, AnEmptyPageBetweenPagesLeavesNoHoleInTheCache)
{
    // The cache ends nine days ago; the days between hold a holiday weekend. Paging goes on across
    // the empty page, so the file has the older days too and the next call, which only asks from
    // its newest bar on, has nothing left to miss.
    const auto file = bar_cache_path(bars_dir, "SPY", Timeframe::Minute1, Hours::Extended);
    std::vector<Bar> cached;
    for (std::int64_t t = now() - 10 * day_s; t <= now() - 9 * day_s; t += 3600)
        cached.push_back({ t, 1, 2, 0.5, 1.5, 7 });
    ASSERT_TRUE(write_cached_bars(file, cached));
    on_history([this](const SeenRequest& seen, const fake::Request& request, fake::Reply& reply) {
        // The second page, ending three days ago, comes back empty.
        if (seen.end == utc_text(now() - 3 * day_s))
            reply.historical_data(request.request_id, {});
        else
            reply.historical_data(request.request_id, span_bars(seen, now()));
    });
    std::vector<Bar> bars = parsed(history("SPY", "1", true));
    std::vector<SeenRequest> seen = history_requests();
    ASSERT_EQ(seen.size(), 4u); // ten days: 3, 3 (empty), 3, 1
    EXPECT_EQ(seen[2].end, utc_text(now() - 6 * day_s));
    EXPECT_EQ(seen[3].end, utc_text(now() - 9 * day_s));
    EXPECT_TRUE(ascending(bars));
    // Bars from the pages on both sides of the empty one.
    EXPECT_TRUE(std::ranges::any_of(bars, [&](const Bar& b) { return b.time_s == now() - 6 * day_s - 60; }));
    EXPECT_TRUE(std::ranges::any_of(bars, [&](const Bar& b) { return b.time_s == now() - 3 * day_s; }));
    EXPECT_EQ(read_cached_bars(file), bars);
}

TEST_F(HistoryBroker, APageThatStartsInAClosedMarketStillReachesTheLastCachedBar)
{
    // Tuesday before the open; the cache ends Thursday at the close. Five days are asked for, as
    // pages of 3 and 2 days. The newest page begins on Saturday, where nothing traded, so its first
    // bar is Monday's open; the older page must still reach back to Thursday, or Friday is missing
    // from the file for good (later calls only ask from the newest bar on).
    using common::Date;
    // Tuesday 16 July at 8:00 New York time, before the open.
    set_now(common::et_to_unix(Date(2024, 7, 16), 8, 0));
    const auto file = bar_cache_path(bars_dir, "SPY", Timeframe::Minute1, Hours::Regular);
    // Weekday session bars at half past each hour from 9 to 15, within [from, to). The fake and
    // the expectation share it, so both agree on which days traded.
    auto session_hours = [](std::int64_t from, std::int64_t to) {
        std::vector<std::int64_t> times;
        for (Date d = common::et_date(from); common::et_to_unix(d, 0, 0) < to; ++d) {
            const cctz::weekday w = cctz::get_weekday(d);
            if (w == cctz::weekday::saturday || w == cctz::weekday::sunday)
                continue;
            for (int hour = 9; hour <= 15; ++hour) {
                const std::int64_t t = common::et_to_unix(d, hour, 30);
                if (t >= from && t < to)
                    times.push_back(t);
            }
        }
        return times;
    };
    std::vector<Bar> cached;
    // The cache runs from ten days back to Thursday 11 July at 16:00.
    for (std::int64_t t : session_hours(now() - 10 * day_s, common::et_to_unix(Date(2024, 7, 11), 16, 0)))
        cached.push_back({ t, 1, 2, 0.5, 1.5, 7 });
    ASSERT_TRUE(write_cached_bars(file, cached));
    on_history([this, &session_hours](const SeenRequest& seen, const fake::Request& request, fake::Reply& reply) {
        // request_span gives the interval the request covers, ending at now.
        const Span span = request_span(seen, now());
        std::vector<tws::HistoricalBar> bars;
        for (std::int64_t t : session_hours(span.start, span.end))
            bars.push_back(broker_bar(t, false, 5000));
        reply.historical_data(request.request_id, bars);
    });

    std::vector<Bar> bars = parsed(history("SPY", "1", false));
    std::vector<SeenRequest> seen = history_requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].duration, "3 D");
    EXPECT_EQ(seen[1].duration, "2 D");
    EXPECT_TRUE(ascending(bars));
    // The result must be every session bar from the first cached bar to now, with Friday 12 July
    // included.
    const std::vector<std::int64_t> expected = session_hours(cached.front().time_s, now());
    std::vector<std::int64_t> times;
    for (const Bar& bar : bars)
        times.push_back(bar.time_s);
    EXPECT_EQ(times, expected);
    EXPECT_EQ(read_cached_bars(file), bars);
}

TEST_F(HistoryBroker, RefusalsBeforeAnyRequest)
{
    answer_everything();
    const std::string no_definition = "TWS error 200: No security definition has been found for the request";
    struct Case {
        const char* name;
        const char* symbol;
        const char* tf;
        std::optional<std::string> connect_failure;
        std::string error;
    };
    // The symbol and timeframe checks, the connection and the contract lookup all refuse before
    // any history request is made and before the bars directory exists.
    const Case cases[] = {
        { "a symbol clean_symbol refuses", "A$B", "5", std::nullopt, "\"A$B\" is not a symbol" },
        { "lower-case code", "SPY", "d", std::nullopt, "unknown timeframe d" },
        { "minutes as 1m", "SPY", "1m", std::nullopt, "unknown timeframe 1m" },
        { "four hours", "SPY", "240", std::nullopt, "unknown timeframe 240" },
        { "no connection", "SPY", "5", "Waiting for TWS login…", "Waiting for TWS login…" },
        { "no connection, seconds", "SPY", "15s", "Waiting for TWS login…", "Waiting for TWS login…" },
        { "no contract", "CL", "5", std::nullopt, "IBKR contract for CL: " + no_definition },
        { "no contract, seconds", "CL", "1s", std::nullopt, "IBKR contract for CL: " + no_definition },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets or clears the connection failure, so a case without one runs connected.
        connect_failure = c.connect_failure;
        JsonResult reply = history(c.symbol, c.tf, true);
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(reply.error(), c.error);
    }
    EXPECT_TRUE(history_requests().empty());
    EXPECT_FALSE(std::filesystem::exists(bars_dir));
}

} // namespace
} // namespace pemola::history::testing
