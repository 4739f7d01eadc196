#include "broker/supervisor.h"

#include "connection_test_support.h"
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>

namespace pemola::broker {
namespace {

using namespace std::chrono_literals;
using testing::EventRecorder;
using testing::patience;
using testing::RecordedEvent;
using testing::TempFolder;

// One step of a scripted run: put these ticks on the feed channel, let this much time pass, then
// end the run with `end` or wait for the next step.
struct Step {
    std::vector<Tick> ticks;
    runtime::Clock::Duration takes {};
    std::optional<std::string> end;
};

// A price feed driven by the test, on a manual clock.
struct ScriptedFeed {
    runtime::ManualClock clock;
    runtime::Sender<Step> steps;
    std::shared_ptr<runtime::Receiver<Step>> pending;
    std::atomic<int> runs { 0 };
    // The shared connection as the supervisor sees it.
    std::atomic<bool> stored { false };
    std::atomic<bool> connected { false };
    std::atomic<std::uint64_t> losses { 0 };

    ScriptedFeed()
    {
        auto [sender, receiver] = runtime::make_channel<Step>();
        steps = std::move(sender);
        pending = std::make_shared<runtime::Receiver<Step>>(std::move(receiver));
    }

    SupervisorServices services()
    {
        return SupervisorServices {
            .run = [this](runtime::Sender<Tick> feed) -> asio::awaitable<EndReason> {
                ++runs;
                for (;;) {
                    auto next = pending->receive();
                    std::optional<Step> step = co_await std::move(next);
                    if (!step)
                        co_return std::string("script over");
                    for (Tick& tick : step->ticks)
                        if (!feed.send(std::move(tick)))
                            co_return std::nullopt;
                    clock.advance(step->takes);
                    if (step->end)
                        co_return step->end;
                }
            },
            .link =
                [this] {
                    return LinkState { stored.load(), connected.load(), losses.load() };
                },
            .clock = &clock,
        };
    }

