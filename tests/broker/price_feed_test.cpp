// The live price feed against the scripted fake TWS: trade sides from the tracked quotes, the quiet
// rule, the fall-back to the normal stream, the end reasons, and the normal stream's rules for the
// NYSE internals. The wall clock is pinned, so tick times are exact.

#include "broker/price_feed.h"

#include "broker/quotes.h"
#include "live_test_support.h"
#include "runtime/runtime.h"
#include "support/fake_tws_connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace pemola::broker {
namespace {

using namespace std::chrono_literals;
using testing::patience;
namespace fake = tws::fake;

constexpr std::int64_t wall_start_ms = 1'760'000'000'000;

// A pinned wall clock that counts how often it is read.
struct CountingWallClock final : runtime::WallClock {
    std::int64_t now_ms() const override
    {
        ++reads;
        return value.load();
    }
    std::atomic<std::int64_t> value { wall_start_ms };
    mutable std::atomic<int> reads { 0 };
};

// One price-feed run against a fake TWS, driven from the test thread. The connection's clock, on
// which the feed times its quiet checks, moves only when the test moves it.
class FeedRig {
public:
    FeedRig()
    {
        tws::Options options;
        options.clock = &m_clock;
        m_client = pemola::testing::connect_to_fake(m_tws, 21, options);
    }
    ~FeedRig()
    {
        m_task.abort();
        m_task.wait_finished(patience);
        // Shut down before the clock it runs on goes; left alone, it would close later on the workers.
        if (m_client)
            runtime::block_on(m_client->wire->shutdown());
    }

    void start(std::string symbol, bool every_trade, std::chrono::milliseconds quiet_check = 1ms)
    {
        auto [feed, ticks] = runtime::make_channel<Tick>();
        m_ticks.emplace(std::move(ticks));
        PriceFeedOptions options { .wall_clock = &m_wall, .quiet_check_period = quiet_check };
        m_task = runtime::spawn("price feed",
            [](FeedRig& rig, std::string symbol, std::shared_ptr<market::Connection> client, runtime::Sender<Tick> feed,
                bool every_trade, PriceFeedOptions options) -> asio::awaitable<void> {
                auto run = run_price_feed(std::move(symbol), std::move(client), std::move(feed),
                    every_trade ? Stream::EveryTrade : Stream::Normal, std::move(options));
                EndReason reason = co_await std::move(run);
                rig.m_result.set_value(std::move(reason));
            }(*this, std::move(symbol), m_client, std::move(feed), every_trade, std::move(options)));
    }

    // The id of the `index`-th request of this kind, once it has arrived.
    std::int64_t request_id(int message_id, std::size_t index = 0)
    {
        EXPECT_TRUE(m_tws.wait_for_requests(message_id, index + 1, patience));
        auto requests = m_tws.requests(message_id);
        return requests.size() > index ? requests[index].request_id : -1;
    }
    std::size_t requests(int message_id) const { return m_tws.requests(message_id).size(); }

    fake::Reply tws() { return m_tws.latest(); }
    fake::FakeTws& server() { return m_tws; }

    // The next Tick on the feed channel; a failure when none comes.
    Tick next_tick()
    {
        auto give_up = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < give_up) {
            if (auto tick = m_ticks->try_receive())
                return *tick;
            std::this_thread::sleep_for(100us);
        }
        ADD_FAILURE() << "no tick";
        return {};
    }
    bool has_tick() { return m_ticks->try_receive().has_value(); }
    void close_feed_channel() { m_ticks.reset(); }

    // The run's result; a failure when it does not end.
    EndReason result()
    {
        auto future = m_result.get_future();
        if (future.wait_for(patience) != std::future_status::ready) {
            ADD_FAILURE() << "the run did not end";
            return "did not end";
        }
        return future.get();
    }

    void set_wall(std::int64_t ms) { m_wall.value = ms; }
    int wall_reads() const { return m_wall.reads; }

    runtime::ManualClock& clock() { return m_clock; }

private:
    runtime::ManualClock m_clock;
    fake::FakeTws m_tws;
    std::shared_ptr<market::Connection> m_client;
    std::optional<runtime::Receiver<Tick>> m_ticks;
    std::promise<EndReason> m_result;
    runtime::TaskHandle m_task;
    CountingWallClock m_wall;
};

struct Quote {
    int type;
    double price;
};

