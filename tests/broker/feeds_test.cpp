#include "broker/feeds.h"

#include "live_test_support.h"
#include "runtime/clock.h"
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

namespace pemola::broker {
namespace {

using testing::patience;
using testing::TempFolder;

// Stands in for start_feed: every start makes a task that waits until aborted, and is recorded.
class Starts {
public:
    struct Started {
        std::string symbol;
        bool every_trade;
        bool restarted;
        runtime::TaskHandle task;
    };

    // Aborts and waits for every recorded task, so none is still asleep on m_never when that clock
    // is destroyed after this body.
    ~Starts()
    {
        for (auto& s : m_started) {
            s.task.abort();
            s.task.wait_finished(patience);
        }
    }

    StartFeed start()
    {
        // The spawned task's only await is an hour's sleep on m_never. Since that clock is never
        // advanced, the task runs until something aborts it, which lets is_finished report whether
        // the registry stopped the feed.
        return [this](std::string symbol, Stream stream, FeedStart how) -> asio::awaitable<runtime::TaskHandle> {
            runtime::TaskHandle task =
                runtime::spawn("feed " + symbol, [](runtime::ManualClock& never) -> asio::awaitable<void> {
                    auto forever = never.sleep_for(std::chrono::hours(1));
                    co_await std::move(forever);
                }(m_never));
            // This lock pairs with the one in started(), so the list is never copied while a start
            // is appending to it.
            std::lock_guard lock(m_mutex);
            // Stream and FeedStart are stored as booleans so cases can list them as plain
            // true/false. The same handle goes into the record and back to the registry, so both
            // refer to one task.
            m_started.push_back({ symbol, stream == Stream::EveryTrade, how == FeedStart::Restart, task });
            co_return task;
        };
    }

    std::vector<Started> started() const
    {
        std::lock_guard lock(m_mutex);
        // Returns a copy taken under the lock, which the caller can inspect after the lock is
        // released.
        return m_started;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Started> m_started;
    runtime::ManualClock m_never; // never advanced
};

// What one symbol's entry looks like: {subscribers, chart subscribers, every_trade}.
struct Counts {
    std::size_t subscribers;
    std::size_t chart_subscribers;
    bool every_trade;
    bool operator==(const Counts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Counts& c)
{
    return out << "{" << c.subscribers << ", " << c.chart_subscribers << ", " << c.every_trade << "}";
}

// chart and why have defaults, so short lists like { Unsubscribe, "YM", false } compile. Only
// Restart uses why, and it ignores chart.
struct Call {
    enum Kind { Subscribe, Unsubscribe, Restart } kind;
    std::string symbol;
    bool chart = false;
    std::string why = "";
};

struct Registry {
    runtime::AsyncMutex<FeedRegistry> feeds;
    Starts starts;
    TempFolder folder;

    // Every call builds a fresh StartFeed from the same Starts, so all starts land in one record
    // list. A restart also gets the folder's feed.log, where restart_feed writes its line.
    FeedCommandResult call(const Call& c)
    {
        switch (c.kind) {
        case Call::Subscribe:
            return runtime::block_on(subscribe(feeds, starts.start(), c.symbol, c.chart));
        case Call::Unsubscribe:
            return runtime::block_on(unsubscribe(feeds, starts.start(), c.symbol, c.chart));
        case Call::Restart:
            return runtime::block_on(restart_feed(feeds, starts.start(), folder.path() / "feed.log", c.symbol, c.why));
        }
        return {};
    }

    // Takes the registry's lock to read it, then keeps only the counts and whether the stream is
    // EveryTrade.
    std::map<std::string, Counts> entries()
    {
        auto registry = runtime::block_on(feeds.lock());
        std::map<std::string, Counts> out;
        for (const auto& [symbol, feed] : *registry)
            out[symbol] = { feed.subscribers, feed.chart_subscribers, feed.stream == Stream::EveryTrade };
        return out;
    }

