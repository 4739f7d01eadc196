// The connection watchdog's checks against a fake TWS, with a manual clock for its schedule and
// its ten-minute rule.

#include "connection_test_support.h"

#include "broker/watchdog.h"
#include "tws/fake/fake_tws.h"

namespace pemola::broker::testing {
namespace {

using Clock = runtime::Clock;
using tws::fake::FakeTws;

const std::string lost_line = "TWS connection lost; reconnecting";
const std::string back_line = "TWS connection back";
const std::string away_line = "TWS away for 10 minutes; starting a new connection";
const std::string reachable_line = "TWS reachable again";

TEST(WatchdogTiming, AwayLimitAndConnectChecks)
{
    const Clock::TimePoint t0 = Clock::TimePoint {} + 100h;
    struct Case {
        const char* name;
        Clock::Duration away;
        bool reached;
    };
    const Case cases[] = {
        { "just lost", 0s, false },
        { "600 s", 600s, false },
        { "600.999 s counts as 600 whole seconds", 601s - 1ms, false },
        { "601 s", 601s, true },
        { "an hour", 1h, true },
        { "clock ran backwards", -1h, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(away_limit_reached(t0, t0 + c.away), c.reached);
    }
    std::vector<std::uint64_t> connect_checks;
    for (std::uint64_t count = 1; count <= 16; ++count) {
        if (is_connect_check(count))
            connect_checks.push_back(count);
    }
    EXPECT_EQ(connect_checks, (std::vector<std::uint64_t> { 5, 10, 15 }));
}

class WatchdogCheck : public ::testing::Test {
protected:
    void check(Watchdog& watchdog) { run(watchdog.check()); }
    std::vector<std::string> log() { return log_messages(folder.path() / "feed.log"); }
    // A client of the fake, made as ensure_connection makes it.
    std::shared_ptr<market::Connection> connect(BrokerState& state)
    {
        auto client = run(ensure_connection(state.context()));
        EXPECT_TRUE(client) << client.error();
        recorder.take();
        return client ? *client : nullptr;
    }

    EventRecorder recorder;
    TempFolder folder;
    FakeTws tws;
};

TEST_F(WatchdogCheck, SimulatedSourceTouchesNothing)
{
    BrokerState state(tws.port(), folder.path() / "feed.log");
    {
        auto settings = state.settings.try_lock();
        (*settings)->source = "sim";
    }
    state.register_feed();
    Watchdog watchdog(state.context());
    // Holding the slot would stall any check that looks at it.
    auto slot = state.connection.try_lock();
    ASSERT_TRUE(slot);
    for (int i = 0; i < 10; ++i)
        check(watchdog);
    slot->unlock();
    EXPECT_EQ(tws.connections_accepted(), 0);
    EXPECT_TRUE(recorder.events().empty());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "feed.log"));
}

TEST_F(WatchdogCheck, ConnectsOnlyWhenFeedsWaitAndOnlyEveryFifthCheck)
{
    BrokerState state(tws.port(), folder.path() / "feed.log");
    Watchdog watchdog(state.context());
    // No feed registered: no connection, however long it runs.
    for (int i = 0; i < 10; ++i)
        check(watchdog);
    EXPECT_EQ(tws.connections_accepted(), 0);

    state.register_feed();
    state.failures.set(state.clock.now(), "an older failure");
    for (int i = 0; i < 4; ++i)
        check(watchdog);
    EXPECT_EQ(tws.connections_accepted(), 0);
    check(watchdog); // the 15th
    ASSERT_NE(state.stored(), nullptr);
    EXPECT_TRUE(state.stored()->is_connected());
    EXPECT_FALSE(state.failures.get());
    EXPECT_EQ(log(), (std::vector { reachable_line }));
    EXPECT_EQ(recorder.take(), (std::vector { status_event("ok", connected_text(tws.port())) }));

    // A connected client is left alone.
    for (int i = 0; i < 5; ++i)
        check(watchdog);
    EXPECT_EQ(tws.connections_accepted(), 1);
    EXPECT_TRUE(recorder.events().empty());
}

// The check that may connect found the broker chosen, then waits for the slot; simulated prices are
// chosen meanwhile. It connects nothing and says nothing.
TEST_F(WatchdogCheck, SimulatedPricesChosenWhileACheckWaitsForTheSlot)
{
    BrokerState state(tws.port(), folder.path() / "feed.log");
    state.register_feed();
    Watchdog watchdog(state.context());
    for (int i = 0; i < 4; ++i)
        check(watchdog);
    auto held = state.connection.try_lock();
    ASSERT_TRUE(held);
    auto checking = start(watchdog.check()); // the 5th: a connect check
    ASSERT_TRUE(eventually([&] { return state.connection.waiting() == 1; }));
    {
        auto settings = state.settings.try_lock();
        ASSERT_TRUE(settings);
        (*settings)->source = "sim";
    }
    held->unlock();
    checking.get();

    EXPECT_EQ(state.stored(), nullptr);
    EXPECT_EQ(tws.connections_accepted(), 0);
    EXPECT_TRUE(recorder.events().empty());
    EXPECT_TRUE(log().empty());
}

TEST_F(WatchdogCheck, ItsOwnFailedAttemptIsSilent)
{
    BrokerState state(closed_port(), folder.path() / "feed.log");
    state.register_feed();
    state.failures.set(state.clock.now(), "an older failure");
    Watchdog watchdog(state.context());
    for (int i = 0; i < 5; ++i)
        check(watchdog);
    EXPECT_EQ(state.stored(), nullptr);
    EXPECT_TRUE(recorder.events().empty());
    EXPECT_TRUE(log().empty());
    ASSERT_TRUE(state.failures.get());
    EXPECT_EQ(state.failures.get()->text, "an older failure");
}

TEST_F(WatchdogCheck, ReportsALostConnectionAndItsReturn)
{
    BrokerState state(tws.port(), folder.path() / "feed.log");
    std::shared_ptr<market::Connection> client = connect(state);
    Watchdog watchdog(state.context());
    check(watchdog);
    EXPECT_TRUE(recorder.events().empty());

    // TWS restarts: it drops the connection and turns the client's reconnections away for a while.
    tws.set_close_on_hello(true);
    tws.drop_connections();
    ASSERT_TRUE(eventually([&] { return !client->is_connected(); }));
    check(watchdog);
    check(watchdog);
    EXPECT_EQ(log(), (std::vector { lost_line }));
    EXPECT_EQ(recorder.take(), (std::vector { status_event("connecting", "Lost TWS. Reconnecting…") }));
    EXPECT_EQ(watchdog.away_since(), state.clock.now());

    // Back within ten minutes: the wire client reconnected by itself. The port comes from the
    // current settings.
    state.clock.advance(300s);
    state.set_port(7497);
    tws.set_close_on_hello(false);
    ASSERT_TRUE(eventually([&] { return client->is_connected(); }));
    check(watchdog);
    check(watchdog);
    EXPECT_EQ(log(), (std::vector { lost_line, back_line }));
    EXPECT_EQ(recorder.take(), (std::vector { status_event("ok", connected_text(7497)) }));
    EXPECT_FALSE(watchdog.away_since());
    EXPECT_EQ(state.stored(), client);
}

TEST_F(WatchdogCheck, ALossMadeGoodBetweenTwoChecksIsStillReportedOnce)
{
    BrokerState state(tws.port(), folder.path() / "feed.log");
    std::shared_ptr<market::Connection> client = connect(state);
    Watchdog watchdog(state.context());
    check(watchdog);

    tws.drop_connections();
    ASSERT_TRUE(tws.wait_for_sessions(2));
    ASSERT_TRUE(eventually([&] { return client->is_connected(); }));
    check(watchdog);
    check(watchdog);
    EXPECT_EQ(log(), (std::vector { lost_line, back_line }));
    EXPECT_EQ(recorder.take(),
        (std::vector {
            status_event("connecting", "Lost TWS. Reconnecting…"), status_event("ok", connected_text(tws.port())) }));
    EXPECT_TRUE(watchdog.was_connected());
}

// The wire client reconnects by itself between two checks, any number of times: every drop and
// every return since the last check is reported, in order.
TEST_F(WatchdogCheck, EveryDropAndReturnBetweenTwoChecksIsReported)
{
    const auto lost = status_event("connecting", "Lost TWS. Reconnecting…");
    const auto back = status_event("ok", connected_text(tws.port()));
    enum Step { Drop, Return };
    struct Case {
        const char* name;
        bool reported_lost_first; // a check saw the connection down before the steps
        std::vector<Step> steps;
        std::vector<RecordedEvent> heard;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        { "back, and lost again", true, { Return, Drop }, { back, lost }, { lost_line, back_line, lost_line } },
        { "back, lost again, and back", true, { Return, Drop, Return }, { back, lost, back },
            { lost_line, back_line, lost_line, back_line } },
        { "lost and made good twice", false, { Drop, Return, Drop, Return }, { lost, back, lost, back },
            { lost_line, back_line, lost_line, back_line } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder.path() / "feed.log");
        tws.set_close_on_hello(false);
        BrokerState state(tws.port(), folder.path() / "feed.log");
        std::shared_ptr<market::Connection> client = connect(state);
        Watchdog watchdog(state.context());
        check(watchdog);
        // Returns are turned away until a step lets one through.
        tws.set_close_on_hello(true);
        auto drop = [&] {
            const std::uint64_t losses = client->connections_lost();
            tws.drop_connections();
            return eventually([&] { return client->connections_lost() == losses + 1; });
        };
        if (c.reported_lost_first) {
            ASSERT_TRUE(drop());
            check(watchdog);
            ASSERT_EQ(recorder.take(), (std::vector { lost }));
        }
        for (Step step : c.steps) {
            if (step == Drop) {
                ASSERT_TRUE(drop());
                continue;
            }
            tws.set_close_on_hello(false);
            ASSERT_TRUE(eventually([&] { return client->is_connected(); }));
            tws.set_close_on_hello(true);
        }
        check(watchdog);
        EXPECT_EQ(recorder.take(), c.heard);
        EXPECT_EQ(log(), c.log);
        check(watchdog);
        EXPECT_TRUE(recorder.take().empty()) << "reported once";
        run(client->wire->shutdown());
    }
}

// The wire client measures the silence on the test's clock, with its own limits: twelve silent
// seconds are a loss, and TWS answering again brings the client back after its first reconnection
// pause. Each is reported once, whether or not a check comes between them.
TEST_F(WatchdogCheck, AFrozenTwsCountsAsLostUntilItAnswersAgain)
{
    const auto lost = status_event("connecting", "Lost TWS. Reconnecting…");
    const auto back = status_event("ok", connected_text(tws.port()));
    struct Case {
        const char* name;
        bool checked_while_lost;
        std::vector<RecordedEvent> heard_after_the_return;
    };
    const Case cases[] = {
        { "a check while it is lost", true, { back } },
        { "made good before the next check", false, { lost, back } },
    };
    tws.on(tws::fake::request::contract_data,
        [](const tws::fake::Request& r, tws::fake::Reply& reply) { reply.contract_data_end(r.request_id); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder.path() / "feed.log");
        BrokerState state(tws.port(), folder.path() / "feed.log");
        Context context = state.context();
        context.tws_options.clock = &state.clock;
        context.tws_options.heartbeat_period = tws::Options().heartbeat_period;
        context.tws_options.silence_limit = tws::Options().silence_limit;
        auto client = run(ensure_connection(context));
        ASSERT_TRUE(client) << client.error();
        // Left alone, the client would close later on the workers, after the clock it runs on is gone.
        struct ShutDownAtEnd {
            std::shared_ptr<market::Connection> connection;
            ~ShutDownAtEnd() { run(connection->wire->shutdown()); }
        } shut_down_at_end { *client };
        recorder.take();
        Watchdog watchdog(context);
        check(watchdog);
        // An answered request: what TWS sent after its next valid id is read before the clock moves.
        ASSERT_TRUE(run((*client)->wire->contract_details(tws::Contract {})));

        // The socket stays open, but the current-time question goes unanswered.
        const std::size_t asked = tws.requests(tws::fake::request::current_time).size();
        tws.set_frozen(true);
        ASSERT_TRUE(state.clock.wait_for_sleepers(1, patience)); // the client's heartbeat
        state.clock.advance(10s);
        ASSERT_TRUE(tws.wait_for_requests(tws::fake::request::current_time, asked + 1));
        ASSERT_TRUE(state.clock.wait_for_sleepers(1, patience));
        state.clock.advance(2s - 1ms);
        check(watchdog);
        EXPECT_TRUE((*client)->is_connected());
        EXPECT_TRUE(recorder.events().empty());

        state.clock.advance(1ms);
        ASSERT_TRUE(eventually([&] { return (*client)->connections_lost() == 1; }));
        if (c.checked_while_lost) {
            check(watchdog);
            EXPECT_EQ(recorder.take(), (std::vector { lost }));
        }
        tws.set_frozen(false);
        ASSERT_TRUE(state.clock.wait_for_sleepers(1, patience)); // the pause
        state.clock.advance(context.tws_options.reconnect_first_delay);
        ASSERT_TRUE(eventually([&] { return (*client)->is_connected(); }));
        check(watchdog);
        check(watchdog);
        EXPECT_EQ(recorder.take(), c.heard_after_the_return);
        EXPECT_EQ(log(), (std::vector { lost_line, back_line }));
    }
}

TEST_F(WatchdogCheck, DropsTheClientAtTheFirstCheckAfterTenMinutesAway)
{
    BrokerState state(tws.port(), folder.path() / "feed.log");
    std::shared_ptr<market::Connection> client = connect(state);
    Watchdog watchdog(state.context());
    tws.set_close_on_hello(true);
    tws.drop_connections();
    ASSERT_TRUE(eventually([&] { return !client->is_connected(); }));
    check(watchdog);
    recorder.take();

    state.clock.advance(600s);
    check(watchdog);
    EXPECT_EQ(state.stored(), client);
    state.clock.advance(999ms);
    check(watchdog);
    EXPECT_EQ(state.stored(), client);

    state.clock.advance(1ms);
    check(watchdog);
    EXPECT_EQ(state.stored(), nullptr);
    EXPECT_EQ(log(), (std::vector { lost_line, away_line }));
    EXPECT_TRUE(recorder.events().empty()) << "the removal itself is not announced";
    EXPECT_TRUE(watchdog.was_connected());
    EXPECT_FALSE(watchdog.away_since());
}

asio::awaitable<void> put_in_slot(ConnectionSlot* slot, std::shared_ptr<market::Connection> client)
{
    auto locked = co_await slot->lock();
    *locked = std::move(client);
}

// save_settings empties or refills the slot between the check's look at the client and its removal:
// the check removes nothing and writes no "away" line, but starts over all the same.
TEST_F(WatchdogCheck, RemovesOnlyTheClientItSawAway)
{
    struct Case {
        const char* name;
        bool refill; // another client is stored meanwhile; else the slot is emptied
    };
    for (const Case c : { Case { "slot emptied meanwhile", false }, Case { "slot refilled meanwhile", true } }) {
        SCOPED_TRACE(c.name);
        FakeTws away_tws;
        std::filesystem::remove(folder.path() / "feed.log");
        BrokerState state(away_tws.port(), folder.path() / "feed.log");
        std::shared_ptr<market::Connection> client = connect(state);
        Watchdog watchdog(state.context());
        away_tws.set_close_on_hello(true);
        away_tws.drop_connections();
        ASSERT_TRUE(eventually([&] { return !client->is_connected(); }));
        check(watchdog);
        EXPECT_EQ(recorder.take(), (std::vector { status_event("connecting", "Lost TWS. Reconnecting…") }));
        state.clock.advance(601s);

        std::shared_ptr<market::Connection> replacement;
        if (c.refill) {
            BrokerState elsewhere(tws.port());
            replacement = connect(elsewhere);
        }
        // The slot's queue is first come, first served: the check looks first, then the
        // replacement goes in, then the check comes back to remove.
        auto held = state.connection.try_lock();
        ASSERT_TRUE(held);
        auto checking = start(watchdog.check());
        ASSERT_TRUE(eventually([&] { return state.connection.waiting() == 1; }));
        auto replacing = start(put_in_slot(&state.connection, replacement));
        ASSERT_TRUE(eventually([&] { return state.connection.waiting() == 2; }));
        held->unlock();
        replacing.get();
        checking.get();

        EXPECT_EQ(state.stored(), replacement);
        EXPECT_EQ(log(), (std::vector { lost_line }));
        EXPECT_TRUE(recorder.take().empty());
        EXPECT_TRUE(watchdog.was_connected());
        EXPECT_FALSE(watchdog.away_since());
    }
}

// The schedule itself: the first check at once, then one every 2 s, so the first connection for a
// waiting feed comes with the 5th check, 8 s after the start.
TEST(WatchdogTask, FirstOwnConnectionEightSecondsAfterTheStart)
{
    EventRecorder recorder;
    TempFolder folder;
    FakeTws tws;
    BrokerState state(tws.port(), folder.path() / "feed.log");
    state.register_feed();
    runtime::TaskHandle task = start_watchdog(state.context());
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(state.clock.wait_for_sleepers(1, patience));
        EXPECT_EQ(tws.connections_accepted(), 0) << "after " << i * 2 << " s";
        state.clock.advance(watchdog_period);
    }
    ASSERT_TRUE(eventually([&] { return tws.sessions_started() == 1; }));
    ASSERT_TRUE(recorder.wait_for_count(1));
    EXPECT_EQ(recorder.events(), (std::vector { status_event("ok", connected_text(tws.port())) }));
    task.abort();
    EXPECT_TRUE(task.wait_finished(patience));
}

} // namespace
} // namespace pemola::broker::testing