struct Trade {
    double price;
    std::int8_t side;
};

// Sends the quotes to the tracker, then trades until one shows the last quote in effect: the tracker
// runs beside the feed, so this is how the test knows the quotes are there before its own trades.
void send_quotes(FeedRig& rig, std::int64_t quotes_id, std::int64_t trades_id, const std::vector<Quote>& quotes)
{
    for (const Quote& q : quotes)
        rig.tws().tick_price(quotes_id, q.type, q.price);
    if (quotes.empty())
        return;
    bool ask_last = quotes.back().type == tick_type::ask || quotes.back().type == tick_type::delayed_ask;
    double probe = ask_last ? 1e9 : 1e-6;
    std::int8_t wanted = ask_last ? 1 : -1;
    for (int i = 0; i < 10000; ++i) {
        rig.tws().trade(trades_id, tws::TradeTick { 1'700'000'000, probe, 1 });
        if (rig.next_tick().side == wanted)
            return;
    }
    ADD_FAILURE() << "the quotes never took effect";
}

TEST(PriceFeedEveryTrade, SignsTradesFromTheTrackedQuotes)
{
    struct Case {
        const char* name;
        std::vector<Quote> quotes; // the last one is what the test waits for
        std::vector<Trade> trades;
    };
    const Case cases[] = {
        { "at the ask, at the bid, inside and beyond", { { tick_type::bid, 100 }, { tick_type::ask, 100.5 } },
            { { 100.5, 1 }, { 100, -1 }, { 100.25, 0 }, { 101, 1 }, { 99.75, -1 } } },
        { "crossed quotes: the ask test comes first", { { tick_type::bid, 101 }, { tick_type::ask, 100 } },
            { { 100, 1 }, { 100.5, 1 }, { 99.5, -1 } } },
        { "no ask yet: nothing is a buy", { { tick_type::bid, 100 } }, { { 200, 0 }, { 100, -1 } } },
        { "no quotes at all: every trade is neither", {}, { { 100, 0 }, { 0.01, 0 } } },
        { "delayed quotes count like live ones; zero and below are no quotes",
            { { tick_type::ask, -1 }, { tick_type::bid, 0 }, { tick_type::delayed_bid, 50 },
                { tick_type::delayed_ask, 51 } },
            { { 51, 1 }, { 50, -1 }, { 50.5, 0 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeedRig rig;
        rig.start("AAPL", true);
        std::int64_t trades_id = rig.request_id(fake::request::tick_by_tick);
        std::int64_t quotes_id = rig.request_id(fake::request::market_data);
        send_quotes(rig, quotes_id, trades_id, c.quotes);

        std::int64_t time_s = 1'700'000'100;
        for (const Trade& t : c.trades) {
            rig.tws().trade(trades_id, tws::TradeTick { time_s, t.price, 3 });
            Tick tick = rig.next_tick();
            EXPECT_EQ(tick.symbol, "AAPL");
            EXPECT_EQ(tick.t_ms, time_s * 1000) << "the trade's own time, not its arrival";
            EXPECT_EQ(tick.price, t.price);
            EXPECT_EQ(tick.size, 3);
            EXPECT_EQ(tick.side, t.side) << "price " << t.price;
            ++time_s;
        }
        EXPECT_EQ(rig.requests(fake::request::market_data), 1u) << "the tracker's request only";
    }
}

TEST(PriceFeedEveryTrade, QuietRuleAtItsBoundary)
{
    // The last trade arrives at T. A tracker last price at T + 15000 is not quiet yet; one at
    // T + 15001 ends the run at the next check.
    FeedRig rig;
    rig.start("AAPL", true, 1ms);
    std::int64_t trades_id = rig.request_id(fake::request::tick_by_tick);
    std::int64_t quotes_id = rig.request_id(fake::request::market_data);
    rig.tws().trade(trades_id, tws::TradeTick { 1'700'000'000, 100, 1 });
    rig.next_tick();
    // The tracker stamps a last price with the wall clock; then the feed's clock moves through
    // `checks` quiet checks.
    auto last_price_then_checks = [&](int type, double price, int checks) {
        int reads = rig.wall_reads();
        rig.tws().tick_price(quotes_id, type, price);
        for (int i = 0; i < 20000 && rig.wall_reads() == reads; ++i)
            std::this_thread::sleep_for(100us);
        ASSERT_GT(rig.wall_reads(), reads) << "the tracker never stamped the last price";
        for (int check = 0; check < checks; ++check) {
            // The connection's heartbeat and the feed's wait for a trade until its next check.
            ASSERT_TRUE(rig.clock().wait_for_sleepers(2, patience));
            rig.clock().advance(1ms);
        }
    };

    rig.set_wall(wall_start_ms + quiet_limit_ms);
    last_price_then_checks(tick_type::last, 100.25, 30);
    rig.tws().trade(trades_id, tws::TradeTick { 1'700'000'001, 100.25, 1 });
    EXPECT_EQ(rig.next_tick().price, 100.25) << "the feed ended at the boundary";

    // That trade arrived at T + 15000; the tracker now sees a last price 15001 ms after it.
    rig.set_wall(wall_start_ms + 2 * quiet_limit_ms + 1);
    last_price_then_checks(tick_type::delayed_last, 100.5, 1);
    EXPECT_EQ(rig.result(), std::string(went_quiet_text));
}

TEST(PriceFeedEveryTrade, ErrorsAndEnds)
{
    struct Case {
        const char* name;
        bool trade_first;
        enum { Error, Drop, CloseChannel } what;
        EndReason result; // for the cases that end the run
    };
    const Case cases[] = {
        { "an error after a trade ends the run with its text", true, Case::Error,
            "TWS error 10189: Failed to request tick-by-tick data" },
        { "the end of the stream", true, Case::Drop, std::string(every_trade_ended_text) },
        { "a closed feed channel ends the run without a reason", false, Case::CloseChannel, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeedRig rig;
        rig.start("AAPL", true);
        std::int64_t trades_id = rig.request_id(fake::request::tick_by_tick);
        if (c.trade_first) {
            rig.tws().trade(trades_id, tws::TradeTick { 1'700'000'000, 100, 1 });
            rig.next_tick();
        }
        switch (c.what) {
        case Case::Error:
            rig.tws().error(trades_id, 10189, "Failed to request tick-by-tick data");
            break;
        case Case::Drop:
            rig.server().drop_connections();
            break;
        case Case::CloseChannel:
            rig.close_feed_channel();
            rig.tws().trade(trades_id, tws::TradeTick { 1'700'000'000, 100, 1 });
            break;
        }
        EXPECT_EQ(rig.result(), c.result);
        // Leaving the stream cancels both requests at TWS (the tracker's and the trades).
        if (c.what != Case::Drop) {
            EXPECT_TRUE(rig.server().wait_for_requests(fake::request::cancel_tick_by_tick, 1, patience));
            EXPECT_TRUE(rig.server().wait_for_requests(fake::request::cancel_market_data, 1, patience));
        }
    }
}

TEST(PriceFeedEveryTrade, AnErrorBeforeTheFirstTradeFallsBackToTheNormalStream)
{
    FeedRig rig;
    ::testing::internal::CaptureStderr();
    rig.start("AAPL", true);
    std::int64_t trades_id = rig.request_id(fake::request::tick_by_tick);
    rig.request_id(fake::request::market_data, 0); // the tracker's
    rig.tws().error(trades_id, 10189, "Failed to request tick-by-tick data");

    std::int64_t normal_id = rig.request_id(fake::request::market_data, 1);
    EXPECT_TRUE(rig.server().wait_for_requests(fake::request::cancel_market_data, 1, patience))
        << "the tracker was not stopped";
    rig.set_wall(wall_start_ms + 1234);
    rig.tws().tick_price(normal_id, tick_type::last, 187.25);
    Tick tick = rig.next_tick();
    EXPECT_EQ(tick.t_ms, wall_start_ms + 1234) << "the arrival time";
    EXPECT_EQ(tick.price, 187.25);
    EXPECT_EQ(tick.size, 0);
    EXPECT_EQ(tick.side, 0);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(
        said.find(
            "tick-by-tick refused for AAPL (TWS error 10189: Failed to request tick-by-tick data); using the normal stream\n"),
        std::string::npos)
        << said;

    rig.tws().error(normal_id, 354, "Requested market data is not subscribed.");
    EXPECT_EQ(rig.result(), "TWS error 354: Requested market data is not subscribed.");
}

TEST(PriceFeedNormal, PassesLastPricesAndTheInternalsRules)
{
    struct Case {
        const char* name;
        std::string symbol;
        bool every_trade; // asked for, not given to an index
        std::vector<Quote> ticks;
        std::vector<double> prices;
    };
    const Case cases[] = {
        { "TICK-NYSE passes zero and negative values", "TICK-NYSE", true,
            { { tick_type::last, -350 }, { tick_type::last, 0 }, { tick_type::delayed_last, 120 } }, { -350, 0, 120 } },
        { "a stock drops a last of zero or below, and other tick types", "SPY", false,
            { { tick_type::last, 0 }, { tick_type::last, -1 }, { 6, 600 }, { 7, 500 }, { 9, 550 },
                { tick_type::bid, 512 }, { tick_type::delayed_last, 512.5 }, { tick_type::last, 512.5 } },
            { 512.5, 512.5 } },
        { "AD-NYSE waits for both sides, ignores lasts and may go below zero", "AD-NYSE", true,
            { { tick_type::bid, 1500 }, { tick_type::last, 999 }, { tick_type::ask, 500 },
                { tick_type::delayed_bid, 400 }, { tick_type::delayed_ask, 900 } },
            { 1000, -100, -500 } },
        { "VOLD-NYSE holds back while a side is below zero", "VOLD-NYSE", false,
            { { tick_type::bid, -5 }, { tick_type::ask, 10 }, { tick_type::bid, 0 }, { tick_type::ask, 20 } },
            { -10, -20 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeedRig rig;
        rig.start(c.symbol, c.every_trade);
        std::int64_t id = rig.request_id(fake::request::market_data);
        for (const Quote& q : c.ticks)
            rig.tws().tick_price(id, q.type, q.price);
        // A marker price after the script shows that nothing more came out of it.
        if (c.symbol.ends_with("-NYSE") && c.symbol != "TICK-NYSE")
            rig.tws().tick_price(id, tick_type::bid, 7777777);
        else
            rig.tws().tick_price(id, tick_type::last, 7777777);
        for (double price : c.prices) {
            Tick tick = rig.next_tick();
            EXPECT_EQ(tick.price, price);
            EXPECT_EQ(tick.t_ms, wall_start_ms);
            EXPECT_EQ(tick.size, 0);
            EXPECT_EQ(tick.side, 0);
        }
        EXPECT_GE(rig.next_tick().price, 7000000) << "a price came out that should not have";
        EXPECT_EQ(rig.requests(fake::request::tick_by_tick), 0u);
        EXPECT_EQ(rig.requests(fake::request::market_data), 1u);
        rig.server().drop_connections();
        EXPECT_EQ(rig.result(), std::string(price_feed_ended_text));
    }
}

TEST(QuoteTracking, OnlyPricesAboveZeroUpdateTheirField)
{
    struct Case {
        const char* name;
        int type;
        double price;
        QuoteState expected;
    };
    const QuoteState start { 100, 101, 5 };
    const Case cases[] = {
        { "bid", tick_type::bid, 99.5, { 99.5, 101, 5 } },
        { "delayed ask", tick_type::delayed_ask, 102, { 100, 102, 5 } },
        { "last stamps its arrival, not its price", tick_type::last, 100.25, { 100, 101, 42 } },
        { "delayed last", tick_type::delayed_last, 100.25, { 100, 101, 42 } },
        { "a bid of zero", tick_type::bid, 0, start },
        { "an ask of -1", tick_type::ask, -1, start },
        { "a last of zero", tick_type::last, 0, start },
        { "high", 6, 120, start },
        { "close", 9, 90, start },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuoteState quotes = start;
        apply_quote_tick(quotes, c.type, c.price, 42);
        EXPECT_EQ(quotes.bid, c.expected.bid);
        EXPECT_EQ(quotes.ask, c.expected.ask);
        EXPECT_EQ(quotes.last_trade_ms, c.expected.last_trade_ms);
    }
}

TEST(QuietRule, FiresOnlyMoreThan15SecondsPastTheLastTrade)
{
    constexpr std::int64_t t = 1'700'000'000'000;
    EXPECT_FALSE(went_quiet(0, t)) << "no last price seen";
    EXPECT_FALSE(went_quiet(t + 15000, t));
    EXPECT_TRUE(went_quiet(t + 15001, t));
    EXPECT_FALSE(went_quiet(t - 1, t));
}

} // namespace
} // namespace pemola::broker
