// ensure_connection against a fake TWS, with a manual clock for the 8 s quiet period and the 20 s
// client-id wait; is_connected and shut_down.

#include "connection_test_support.h"

#include "tws/fake/fake_tws.h"

#include <fmt/format.h>

namespace pemola::broker::testing {
namespace {

using Clock = runtime::Clock;
using tws::fake::FakeTws;

std::string connecting_text(std::uint16_t port) { return fmt::format("Connecting to TWS on port {}…", port); }
const std::string waiting_for_id = "Waiting for Client ID 21 to come free on TWS…";
const std::string id_in_use = "Client ID 21 is already in use on TWS. Close the other app or pick another ID.";

TEST(ConnectionTiming, QuietPeriodAndClientIdWait)
{
    const Clock::TimePoint t0 = Clock::TimePoint {} + 100h;
    struct Case {
        const char* name;
        Clock::Duration elapsed;
        bool fresh;    // a failure that ended at t0 still answers at t0 + elapsed
        bool may_wait; // an attempt begun at t0 may still wait for the client id
    };
    const Case cases[] = {
        { "same instant", 0s, true, true },
        { "just under 8 s", 8s - 1ns, true, true },
        { "8 s", 8s, false, true },
        { "just under 20 s", 20s - 1ns, false, true },
        { "20 s", 20s, false, false },
        { "clock ran backwards", -5s, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure_is_fresh(t0, t0 + c.elapsed), c.fresh);
        EXPECT_EQ(may_wait_for_client_id(t0, t0 + c.elapsed), c.may_wait);
    }
}

TEST(ConnectionFailureText, MapsTheWireClientsFailures)
{
    common::Settings settings;
    settings.host = "tws.local";
    settings.port = 7497;
    settings.client_id = 5;
    const std::string in_use = "Client ID 5 is already in use on TWS. Close the other app or pick another ID.";
    struct Case {
        const char* name;
        std::string error;
        std::string text;
    };
    const Case cases[] = {
        { "refused", "Connection refused", std::string(login_wait_text) },
        { "Windows refusal number", "os error 10061", std::string(login_wait_text) },
        { "Windows 1225", "error 1225", std::string(login_wait_text) },
        { "handshake closed", "unexpected EOF", in_use },
        { "reset", "Connection reset by peer", in_use },
        { "TWS error 326", "TWS error 326: Unable to connect as the client id is already in use", in_use },
        { "refused wins over reset", "reset, then refused", std::string(login_wait_text) },
        { "anything else", "Host not found (authoritative)",
            "Can't reach TWS at tws.local:7497. Is it open and logged in, with its API turned on? (Host not found (authoritative))" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(connection_failure_text(c.error, settings), c.text);
    }
}

class EnsureConnection : public ::testing::Test {
protected:
    EventRecorder recorder;
};

TEST_F(EnsureConnection, TwsNotStartedThenQuietForEightSeconds)
{
    const std::uint16_t port = closed_port();
    BrokerState state(port);

    auto first = run(ensure_connection(state.context()));
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error(), login_wait_text);
    EXPECT_EQ(recorder.take(),
        (std::vector { status_event("connecting", connecting_text(port)),
            status_event("connecting", std::string(login_wait_text)) }));
    EXPECT_EQ(state.stored(), nullptr);
    ASSERT_TRUE(state.failures.get());

    // 3 s later: the recorded text, no attempt, no event.
    state.clock.advance(3s);
    auto second = run(ensure_connection(state.context()));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), login_wait_text);
    EXPECT_TRUE(recorder.take().empty());

    // 9 s after the failure: a new attempt, announced as the login wait rather than the port.
    state.clock.advance(6s);
    auto third = run(ensure_connection(state.context()));
    ASSERT_FALSE(third);
    EXPECT_EQ(recorder.take(),
        (std::vector { status_event("connecting", std::string(login_wait_text)),
            status_event("connecting", std::string(login_wait_text)) }));

    // The quiet period counts from the newest failure: 3 s after it, no attempt and no event.
    state.clock.advance(3s);
    auto fourth = run(ensure_connection(state.context()));
    ASSERT_FALSE(fourth);
    EXPECT_EQ(fourth.error(), login_wait_text);
    EXPECT_TRUE(recorder.take().empty());
}

TEST_F(EnsureConnection, TenCallersShareOneConnection)
{
    FakeTws tws;
    BrokerState state(tws.port());
    // A failure from before, past its quiet period, is forgotten once a connection is made.
    state.failures.set(state.clock.now(), "old failure");
    state.clock.advance(9s);
    std::vector<std::future<std::expected<std::shared_ptr<market::Connection>, std::string>>> callers;
    for (int i = 0; i < 10; ++i)
        callers.push_back(start(ensure_connection(state.context())));
    std::vector<std::shared_ptr<market::Connection>> clients;
    for (auto& caller : callers) {
        auto client = caller.get();
        ASSERT_TRUE(client) << client.error();
        clients.push_back(*client);
    }
    for (const std::shared_ptr<market::Connection>& client : clients)
        EXPECT_EQ(client, clients.front());
    EXPECT_TRUE(clients.front()->is_connected());
    EXPECT_EQ(state.stored(), clients.front());
    EXPECT_EQ(tws.connections_accepted(), 1);
    // The connection goes under the client id of the settings.
    auto starts = tws.requests(tws::fake::request::start_api);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].field(1), "21");
    EXPECT_EQ(recorder.take(),
        (std::vector {
            status_event("connecting", connecting_text(tws.port())), status_event("ok", connected_text(tws.port())) }));
    EXPECT_FALSE(state.failures.get());

    // A stored client is handed out as it is, without a word, even while a failure is recorded.
    state.failures.set(state.clock.now(), "old failure");
    auto again = run(ensure_connection(state.context()));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, clients.front());
    EXPECT_TRUE(recorder.take().empty());
}

