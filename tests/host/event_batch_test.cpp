// The events of one main-loop turn: one JSON array per delivery, every event once, in order.

#include "host/event_batch.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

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

    // The first event after a take starts a new batch, and asks for a delivery again.
    EXPECT_TRUE(batch.add("tick", "{}"));
    auto next = batch.take();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(*next, R"([["tick",{}]])");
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

} // namespace
} // namespace pemola::host::detail
