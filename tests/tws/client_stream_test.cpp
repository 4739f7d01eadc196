// Subscriptions: market data and tick-by-tick trades, their ends, and cancelling on drop.

#include "client_harness.h"

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include <cmath>

namespace pemola::tws::testing {
namespace {

using fake::FakeTws;
namespace request = fake::request;

// Collects up to count events in arrival order. It stops early at an error that ends the stream,
// which it keeps as the last element. Asking 3 of a stream that gives one item and then ends
// returns 2 events; an error that does not end the stream is kept, and reading goes on.
template <class Item>
asio::awaitable<std::vector<StreamEvent<Item>>> take(Subscription<Item>& subscription, std::size_t count)
{
    std::vector<StreamEvent<Item>> events;
    while (events.size() < count) {
        events.push_back(co_await subscription.next());
        if (!events.back() && events.back().error().stream_over()) {
            break;
        }
    }
    co_return events;
}

// Each test gets its own fake server and a client already connected to it. The client is built
// from the two members declared before it, which are constructed first.
class ClientStreams : public ::testing::Test {
protected:
    FakeTws tws;
    ClientHarness harness;
    std::shared_ptr<Client> client = harness.connected(tws);
};

TEST_F(ClientStreams, MarketDataPriceTicksInOrder)
{
    auto subscription = harness.run(client->market_data(es_future()));
    ASSERT_TRUE(subscription) << subscription.error();
    // The test takes the id the client chose from the request the fake received, then checks that
    // the subscription reports the same id.
    ASSERT_TRUE(tws.wait_for_requests(request::market_data));
    auto const id = tws.requests(request::market_data).at(0).request_id;
    EXPECT_EQ(subscription->request_id(), id);

    auto reply = tws.latest();
    reply.tick_price(id, 1, 4770.75);
    reply.tick_price(id, 2, 4771.0);
    // This delayed-data notice is an error carrying the request's id, yet it must neither become
    // an event nor end the stream: exactly four events are awaited, and each must succeed.
    reply.error(id, 10167, "Requested market data is not subscribed. Displaying delayed market data.");
    reply.tick_price(id, 4, 4771.0, 3);
    // A price tick written field by field so that the price can be left empty; event 3 must read
    // that price as NaN.
    reply.send({ "1", "6", std::to_string(id), "68", "", "0", "0" });
    auto const events = harness.run(take(*subscription, 4));
    ASSERT_EQ(events.size(), 4u);
    for (auto const& event : events) {
        ASSERT_TRUE(event) << event.error().text;
    }
    EXPECT_EQ(events[0]->tick_type, 1);
    EXPECT_EQ(events[0]->price, 4770.75);
    EXPECT_EQ(events[1]->tick_type, 2);
    EXPECT_EQ(events[2]->tick_type, 4);
    EXPECT_EQ(events[2]->size, 3.0);
    EXPECT_EQ(events[3]->tick_type, 68);
    EXPECT_TRUE(std::isnan(events[3]->price));
}

TEST_F(ClientStreams, TradesArriveWithoutLoss)
{
    auto subscription = harness.run(client->trades(es_future()));
    ASSERT_TRUE(subscription);
    ASSERT_TRUE(tws.wait_for_requests(request::tick_by_tick));
    auto const sent = tws.requests(request::tick_by_tick).at(0);
    // The request's field 13 must read "Last", the kind of tick-by-tick data asked for.
    EXPECT_EQ(sent.field(13), "Last");
    constexpr int count = 5000;
    // 5000 trades with no gap between them. Trade i has time 1'700'000'000 + i and price 100.0 +
    // 0.25 * i, so trade 4 is at 101.0. Each must reach the reader, in order, although it only
    // starts reading after they are sent.
    tws.latest().stream_trades(sent.request_id, count, std::chrono::microseconds(0), 100.0, 1'700'000'000);
    auto const events = harness.run(take(*subscription, count));
    ASSERT_EQ(events.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(events[i]);
        ASSERT_EQ(events[i]->time_s, 1'700'000'000 + i);
        ASSERT_EQ(events[i]->price, 100.0 + 0.25 * i);
    }
    EXPECT_EQ(events[0]->exchange, "CME");
}

TEST_F(ClientStreams, TradesAtARate)
{
    auto subscription = harness.run(client->trades(es_future()));
    ASSERT_TRUE(subscription);
    // With 500 µs between trades and the default price base of 100.0, the last of 20 trades, i =
    // 19, is priced 100 + 4.75 = 104.75.
    tws.latest().stream_trades(subscription->request_id(), 20, std::chrono::microseconds(500));
    auto const events = harness.run(take(*subscription, 20));
    ASSERT_EQ(events.size(), 20u);
    EXPECT_TRUE(events.back());
    EXPECT_EQ(events.back()->price, 100.0 + 0.25 * 19);
}

TEST_F(ClientStreams, DroppingCancelsOnTheWire)
{
    auto prices = harness.run(client->market_data(es_future()));
    auto trades = harness.run(client->trades(es_future()));
    ASSERT_TRUE(prices && trades);
    auto const price_id = prices->request_id();
    auto const trade_id = trades->request_id();
    *prices = Subscription<PriceTick>();
    // Emptying a subscription by assigning a new Subscription, and calling reset() on it, must
    // each send the matching cancel with that subscription's own id.
    trades->reset();
    ASSERT_TRUE(tws.wait_for_requests(request::cancel_market_data));
    ASSERT_TRUE(tws.wait_for_requests(request::cancel_tick_by_tick));
    EXPECT_EQ(tws.requests(request::cancel_market_data).at(0).request_id, price_id);
    EXPECT_EQ(tws.requests(request::cancel_tick_by_tick).at(0).request_id, trade_id);

    // TWS answers cancels of requests it already forgot with 300; nothing comes of it.
    tws.latest().error(price_id, 300, "Can't find EId with tickerId:" + std::to_string(price_id));
    // After the 300 error for the dropped id, a new subscription must still work, and a tick for
    // its id must be its next event.
    auto again = harness.run(client->market_data(es_future()));
    ASSERT_TRUE(again);
    tws.latest().tick_price(again->request_id(), 4, 10);
    auto const event = harness.run(again->next());
    ASSERT_TRUE(event);
    EXPECT_EQ(event->price, 10);
}

TEST_F(ClientStreams, AnErrorEndsTheStreamForGood)
{
    auto subscription = harness.run(client->trades(es_future()));
    ASSERT_TRUE(subscription);
    auto const id = subscription->request_id();
    auto reply = tws.latest();
    TradeTick trade;
    trade.time_s = 1'700'000'000;
    trade.price = 5;
    reply.trade(id, trade);
    reply.error(id, 10189, "Failed to request tick-by-tick data:BidAsk tick-by-tick requests are not supported");
    reply.trade(id, trade); // after the end: dropped
    auto const events = harness.run(take(*subscription, 3));
    // Three events are asked for but only two come: the trade, then the error that ends the
    // stream.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0]);
    ASSERT_FALSE(events[1]);
    EXPECT_EQ(events[1].error().reason, StopReason::Error);
    // The end's text is "TWS error <code>: <message>".
    EXPECT_EQ(events[1].error().text,
        "TWS error 10189: Failed to request tick-by-tick data:BidAsk tick-by-tick requests are not supported");
    // Once the stream has ended, next() gives the same error again at once instead of waiting.
    auto const later = harness.run(subscription->next());
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().text, events[1].error().text);
    // Still on TWS's books, so dropping it cancels it.
    subscription->reset();
    // An error ends the stream for the reader, but the request was not dropped by the other side,
    // so reset() still sends a cancel.
    EXPECT_TRUE(tws.wait_for_requests(request::cancel_tick_by_tick));
}

TEST_F(ClientStreams, ItemsQueuedBeforeTheEndAreTakenBeforeIt)
{
    auto subscription = harness.run(client->trades(es_future()));
    ASSERT_TRUE(subscription);
    auto const id = subscription->request_id();
    auto reply = tws.latest();
    TradeTick trade;
    for (int i = 0; i < 3; ++i) {
        trade.price = 10 + i;
        reply.trade(id, trade);
    }
    reply.error(id, 10189, "Failed to request tick-by-tick data");
    // Once the answer to a later request has come, the trades and the end wait in the queue.
    tws.on(request::contract_data,
        [](fake::Request const& r, fake::Reply& reply) { reply.contract_data_end(r.request_id); });
    ASSERT_TRUE(harness.run(client->contract_details(es_future())));
    // The end does not jump the queue: all three trades, priced 10, 11 and 12, come before it.
    auto const events = harness.run(take(*subscription, 4));
    ASSERT_EQ(events.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(events[i]) << events[i].error().text;
        EXPECT_EQ(events[i]->price, 10 + i);
    }
    ASSERT_FALSE(events[3]);
    EXPECT_EQ(events[3].error().reason, StopReason::Error);
}

TEST_F(ClientStreams, DataLostEndsEveryStream)
{
    auto prices = harness.run(client->market_data(es_future()));
    auto trades = harness.run(client->trades(es_future()));
    ASSERT_TRUE(prices && trades);
    auto reply = tws.latest();
    // Errors with id -1 concern no single request. The tick sent after 1100 is still delivered, so
    // only 1101 ends the streams.
    reply.error(-1, 1100, "Connectivity between IB and Trader Workstation has been lost.");
    reply.tick_price(prices->request_id(), 4, 1);
    reply.error(-1, 1101, "Connectivity between IB and Trader Workstation has been restored - data lost.");
    auto const price_events = harness.run(take(*prices, 3));
    ASSERT_EQ(price_events.size(), 2u);
    EXPECT_TRUE(price_events[0]);
    // The reason is Ended, not Error, and the text carries the 1101 message.
    EXPECT_EQ(price_events[1].error().reason, StopReason::Ended);
    EXPECT_NE(price_events[1].error().text.find("TWS error 1101"), std::string::npos);
    // The trade stream, which got no items, ends at once with the same reason.
    auto const trade_event = harness.run(trades->next());
    ASSERT_FALSE(trade_event);
    EXPECT_EQ(trade_event.error().reason, StopReason::Ended);
    // The streams end, but the connection stays up.
    EXPECT_TRUE(client->is_connected());

    // TWS dropped them itself: no cancels go out.
    prices->reset();
    trades->reset();
    // The client's messages reach the fake in order, so a cancel sent on reset would arrive before
    // this request; empty lists after the round trip mean no cancel was sent.
    tws.on(request::contract_data,
        [](fake::Request const& r, fake::Reply& reply) { reply.contract_data_end(r.request_id); });
    ASSERT_TRUE(harness.run(client->contract_details(es_future())));
    EXPECT_TRUE(tws.requests(request::cancel_market_data).empty());
    EXPECT_TRUE(tws.requests(request::cancel_tick_by_tick).empty());
}

// The waits with a time limit, on a client whose clock the test moves. Its heartbeat waits on the
// clock too.
class ClientStreamDeadlines : public ::testing::Test {
protected:
    FakeTws tws;
    ClientHarness harness;
    // Built on the harness's manual clock, so these deadlines pass only as the test moves that
    // clock.
    std::shared_ptr<Client> client = harness.connected(tws, harness.on_manual_clock());
};

TEST_F(ClientStreamDeadlines, WaitsThatRunOutOrAreCancelledLoseNothing)
{
    auto subscription = harness.run(client->trades(es_future()));
    ASSERT_TRUE(subscription);
    // With nothing sent, a 20 ms wait must end with TimedOut rather than with an item or another
    // error.
    auto const timed_out = harness.run_to_limit(harness.start(subscription->next_for(20ms)), 2, 20ms);
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().reason, StopReason::TimedOut);

    // A wait that loses a race against a timer is cancelled, not completed. The race runs on a
    // strand, as the client's own waits do: the harness's io_context has two threads. The coroutine
    // outlives this statement, so what it uses comes in as parameters, which its frame keeps, not as
    // captures of a closure that is gone by then.
    auto raced = asio::co_spawn(
        asio::make_strand(harness.executor()),
        [](Subscription<TradeTick>& stream,
            runtime::Clock& clock) -> asio::awaitable<std::variant<StreamEvent<TradeTick>, bool>> {
            using namespace asio::experimental::awaitable_operators;
            runtime::Timer timer(clock);
            timer.expires_after(20ms);
            // The || operator runs both waits, cancels the loser and returns a variant whose index
            // tells which side finished: 0 for the stream, 1 for the timer.
            co_return co_await (stream.next() || timer.wait());
        }(*subscription, harness.clock),
        asio::use_future);
    EXPECT_EQ(harness.run_to_limit(std::move(raced), 2, 20ms).index(), 1u);

    TradeTick trade;
    trade.price = 7;
    // Neither the wait that timed out nor the cancelled one may have used up the stream, so this
    // trade must be the next item.
    tws.latest().trade(subscription->request_id(), trade);
    auto const event = harness.run(subscription->next());
    ASSERT_TRUE(event) << event.error().text;
    EXPECT_EQ(event->price, 7);
}

TEST_F(ClientStreamDeadlines, WaitsUntilOneDeadlineTakeItemsBeforeItAndTimeOutAtIt)
{
    auto subscription = harness.run(client->trades(es_future()));
    ASSERT_TRUE(subscription);
    // One absolute deadline is used for several waits.
    auto const deadline = harness.clock.now() + 50ms;
    TradeTick trade;
    trade.price = 7;
    tws.latest().trade(subscription->request_id(), trade);
    // The trade already sent is taken before the deadline passes.
    auto const first = harness.run(subscription->next_until(deadline));
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_EQ(first->price, 7);

    // The same deadline again, with nothing coming: it ends at the deadline, and a wait begun
    // after it ends at once.
    auto const timed_out = harness.run_to_limit(harness.start(subscription->next_until(deadline)), 2, 50ms);
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().reason, StopReason::TimedOut);
    // The deadline has already passed, so this wait ends with TimedOut without waiting.
    auto const after = harness.run(subscription->next_until(deadline));
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().reason, StopReason::TimedOut);

