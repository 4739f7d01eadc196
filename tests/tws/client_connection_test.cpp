// The connection's life: loss mid-request and mid-stream, reconnection, shut-down, protocol
// failures, and the pacing of outgoing messages.

#include "client_harness.h"

namespace pemola::tws::testing {
namespace {

using fake::FakeTws;
using fake::Reply;
using fake::Request;
namespace request = fake::request;

TEST(ClientConnection, LossEndsEverythingAndTheSameClientComesBack)
{
    FakeTws tws;
    ClientHarness harness;
    auto client = harness.connected(tws);
    auto subscription = harness.run(client->trades(es_future()));
    ASSERT_TRUE(subscription);

    // The answer to the contract request never comes: the connection drops instead.
    tws.on(request::contract_data, [](Request const&, Reply& reply) { reply.drop(); });
    auto const details = harness.run(client->contract_details(es_future()));
    ASSERT_FALSE(details);
    EXPECT_EQ(details.error(), "connection to TWS lost (unexpected eof)");
    auto const ended = harness.run(subscription->next());
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().reason, StopReason::Ended);
    EXPECT_EQ(ended.error().text, "connection to TWS lost (unexpected eof)");

    ASSERT_TRUE(tws.wait_for_sessions(2));
    ASSERT_TRUE(eventually([&] { return client->is_connected(); }));
    tws.on(request::contract_data, [](Request const& r, Reply& reply) { reply.contract_data_end(r.request_id); });
    auto const again = harness.run(client->contract_details(es_future()));
    ASSERT_TRUE(again) << again.error();
    // The subscription of the lost connection is not renewed, and dropping it sends nothing.
    subscription->reset();
    EXPECT_EQ(tws.requests(request::tick_by_tick).size(), 1u);
    EXPECT_TRUE(tws.requests(request::cancel_tick_by_tick).empty());
    EXPECT_EQ(tws.requests(request::start_api).size(), 2u);
}

// TWS numbers the requests of every connection from its next valid id again, so a subscription of a
// lost connection may share its id with one made after the return: dropping the old one late must
// leave the new one running.
TEST(ClientConnection, DroppingASubscriptionOfTheLostConnectionLeavesTheNewOneWithItsIdAlone)
{
    FakeTws tws;
    ClientHarness harness;
    auto client = harness.connected(tws);
    auto lost = harness.run(client->trades(es_future()));
    ASSERT_TRUE(lost);
    tws.drop_connections();
    ASSERT_TRUE(tws.wait_for_sessions(2));
    ASSERT_TRUE(eventually([&] { return client->is_connected(); }));

    auto renewed = harness.run(client->trades(es_future()));
    ASSERT_TRUE(renewed);
    ASSERT_EQ(renewed->request_id(), lost->request_id());
    lost->reset();
    TradeTick trade;
    trade.price = 7;
    tws.latest().trade(renewed->request_id(), trade);
    auto const event = harness.run(renewed->next_for(5s));
    ASSERT_TRUE(event) << event.error().text;
    EXPECT_EQ(event->price, 7);
    EXPECT_TRUE(tws.requests(request::cancel_tick_by_tick).empty());
}

TEST(ClientConnection, RequestsWhileDisconnectedFailAtOnce)
{
    FakeTws tws;
    ClientHarness harness;
    Options options = fast_options();
    options.reconnect_first_delay = 10s; // stays disconnected for the test
    auto client = harness.connected(tws, options);
    tws.drop_connections();
    ASSERT_TRUE(eventually([&] { return !client->is_connected(); }));
    auto const details = harness.run(client->contract_details(es_future()));
    ASSERT_FALSE(details);
    EXPECT_EQ(details.error(), "not connected to TWS");
    auto const stream = harness.run(client->market_data(es_future()));
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error(), "not connected to TWS");
}

