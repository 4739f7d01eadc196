// The events bound for the pages: one JSON array per delivery, a bounded number of deliveries on
// their way, every event once, in order.

#include "host/event_batch.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace pemola::host::detail {
namespace {

TEST(EventBatch, ATakeHandsOverTheEventsSinceTheLastOneAsAJsonArray)
{
    EventBatch batch;
    EXPECT_EQ(batch.take(), nullptr);
    EXPECT_TRUE(batch.add("tick", R"({"symbol":"ES","price":7725.25})"));
    EXPECT_FALSE(batch.add("status", R"({"text":"say \"hi\""})"));
    EXPECT_FALSE(batch.add("odd \"name\"", "[1,2]"));
    auto taken = batch.take();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(*taken,
        R"([["tick",{"symbol":"ES","price":7725.25}],["status",{"text":"say \"hi\""}],["odd \"name\"",[1,2]]])");
    EXPECT_EQ(batch.take(), nullptr);

    // Once that batch is delivered, the first event starts a new one and asks for a delivery again.
    EXPECT_FALSE(batch.delivered());
    EXPECT_TRUE(batch.add("tick", "{}"));
    auto next = batch.take();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(*next, R"([["tick",{}]])");
}

TEST(EventBatch, EventsThatComeWhileTheDeliveriesInFlightAreUnansweredWaitAndGoTogether)
{
    static_assert(EventBatch::max_in_flight == 2);
    EventBatch batch;
    EXPECT_TRUE(batch.add("tick", "1"));
    ASSERT_NE(batch.take(), nullptr);
    // One delivery on its way leaves room for a second, asked for by the next event alone.
    EXPECT_TRUE(batch.add("tick", "2"));
    EXPECT_FALSE(batch.add("tick", "3"));
    ASSERT_NE(batch.take(), nullptr);
    // Two unanswered: no event asks for a delivery of its own.
    EXPECT_FALSE(batch.add("tick", "4"));
    EXPECT_FALSE(batch.add("status", "5"));
    EXPECT_FALSE(batch.add("tick", "6"));
    // The first reply says that events wait, and they go in one batch, in order.
    EXPECT_TRUE(batch.delivered());
    auto waiting = batch.take();
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(*waiting, R"([["tick",4],["status",5],["tick",6]])");
    // An event that an add() asked a delivery for is not asked for again by a reply.
    EXPECT_FALSE(batch.delivered());
    EXPECT_TRUE(batch.add("tick", "7"));
    EXPECT_FALSE(batch.delivered());
    ASSERT_NE(batch.take(), nullptr);
    // Once every delivery is answered, a lone event goes at once.
    EXPECT_FALSE(batch.delivered());
    EXPECT_FALSE(batch.delivered());
    EXPECT_TRUE(batch.add("tick", "8"));
}

TEST(EventBatch, AGivenBackTextHoldsALaterBatchWithNothingOfItsOwnLeft)
{
    EventBatch batch;
    const std::string long_payload = '"' + std::string(100000, 'x') + '"';
    batch.add("tick", long_payload);
    auto first = batch.take();
    ASSERT_NE(first, nullptr);
    const char* storage = first->data();
    batch.give_back(std::move(first));

    batch.add("tick", "1");
    auto second = batch.take();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(*second, R"([["tick",1]])");
    batch.give_back(std::move(second));

    // The batch after the give-back is written into the long text's storage.
    batch.add("tick", "2");
    batch.add("status", "3");
    auto third = batch.take();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(*third, R"([["tick",2],["status",3]])");
    EXPECT_EQ(third->data(), storage);
}

TEST(EventBatch, EventsFromManyThreadsArriveOnceEachInEachThreadsOrderAcrossTakes)
{
    constexpr int threads = 4;
    constexpr int per_thread = 5000;
    EventBatch batch;
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&batch, t] {
            for (int i = 0; i < per_thread; ++i)
                batch.add("tick", fmt::format(R"({{"thread":{},"n":{}}})", t, i));
        });
    }
    std::vector<int> next(threads, 0);
    int batches = 0;
    auto drain = [&] {
        auto taken = batch.take();
        if (!taken)
            return;
        ++batches;
        // Each take is one whole array of whole items, nothing else.
        static const std::regex item(R"(\["tick",\{"thread":(\d+),"n":(\d+)\}\])");
        std::string rebuilt = "[";
        for (std::sregex_iterator it(taken->begin(), taken->end(), item), end; it != end; ++it) {
            const int t = std::stoi((*it)[1]);
            ASSERT_EQ(std::stoi((*it)[2]), next[t]) << "thread " << t;
            ++next[t];
            rebuilt += (rebuilt.size() > 1 ? "," : "") + it->str();
        }
        ASSERT_EQ(*taken, rebuilt + "]");
    };
    for (int round = 0; round < 1000; ++round)
        drain();
    for (auto& sender : senders)
        sender.join();
    drain();
    EXPECT_EQ(next, std::vector<int>(threads, per_thread));
    EXPECT_GE(batches, 1);
}

// The main loop as the bridge runs it: a delivery only when add() or delivered() asked for one,
// and each delivery answered some turns later. The loop ends when every event arrived, so a
// wake-up lost between a reply and an add hangs the test until it gives up.
TEST(EventBatch, EveryEventReachesThePagesWhenDeliveriesGoOnlyWhenAskedFor)
{
    constexpr int threads = 4;
    constexpr int per_thread = 20000;
    EventBatch batch;
    std::atomic<int> asked = 0;
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&batch, &asked] {
            for (int i = 0; i < per_thread; ++i) {
                if (batch.add("tick", "0"))
                    asked.fetch_add(1);
            }
        });
    }
    static const std::string item = R"(["tick",0])";
    int arrived = 0;
    int in_flight = 0;
    int turn = 0;
    auto deliver = [&] {
        auto taken = batch.take();
        ASSERT_NE(taken, nullptr) << "a delivery was asked for with nothing to deliver";
        arrived += static_cast<int>((taken->size() - 1) / (item.size() + 1));
        ++in_flight;
        ASSERT_LE(in_flight, EventBatch::max_in_flight);
    };
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((arrived < threads * per_thread || in_flight > 0) && std::chrono::steady_clock::now() < give_up) {
        ++turn;
        if (asked.load() > 0) {
            asked.fetch_sub(1);
            deliver();
        } else if (in_flight > 0 && turn % 3 == 0) {
            --in_flight;
            if (batch.delivered())
                deliver();
        } else {
            std::this_thread::yield();
        }
    }
    for (auto& sender : senders)
        sender.join();
    EXPECT_EQ(arrived, threads * per_thread);
    EXPECT_EQ(asked.load(), 0);
}

} // namespace
} // namespace pemola::host::detail