    trade.price = 8;
    tws.latest().trade(subscription->request_id(), trade);
    // A new, later deadline still gets the next trade: the earlier timeouts left the stream
    // usable.
    auto const later = harness.run(subscription->next_until(harness.clock.now() + 5s));
    ASSERT_TRUE(later) << later.error().text;
    EXPECT_EQ(later->price, 8);
}

// The timer of a deadline outlives the wait that an item ended, ready for the next wait until the
// same deadline; a wait until another deadline must still end at its own.
TEST_F(ClientStreamDeadlines, AWaitUntilAnEarlierDeadlineEndsAtItWhileTheLaterOnesTimerIsSet)
{
    auto subscription = harness.run(client->trades(es_future()));
    ASSERT_TRUE(subscription);
    auto const start = harness.clock.now();
    auto const sleepers = harness.clock.sleepers();
    auto first = asio::co_spawn(harness.executor(), subscription->next_until(start + 10s), asio::use_future);
    // Waiting for one more sleeper ensures the first wait has set its 10 s timer before the trade
    // arrives, so the item ends a wait whose timer is still running.
    ASSERT_TRUE(harness.clock.wait_for_sleepers(sleepers + 1, patience));
    TradeTick trade;
    trade.price = 7;
    tws.latest().trade(subscription->request_id(), trade);
    ASSERT_EQ(first.wait_for(patience), std::future_status::ready);
    auto const taken = first.get();
    ASSERT_TRUE(taken) << taken.error().text;
    EXPECT_EQ(taken->price, 7);

    // The deadline of this wait, start + 1 s, is earlier than the 10 s timer left from the first
    // wait, so advancing the clock 1 s must end this wait.
    auto second = asio::co_spawn(harness.executor(), subscription->next_until(start + 1s), asio::use_future);
    harness.clock.advance(1s);
    ASSERT_EQ(second.wait_for(patience), std::future_status::ready) << "the wait outlived its deadline";
    auto const timed_out = second.get();
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().reason, StopReason::TimedOut);
}

} // namespace
} // namespace pemola::tws::testing