TEST(ClientConnection, KeepsTryingWhileTheClientIdIsTaken)
{
    FakeTws tws;
    ClientHarness harness;
    auto client = harness.connected(tws);
    tws.refuse_client_id_for(1s);
    tws.drop_connections();
    ASSERT_TRUE(eventually([&] { return !client->is_connected(); }));
    ASSERT_TRUE(eventually([&] { return client->is_connected(); }));
    EXPECT_GE(tws.connections_accepted(), 3); // at least one attempt was refused with 326
}

TEST(ClientConnection, RidesOutTwsGoingAwayAndComingBackOnItsPort)
{
    FakeTws tws;
    ClientHarness harness;
    auto client = harness.connected(tws);
    tws.go_away();
    ASSERT_TRUE(eventually([&] { return !client->is_connected(); }));
    auto const refused = harness.connect(tws.address(), 18);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Connection refused");

    tws.come_back();
    ASSERT_TRUE(eventually([&] { return client->is_connected(); }));
    EXPECT_EQ(tws.sessions_started(), 2);
}

TEST(ClientConnection, AFrozenTwsAnswersNothingUntilItThaws)
{
    FakeTws tws;
    tws.on(request::contract_data, [](Request const& r, Reply& reply) { reply.contract_data_end(r.request_id); });
    ClientHarness harness;
    Options const options = harness.short_limits();
    auto client = harness.connected(tws, options);
    tws.set_frozen(true);
    // The heartbeat waits on the clock, and the request's deadline, then the second connect's.
    auto const unanswered =
        harness.run_to_limit(harness.start(client->contract_details(es_future())), 2, options.request_timeout);
    ASSERT_FALSE(unanswered);
    EXPECT_EQ(unanswered.error(), "no answer from TWS within 0.3 s");
    auto const refused = harness.run_to_limit(
        harness.start(Client::connect(harness.executor(), tws.address(), 18, options)), 2, options.connect_timeout);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "TWS did not complete the API connection within 0.5 s");
    EXPECT_TRUE(client->is_connected()); // the socket stays open

    tws.set_frozen(false);
    auto const answered = harness.run(client->contract_details(es_future()));
    EXPECT_TRUE(answered) << answered.error();
    EXPECT_TRUE(harness.connect(tws.address(), 18));
}

TEST(ClientConnection, NothingHeardForTheSilenceLimitCountsAsALoss)
{
    FakeTws tws;
    ClientHarness harness;
    Options options = harness.on_manual_clock();
    ASSERT_EQ(options.heartbeat_period, 4s);
    ASSERT_EQ(options.silence_limit, 12s);
    auto client = harness.connected(tws, options);
    auto subscription = harness.run(client->market_data(es_future()));
    ASSERT_TRUE(subscription);
    // An answered request: what TWS sent after its next valid id is read before the clock moves.
    tws.on(request::contract_data, [](Request const& r, Reply& reply) { reply.contract_data_end(r.request_id); });
    ASSERT_TRUE(harness.run(client->contract_details(es_future())));
    tws.set_frozen(true);

    ASSERT_TRUE(harness.clock.wait_for_sleepers(1, patience));
    harness.clock.advance(10s);
    ASSERT_TRUE(tws.wait_for_requests(request::current_time)); // and it goes unanswered
    ASSERT_TRUE(harness.clock.wait_for_sleepers(1, patience));
    harness.clock.advance(2s - 1ms);
    EXPECT_EQ(harness.clock.sleepers(), 1u) << "the watch woke before the limit";
    EXPECT_TRUE(client->is_connected());

    harness.clock.advance(1ms);
    auto const ended = harness.run(subscription->next());
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().text, "connection to TWS lost (nothing heard from TWS for 12 s)");
    EXPECT_FALSE(client->is_connected());
    EXPECT_EQ(client->connections_lost(), 1u);

    // Answering again, TWS has the client back after the reconnection pause, with no further loss.
    tws.set_frozen(false);
    ASSERT_TRUE(harness.clock.wait_for_sleepers(1, patience));
    harness.clock.advance(options.reconnect_first_delay);
    ASSERT_TRUE(eventually([&] { return client->is_connected(); }));
    EXPECT_EQ(client->connections_lost(), 1u);
}