    // at() fails for a symbol without an entry, so callers pass only symbols taken from a case's
    // expected entries.
    runtime::TaskHandle task_of(const std::string& symbol)
    {
        auto registry = runtime::block_on(feeds.lock());
        return registry->at(symbol).task;
    }
};

// A start as the test expects it: symbol, every_trade, restarted, and whether it is still running.
struct ExpectedStart {
    std::string symbol;
    bool every_trade;
    bool restarted;
    bool running;
};

// Symbols are normalised before they are counted, so "es" and "/ES" both land on ES. For example,
// in "a chart subscriber upgrades", AAPL first starts a normal task. The chart subscriber then
// starts an every-trade task, and the normal task must have finished by then. This gives starts
// {AAPL, false, false, not running} then {AAPL, true, false, running}, and counts {2, 1, true}.
TEST(FeedRegistry, CountsSubscribersAndPicksTheStream)
{
    using C = Call;
    struct Case {
        const char* name;
        std::vector<Call> calls;
        std::map<std::string, Counts> entries;
        std::vector<ExpectedStart> starts;
    };
    const Case cases[] = {
        { "a chart on a future asks for every trade; a second subscriber starts nothing",
            { { C::Subscribe, "es", true }, { C::Subscribe, "/ES", false } }, { { "ES", { 2, 1, true } } },
            { { "ES", true, false, true } } },
        { "an index never asks for every trade", { { C::Subscribe, "SPX", true }, { C::Subscribe, "spx", true } },
            { { "SPX", { 2, 2, false } } }, { { "SPX", false, false, true } } },
        { "a chart subscriber upgrades a normal feed, starting the new task first",
            { { C::Subscribe, "AAPL", false }, { C::Subscribe, "aapl", true } }, { { "AAPL", { 2, 1, true } } },
            { { "AAPL", false, false, false }, { "AAPL", true, false, true } } },
        { "a second chart subscriber leaves an every-trade feed as it is",
            { { C::Subscribe, "ES", true }, { C::Subscribe, "ES", true } }, { { "ES", { 2, 2, true } } },
            { { "ES", true, false, true } } },
        { "a plain subscriber leaving keeps every trade while a chart stays",
            { { C::Subscribe, "AAPL", true }, { C::Subscribe, "AAPL", false }, { C::Unsubscribe, "AAPL", false } },
            { { "AAPL", { 1, 1, true } } }, { { "AAPL", true, false, true } } },
        { "the last chart leaving a plain feed starts nothing",
            { { C::Subscribe, "SPX", true }, { C::Subscribe, "SPX", false }, { C::Unsubscribe, "SPX", true } },
            { { "SPX", { 1, 0, false } } }, { { "SPX", false, false, true } } },
        { "the last chart subscriber leaving downgrades",
            { { C::Subscribe, "AAPL", false }, { C::Subscribe, "AAPL", true }, { C::Unsubscribe, "AAPL", true } },
            { { "AAPL", { 1, 0, false } } },
            { { "AAPL", false, false, false }, { "AAPL", true, false, false }, { "AAPL", false, false, true } } },
        { "the last subscriber leaving removes the entry and stops the feed",
            { { C::Subscribe, "AAPL", true }, { C::Subscribe, "AAPL", false }, { C::Unsubscribe, "AAPL", true },
                { C::Unsubscribe, "AAPL", false } },
            {}, { { "AAPL", true, false, false }, { "AAPL", false, false, false } } },
        { "chart unsubscribe on a plain feed removes it without going below zero",
            { { C::Subscribe, "NQ", false }, { C::Unsubscribe, "NQ", true }, { C::Unsubscribe, "NQ", true } }, {},
            { { "NQ", false, false, false } } },
        { "a chart unsubscribe that finds no chart subscriber leaves that count at zero",
            { { C::Subscribe, "AAPL", false }, { C::Subscribe, "AAPL", false }, { C::Unsubscribe, "AAPL", true },
                { C::Subscribe, "AAPL", true } },
            { { "AAPL", { 2, 1, true } } }, { { "AAPL", false, false, false }, { "AAPL", true, false, true } } },
        { "unsubscribing a symbol without an entry changes nothing", { { C::Unsubscribe, "YM", false } }, {}, {} },
        { "restart keeps the counts and starts the same kind again",
            { { C::Subscribe, "ES", true }, { C::Restart, "es", false, "no ticks for 90 s" } },
            { { "ES", { 1, 1, true } } }, { { "ES", true, false, false }, { "ES", true, true, true } } },
        { "symbols are independent",
            { { C::Subscribe, "ES", true }, { C::Subscribe, "TICK-NYSE", false }, { C::Unsubscribe, "ES", true } },
            { { "TICK-NYSE", { 1, 0, false } } },
            { { "ES", true, false, false }, { "TICK-NYSE", false, false, true } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Registry per case keeps each case's starts, counts and log separate from the
        // others.
        Registry registry;
        for (const Call& call : c.calls)
            EXPECT_TRUE(registry.call(call).has_value());
        EXPECT_EQ(registry.entries(), c.entries);

        auto started = registry.starts.started();
        ASSERT_EQ(started.size(), c.starts.size());
        for (std::size_t i = 0; i < started.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(started[i].symbol, c.starts[i].symbol);
            EXPECT_EQ(started[i].every_trade, c.starts[i].every_trade);
            EXPECT_EQ(started[i].restarted, c.starts[i].restarted);
            // A running start must not have finished yet. A stopped one is waited on with patience
            // instead of being checked once.
            if (c.starts[i].running)
                EXPECT_FALSE(started[i].task.is_finished());
            else
                EXPECT_TRUE(started[i].task.wait_finished(patience)) << "a replaced or removed feed kept running";
        }
        // Each remaining entry's own task must still be running, so an entry never points at a
        // stopped feed.
        for (const auto& [symbol, counts] : c.entries)
            EXPECT_FALSE(registry.task_of(symbol).is_finished());
    }
}

// Every malformed symbol is refused by all three commands, and nothing is recorded for any of
// them. The subscribe error ends with the quoted-symbol suffix.
TEST(FeedRegistry, RefusedSymbolsAndRestartsOfStoppedFeeds)
{
    Registry registry;
    for (const char* raw : { "", "ABCDEFGHIJK", "ES 1", "$SPX" }) {
        SCOPED_TRACE(raw);
        auto refused = registry.call({ Call::Subscribe, raw, true });
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().ends_with("\" is not a symbol"));
        EXPECT_FALSE(registry.call({ Call::Unsubscribe, raw }));
        EXPECT_FALSE(registry.call({ Call::Restart, raw, false, "quiet" }));
    }
    EXPECT_TRUE(registry.entries().empty());
    EXPECT_TRUE(registry.starts.started().empty());

    // NQ is a valid symbol but has no entry, so the restart fails and starts nothing. It still
    // writes a line to feed.log, as the log check below shows.
    auto not_running = registry.call({ Call::Restart, "nq", false, "no ticks for 90 s" });
    ASSERT_FALSE(not_running);
    EXPECT_EQ(not_running.error(), "NQ isn't running");
    EXPECT_TRUE(registry.starts.started().empty());

    ASSERT_TRUE(registry.call({ Call::Subscribe, "ES", false }));
    // The why text goes into the log unchanged, quotes included, followed by "; starting it
    // again".
    ASSERT_TRUE(registry.call({ Call::Restart, "ES", false, "stale \"feed\"" }));
    // log_messages drops the 20-character time stamp, leaving exactly the two messages in the
    // order they were written.
    EXPECT_EQ(testing::log_messages(registry.folder.path() / "feed.log"),
        (std::vector<std::string> {
            "NQ: no ticks for 90 s; it wasn't running", "ES: stale \"feed\"; starting it again" }));
}

} // namespace
} // namespace pemola::broker