// A caller that found the broker chosen waits for the slot; simulated prices are chosen before it
// gets it. No connection is made and no status goes out, which would tell the page TWS is its source.
TEST_F(EnsureConnection, SimulatedPricesChosenWhileWaitingForTheSlot)
{
    FakeTws tws;
    BrokerState state(tws.port());
    auto held = state.connection.try_lock();
    ASSERT_TRUE(held);
    auto waiting = start(ensure_connection(state.context()));
    ASSERT_TRUE(eventually([&] { return state.connection.waiting() == 1; }));
    {
        auto settings = state.settings.try_lock();
        ASSERT_TRUE(settings);
        (*settings)->source = "sim";
    }
    held->unlock();

    auto answer = waiting.get();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), tws::not_connected_text);
    EXPECT_EQ(state.stored(), nullptr);
    EXPECT_EQ(tws.connections_accepted(), 0);
    EXPECT_TRUE(recorder.take().empty());
    EXPECT_FALSE(state.failures.get());
}

// Moves the manual clock 2 s each time ensure_connection sleeps, calling `at_pause` with the number of
// the pause first, until `attempt` has finished.
template <class T, class AtPause> T drive_client_id_wait(BrokerState& state, std::future<T>& attempt, AtPause at_pause)
{
    int pause = 0;
    while (attempt.wait_for(0s) != std::future_status::ready) {
        if (!state.clock.wait_for_sleepers(1, 50ms))
            continue;
        at_pause(++pause);
        state.clock.advance(client_id_retry_pause);
    }
    return attempt.get();
}

TEST_F(EnsureConnection, WaitsForAClientIdThatComesFreeAfterFiveSeconds)
{
    FakeTws tws;
    tws.refuse_client_id_for(1h);
    BrokerState state(tws.port());
    const Clock::TimePoint begin = state.clock.now();
    auto attempt = start(ensure_connection(state.context()));
    auto client = drive_client_id_wait(state, attempt, [&](int pause) {
        // Saving other settings meanwhile changes neither this attempt nor its "ok" text.
        if (pause == 1)
            state.set_port(4002);
        // The third pause ends at 6 s: TWS lets the id go at 5 s.
        if (pause == 3)
            tws.refuse_client_id_for(0ms);
    });
    ASSERT_TRUE(client) << client.error();
    EXPECT_EQ(state.clock.now() - begin, 6s);
    EXPECT_EQ(tws.connections_accepted(), 4);
    EXPECT_EQ(recorder.take(),
        (std::vector { status_event("connecting", connecting_text(tws.port())),
            status_event("connecting", waiting_for_id), status_event("connecting", waiting_for_id),
            status_event("connecting", waiting_for_id), status_event("ok", connected_text(tws.port())) }));
    EXPECT_FALSE(state.failures.get());
}

TEST_F(EnsureConnection, GivesUpOnAClientIdStillHeldAfterTwentySeconds)
{
    FakeTws tws;
    tws.refuse_client_id_for(1h);
    BrokerState state(tws.port());
    const Clock::TimePoint begin = state.clock.now();
    auto attempt = start(ensure_connection(state.context()));
    auto client = drive_client_id_wait(state, attempt, [](int) {});
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error(), id_in_use);
    // Attempts at 0, 2, ... 18 s wait; the one at 20 s gives up.
    EXPECT_EQ(state.clock.now() - begin, 20s);
    EXPECT_EQ(tws.connections_accepted(), 11);
    std::vector expected { status_event("connecting", connecting_text(tws.port())) };
    for (int i = 0; i < 10; ++i)
        expected.push_back(status_event("connecting", waiting_for_id));
    expected.push_back(status_event("error", id_in_use));
    EXPECT_EQ(recorder.take(), expected);
    auto failure = state.failures.get();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->text, id_in_use);
    EXPECT_EQ(failure->time, state.clock.now());
    EXPECT_EQ(state.stored(), nullptr);
}

TEST_F(EnsureConnection, AHostThatDoesNotResolve)
{
    BrokerState state(7496);
    {
        auto settings = state.settings.try_lock();
        ASSERT_TRUE(settings);
        (*settings)->host = "no-such-host.invalid";
    }
    auto client = run(ensure_connection(state.context()));
    ASSERT_FALSE(client);
    const std::string prefix =
        "Can't reach TWS at no-such-host.invalid:7496. Is it open and logged in, with its API turned on? (";
    EXPECT_TRUE(client.error().starts_with(prefix)) << client.error();
    EXPECT_TRUE(client.error().ends_with(")")) << client.error();
    EXPECT_GT(client.error().size(), prefix.size() + 1) << "the library's own text is missing";
    EXPECT_EQ(recorder.take(),
        (std::vector { status_event("connecting", connecting_text(7496)), status_event("error", client.error()) }));
}

TEST(IsConnected, AnswersWithoutWaiting)
{
    FakeTws tws;
    BrokerState state(tws.port());
    EXPECT_FALSE(is_connected(state.connection)) << "no connection";

    auto connection = run(ensure_connection(state.context()));
    ASSERT_TRUE(connection) << connection.error();
    EXPECT_TRUE(is_connected(state.connection));
    {
        auto held = state.connection.try_lock(); // a connection attempt holds the slot
        EXPECT_FALSE(is_connected(state.connection));
    }
    EXPECT_TRUE(is_connected(state.connection));

    run(shut_down(*connection));
    EXPECT_FALSE(is_connected(state.connection)) << "the connection's own answer";
    run(shut_down(nullptr));
}

} // namespace
} // namespace pemola::broker::testing