TEST(ClientConnection, AQuietConnectionWhoseAnswersTakeFourSecondsStaysUp)
{
    // TWS at the far end of a path with 2 s each way, on a day without prices: nothing but the
    // answers to the current-time questions comes, each 4 s after it was asked.
    FakeTws tws;
    ClientHarness harness;
    // Held back: the test answers each question itself, 4 s later.
    tws.on(request::current_time, [](Request const&, Reply&) {});
    tws.on(request::contract_data, [](Request const& r, Reply& reply) { reply.contract_data_end(r.request_id); });
    auto client = harness.connected(tws, harness.on_manual_clock());
    // An answered request: what TWS sent after its next valid id is read before the clock moves.
    ASSERT_TRUE(harness.run(client->contract_details(es_future())));

    for (std::size_t round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        // The question comes a heartbeat period after the last answer.
        ASSERT_TRUE(harness.clock.wait_for_sleepers(1, patience));
        harness.clock.advance(4s);
        ASSERT_TRUE(tws.wait_for_requests(request::current_time, round)) << "no question";
        for (int second = 0; second < 4; ++second) {
            ASSERT_TRUE(harness.clock.wait_for_sleepers(1, patience));
            harness.clock.advance(1s);
        }
        tws.latest().send({ "49", "1", "1700000000" });
        // Answered after it, this request shows the answer read before the clock moves on.
        ASSERT_TRUE(harness.run(client->contract_details(es_future())));
    }
    EXPECT_TRUE(client->is_connected());
    EXPECT_EQ(client->connections_lost(), 0u);
}

TEST(ClientConnection, ReconnectNowCutsThePauseShort)
{
    FakeTws tws;
    ClientHarness harness;
    Options options = fast_options();
    options.reconnect_first_delay = 60s;
    auto client = harness.connected(tws, options);
    tws.go_away();
    ASSERT_TRUE(eventually([&] { return !client->is_connected(); }));
    tws.come_back();
    client->reconnect_now();
    ASSERT_TRUE(eventually([&] { return client->is_connected(); }));
    client->reconnect_now(); // connected: nothing happens
    EXPECT_EQ(tws.sessions_started(), 2);
}

TEST(ClientConnection, ShutdownEndsEverythingAndWaits)
{
    FakeTws tws;
    ClientHarness harness;
    auto client = harness.connected(tws, harness.on_manual_clock());
    auto subscription = harness.run(client->market_data(es_future()));
    ASSERT_TRUE(subscription);
    std::shared_ptr<Client> const holder = client; // a second holder does not keep it open
    auto pending = asio::co_spawn(harness.executor(), client->executions(), asio::use_future);
    ASSERT_TRUE(tws.wait_for_requests(request::executions));

    harness.run(client->shutdown());
    EXPECT_FALSE(holder->is_connected());
    auto const executions = pending.get();
    ASSERT_FALSE(executions);
    EXPECT_EQ(executions.error(), "TWS client is shut down");
    auto const ended = harness.run(subscription->next());
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().text, "TWS client is shut down");
    auto const after = harness.run(holder->contract_details(es_future()));
    EXPECT_EQ(after.error(), "TWS client is shut down");
    harness.run(holder->shutdown()); // a second shut-down returns at once
    // Its tasks have ended: nothing waits on the clock, and no reconnection comes.
    EXPECT_EQ(harness.clock.sleepers(), 0u);
    harness.clock.advance(1h);
    EXPECT_EQ(tws.connections_accepted(), 1);
}

TEST(ClientConnection, AnAbandonedClientStopsReconnecting)
{
    FakeTws tws;
    ClientHarness harness;
    Options options = harness.on_manual_clock();
    options.connect_timeout = 1h; // moving the clock only ends pauses
    auto client = harness.connected(tws, options);
    tws.set_close_on_hello(true); // every reconnection attempt fails
    tws.drop_connections();
    // Two failed attempts, each after its pause. The clock moves only while the count is short, so
    // the last attempt's failure leaves the client in its next pause.
    ASSERT_TRUE(eventually([&] {
        if (tws.connections_accepted() >= 3)
            return true;
        harness.clock.advance(100ms);
        return false;
    }));
    client.reset(); // the last holder lets go
    ASSERT_TRUE(eventually([&] { return harness.clock.sleepers() == 0; })) << "it still waits to reconnect";
    harness.clock.advance(1h);
    EXPECT_EQ(tws.connections_accepted(), 3);
}