    // Lets the back-off run out one second at a time until the next run begins; the seconds waited.
    int seconds_until_next_run()
    {
        // Asleep in the back-off, so the run count holds still.
        if (!clock.wait_for_sleepers(1, patience))
            return -1;
        int before = runs;
        for (int seconds = 1; seconds <= 60; ++seconds) {
            if (!clock.wait_for_sleepers(1, patience))
                return -1;
            clock.advance(1s);
            // Either the supervisor sleeps again, or the next run has begun (and may wait for its
            // script without sleeping).
            auto give_up = std::chrono::steady_clock::now() + patience;
            while (clock.sleepers() == 0 && runs == before) {
                if (std::chrono::steady_clock::now() > give_up)
                    return -1;
                std::this_thread::sleep_for(1ms);
            }
            if (runs > before)
                return seconds;
        }
        return -1;
    }
};

std::string down(const std::string& reason) { return R"({"symbol":"ES","state":"down","text":")" + reason + R"("})"; }
const std::string live = R"({"symbol":"ES","state":"live","text":"Prices flowing again"})";

TEST(FeedSupervisor, BacksOffAndReportsAStatusOnTheThirdShortRunInARow)
{
    using D = runtime::Clock::Duration;
    struct Case {
        const char* name;
        std::vector<D> run_lengths;
        std::vector<int> waits;
        int status_after_run; // 0: none
    };
    const Case cases[] = {
        { "every run fails at once", { 0s, 0s, 0s, 0s, 0s, 0s }, { 2, 4, 8, 16, 30, 30 }, 3 },
        { "a run of 61 s starts the sequence and the count again", { 0s, 0s, 61s, 0s, 0s, 0s }, { 2, 4, 2, 4, 8, 16 },
            6 },
        { "60.9 s is still short", { 0s, 0s, 60900ms }, { 2, 4, 8 }, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventRecorder recorder;
        TempFolder folder;
        ScriptedFeed feed;
        for (D length : c.run_lengths)
            feed.steps.send(Step { {}, length, "Connection refused" });
        auto [ticks, tick_receiver] = runtime::make_channel<Tick>();
        runtime::TaskHandle supervisor = runtime::spawn(
            "supervisor", feed_supervisor(feed.services(), folder.path() / "feed.log", "ES", ticks, FeedStart::Fresh));

        std::vector<int> waits;
        for (std::size_t i = 0; i < c.waits.size(); ++i)
            waits.push_back(feed.seconds_until_next_run());
        EXPECT_EQ(waits, c.waits);

        std::vector<RecordedEvent> expected;
        for (std::size_t run = 1; run <= c.run_lengths.size(); ++run) {
            expected.push_back({ "feed", down("Connection refused") });
            if (int(run) == c.status_after_run)
                expected.push_back(
                    { "status", R"({"state":"error","text":"Live prices for ES keep stopping: Connection refused"})" });
        }
        EXPECT_EQ(recorder.events(), expected);

        std::vector<std::string> lines { "ES: asking IBKR for live prices" };
        lines.insert(lines.end(), c.run_lengths.size(), "ES: Connection refused; starting it again");
        EXPECT_EQ(testing::log_messages(folder.path() / "feed.log"), lines);

        supervisor.abort();
        ASSERT_TRUE(supervisor.wait_finished(patience));
    }
}

TEST(FeedSupervisor, AConnectionThatReturnsEndsAWaitThatBeganWithoutOne)
{
    EventRecorder recorder;
    TempFolder folder;
    ScriptedFeed feed;
    auto [ticks, tick_receiver] = runtime::make_channel<Tick>();
    feed.steps.send(Step { {}, 0s, "Connection refused" });
    feed.steps.send(Step { {}, 0s, "price feed ended" });
    runtime::TaskHandle supervisor = runtime::spawn(
        "supervisor", feed_supervisor(feed.services(), folder.path() / "feed.log", "ES", ticks, FeedStart::Fresh));

    // The first wait (2 s) began without a connection, which comes back during its first second.
    ASSERT_TRUE(feed.clock.wait_for_sleepers(1, patience));
    feed.connected = true;
    EXPECT_EQ(feed.seconds_until_next_run(), 1);
    // The second wait (4 s) began with the connection up: it is waited in full.
    EXPECT_EQ(feed.seconds_until_next_run(), 4);
    supervisor.abort();
    ASSERT_TRUE(supervisor.wait_finished(patience));
}

TEST(FeedSupervisor, RunsEndedByTheConnectionsLossWaitOnlyForItsReturnAndNeverCountAsShort)
{
    const std::string lost = "connection to TWS lost (unexpected eof)";
    EventRecorder recorder;
    TempFolder folder;
    ScriptedFeed feed;
    feed.stored = true;
    feed.connected = true;
    auto [ticks, tick_receiver] = runtime::make_channel<Tick>();
    runtime::TaskHandle supervisor = runtime::spawn(
        "supervisor", feed_supervisor(feed.services(), folder.path() / "feed.log", "ES", ticks, FeedStart::Fresh));

    for (int drop = 1; drop <= 4; ++drop) {
        SCOPED_TRACE(drop);
        // Still down when the run has ended: the next run waits for the connection, however long.
        feed.connected = false;
        ++feed.losses;
        feed.steps.send(Step { {}, 0s, lost });
        for (int second = 0; second < 40; ++second) {
            ASSERT_TRUE(feed.clock.wait_for_sleepers(1, patience));
            feed.clock.advance(1s);
        }
        ASSERT_TRUE(feed.clock.wait_for_sleepers(1, patience));
        EXPECT_EQ(feed.runs, 2 * drop - 1);
        feed.connected = true;
        EXPECT_EQ(feed.seconds_until_next_run(), 1);

        // Lost and made good again before the run's end was noticed: the next run starts at once.
        ++feed.losses;
        feed.steps.send(Step { {}, 0s, lost });
        ASSERT_TRUE(testing::eventually([&] { return feed.runs == 2 * drop + 1; }));
    }
    supervisor.abort();
    ASSERT_TRUE(supervisor.wait_finished(patience));
    // Eight short runs, but no "keep stopping": the connection's own events tell of its loss.
    EXPECT_EQ(recorder.events(), std::vector<RecordedEvent>(8, RecordedEvent { "feed", down(lost) }));
}

TEST(FeedSupervisor, RelayLogsTheFirstPriceOnceAndReportsLiveAfterEachStop)
{
    struct Case {
        const char* name;
        bool restarted;
        std::vector<RecordedEvent> events;
    };
    const Case cases[] = {
        { "started by subscribe", false, { { "feed", down("every-trade feed ended") }, { "feed", live } } },
        { "started by restart_feed", true,
            { { "feed", live }, { "feed", down("every-trade feed ended") }, { "feed", live } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventRecorder recorder;
        TempFolder folder;
        ScriptedFeed feed;
        auto [ticks, tick_receiver] = runtime::make_channel<Tick>();
        runtime::TaskHandle supervisor = runtime::spawn("supervisor",
            feed_supervisor(feed.services(), folder.path() / "feed.log", "ES", ticks,
                c.restarted ? FeedStart::Restart : FeedStart::Fresh));

        feed.steps.send(Step { { { "ES", 1000, 7725.0, 1, 1 }, { "ES", 2000, 7725.25, 2, -1 } } });
        for (double price : { 7725.0, 7725.25 })
            EXPECT_EQ(runtime::block_on(tick_receiver.receive())->price, price);
        feed.steps.send(Step { {}, 0s, "every-trade feed ended" });
        EXPECT_EQ(feed.seconds_until_next_run(), 2);
        feed.steps.send(Step { { { "ES", 3000, 7726.5, 1, 0 } } });
        EXPECT_EQ(runtime::block_on(tick_receiver.receive())->price, 7726.5);

        ASSERT_TRUE(recorder.wait_for_count(c.events.size()));
        EXPECT_EQ(recorder.events(), c.events);
        auto lines = testing::log_messages(folder.path() / "feed.log");
        std::sort(lines.begin() + 1, lines.end()); // relay and supervisor write independently
        EXPECT_EQ(lines,
            (std::vector<std::string> { "ES: asking IBKR for live prices",
                "ES: every-trade feed ended; starting it again", "ES: first price 7725" }));
        supervisor.abort();
        ASSERT_TRUE(supervisor.wait_finished(patience));
    }
}

TEST(FeedSupervisor, AnAbortedSupervisorsRelayDeliversWhatWasQueuedAndEnds)
{
    // The relay is held inside its first "live" event until the supervisor is gone, so the feed
    // channel certainly still holds prices at the abort.
    std::mutex gate_mutex;
    std::condition_variable gate_changed;
    bool gate_open = false;
    bool relay_held = false;
    events::set_sink([&](std::string_view, std::string) {
        std::unique_lock lock(gate_mutex);
        relay_held = true;
        gate_changed.notify_all();
        gate_changed.wait(lock, [&] { return gate_open; });
    });

    TempFolder folder;
    ScriptedFeed feed;
    auto [ticks, tick_receiver] = runtime::make_channel<Tick>();
    runtime::TaskHandle supervisor = runtime::spawn(
        "supervisor", feed_supervisor(feed.services(), folder.path() / "feed.log", "ES", ticks, FeedStart::Restart));
    ticks = runtime::Sender<Tick>(); // only the relay holds one now

    constexpr int queued = 1000;
    Step burst;
    for (int i = 0; i < queued; ++i)
        burst.ticks.push_back({ "ES", 1000 + i, 7725.0 + i, 1, 0 });
    feed.steps.send(std::move(burst));
    {
        std::unique_lock lock(gate_mutex);
        ASSERT_TRUE(gate_changed.wait_for(lock, patience, [&] { return relay_held; }));
    }
    supervisor.abort();
    ASSERT_TRUE(supervisor.wait_finished(patience));
    {
        std::lock_guard lock(gate_mutex);
        gate_open = true;
        gate_changed.notify_all();
    }

    int delivered = 0;
    while (auto tick = runtime::block_on(tick_receiver.receive())) {
        EXPECT_EQ(tick->t_ms, 1000 + delivered);
        ++delivered;
    }
    EXPECT_EQ(delivered, queued) << "the relay did not drain its channel, or never ended";
    events::set_sink(nullptr);
}

TEST(FeedSupervisor, EndsWhenTheTickChannelIsGone)
{
    EventRecorder recorder;
    TempFolder folder;
    ScriptedFeed feed;
    auto [ticks, tick_receiver] = runtime::make_channel<Tick>();
    runtime::TaskHandle supervisor = runtime::spawn(
        "supervisor", feed_supervisor(feed.services(), folder.path() / "feed.log", "ES", ticks, FeedStart::Fresh));
    {
        auto forwarder_gone = std::move(tick_receiver);
    }

    // The relay ends at its first price; the run's next send then fails and the supervisor ends
    // without logging or reporting anything more.
    for (int i = 0; i < 2000 && !supervisor.is_finished(); ++i) {
        feed.steps.send(Step { { { "ES", 1000 + i, 7725.0, 1, 0 } } });
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(supervisor.wait_finished(patience));
    EXPECT_TRUE(recorder.events().empty());
    EXPECT_EQ(feed.runs, 1);
}

} // namespace
} // namespace pemola::broker