TEST(ClientConnection, AbandoningAClientFreesItsClientId)
{
    FakeTws tws;
    ClientHarness harness;
    auto client = harness.connected(tws);
    auto const taken = harness.connect(tws.address());
    ASSERT_FALSE(taken);
    EXPECT_NE(taken.error().find("is already in use"), std::string::npos) << taken.error();

    client.reset();
    // The close travels through the client's strand and the fake's reader: try until it is seen.
    std::expected<std::shared_ptr<Client>, std::string> second = std::unexpected("not tried");
    ASSERT_TRUE(eventually([&] {
        second = harness.connect(tws.address());
        return second.has_value();
    })) << second.error();
}

TEST(ClientConnection, ProtocolFailuresCloseTheConnection)
{
    struct Case {
        std::string name;
        std::string bytes;
        std::string expected;
    };
    auto frame = [](std::vector<std::string> const& fields) {
        std::string payload;
        for (auto const& field : fields) {
            payload += field + '\0';
        }
        auto const n = static_cast<std::uint32_t>(payload.size());
        return std::string {
            static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)
        } + payload;
    };
    std::vector<Case> const cases {
        { "message over 16 MiB", std::string("\x01\x00\x00\x01", 4),
            "connection to TWS lost (protocol error: a message of 16777217 bytes is longer than the 16 MiB allowed)" },
        { "price that is no number", frame({ "1", "6", "1", "4", "abc", "1", "0" }),
            "connection to TWS lost (protocol error: TICK_PRICE: field 5 (price) is not a number: \"abc\")" },
        { "truncated historical data", frame({ "17", "1", "a", "b", "3" }),
            "connection to TWS lost (protocol error: HISTORICAL_DATA: itemCount 3 does not fit the message)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTws tws;
        ClientHarness harness;
        auto client = harness.connected(tws);
        tws.on(request::historical_data, [bytes = c.bytes](Request const&, Reply& reply) { reply.send_raw(bytes); });
        HistoricalBarsRequest req;
        req.contract = es_future();
        req.bar_size = "1 min";
        auto const bars = harness.run(client->historical_bars(req));
        ASSERT_FALSE(bars);
        EXPECT_EQ(bars.error(), c.expected);
        ASSERT_TRUE(tws.wait_for_sessions(2)); // and it reconnects
    }
}

TEST(ClientConnection, OutgoingMessagesArePaced)
{
    FakeTws tws;
    ClientHarness harness;
    auto client = harness.connected(tws, harness.on_manual_clock());
    // Sixty requests at one instant: with START_API they are 61 messages, 45 allowed per second.
    constexpr int requests = 60;
    std::vector<Subscription<PriceTick>> subscriptions;
    for (int i = 0; i < requests; ++i) {
        auto subscription = harness.run(client->market_data(es_future()));
        ASSERT_TRUE(subscription);
        subscriptions.push_back(std::move(*subscription));
    }
    ASSERT_TRUE(tws.wait_for_requests(request::market_data, 44));
    // The heartbeat and the writer, which waits for a slot a second after START_API.
    ASSERT_TRUE(harness.clock.wait_for_sleepers(2, patience));
    harness.clock.advance(1s - 1ns);
    EXPECT_EQ(harness.clock.sleepers(), 2u) << "the writer woke before its slot";
    EXPECT_EQ(tws.requests(request::market_data).size(), 44u);

    harness.clock.advance(1ns);
    ASSERT_TRUE(tws.wait_for_requests(request::market_data, requests));
    EXPECT_EQ(tws.requests().size(), requests + 1u);
}

} // namespace
} // namespace pemola::tws::testing
