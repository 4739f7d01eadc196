#include "runtime/channel.h"
#include "runtime/runtime.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <thread>
#include <vector>

namespace pemola::runtime {
namespace {

using testing::patience;

struct Item {
    int producer;
    int sequence;
};

TEST(Channel, ManyProducersOneConsumerKeepEachProducersOrder)
{
    constexpr int thread_producers = 8;
    constexpr int task_producers = 8;
    constexpr int per_producer = 10000;
    auto [sender, receiver] = make_channel<Item>();

    std::map<int, int> next_expected;
    std::atomic<int> out_of_order = 0;
    long total = 0;
    TaskHandle consumer = spawn("consumer",
        [](Receiver<Item> receiver, std::map<int, int>& next, std::atomic<int>& bad,
            long& total) -> asio::awaitable<void> {
            while (auto item = co_await receiver.receive()) {
                if (next[item->producer] != item->sequence)
                    ++bad;
                next[item->producer] = item->sequence + 1;
                ++total;
            }
        }(std::move(receiver), next_expected, out_of_order, total));

    std::vector<std::thread> threads;
    for (int p = 0; p < thread_producers; ++p)
        threads.emplace_back([s = sender, p] {
            for (int i = 0; i < per_producer; ++i)
                ASSERT_TRUE(s.send({ p, i }));
        });
    std::vector<TaskHandle> tasks;
    for (int p = thread_producers; p < thread_producers + task_producers; ++p)
        tasks.push_back(spawn("producer", [](Sender<Item> s, int p) -> asio::awaitable<void> {
            for (int i = 0; i < per_producer; ++i) {
                s.send({ p, i });
                if (i % 100 == 0)
                    co_await testing::yield();
            }
        }(sender, p)));
    sender = Sender<Item>(); // only the producers hold senders now
    for (auto& t : threads)
        t.join();
    for (auto& t : tasks)
        ASSERT_TRUE(t.wait_finished(patience));
    ASSERT_TRUE(consumer.wait_finished(patience)) << "receive did not end after the last sender left";
    EXPECT_EQ(total, long { thread_producers + task_producers } * per_producer);
    EXPECT_EQ(out_of_order, 0);
}

TEST(Channel, EndsOnlyWhenEverySenderIsGoneAndTheQueueIsDrained)
{
    auto [sender, receiver] = make_channel<int>();
    Sender<int> second = sender;
    sender.send(1);
    second.send(2);
    sender = Sender<int>();
    EXPECT_FALSE(second.is_closed());
    second.send(3);
    second = Sender<int>();
    auto received = block_on([](Receiver<int>& r) -> asio::awaitable<std::vector<int>> {
        std::vector<int> all;
        while (auto v = co_await r.receive())
            all.push_back(*v);
        co_return all;
    }(receiver));
    EXPECT_EQ(received, (std::vector<int> { 1, 2, 3 }));
}

TEST(Channel, SendsFailOnceTheReceiverIsGone)
{
    auto [sender, receiver] = make_channel<std::string>();
    EXPECT_TRUE(sender.send("queued"));
    {
        auto gone = std::move(receiver);
    }
    EXPECT_TRUE(sender.is_closed());
    EXPECT_FALSE(sender.send("refused"));
    EXPECT_FALSE(Sender<std::string>().send("nowhere"));
}

TEST(Channel, AReceiverWaitingOnAnEmptyChannelWakesForASendFromAnotherThread)
{
    auto [sender, receiver] = make_channel<int>();
    std::atomic<int> got = 0;
    TaskHandle consumer = spawn("consumer", [](Receiver<int>& r, std::atomic<int>& got) -> asio::awaitable<void> {
        got = (co_await r.receive()).value_or(-1);
    }(receiver, got));
    std::thread([s = sender] { s.send(42); }).join();
    ASSERT_TRUE(consumer.wait_finished(patience));
    EXPECT_EQ(got, 42);
}

TEST(Channel, AnAbortedReceiverLosesNothing)
{
    // A producer sends while consumer tasks are aborted at random moments, including while they
    // wait on the empty channel and while an item is being delivered to them. A new consumer takes
    // over each time. Every item must arrive exactly once, in order.
    constexpr int items = 20000;
    auto [sender, receiver] = make_channel<int>();
    std::mutex received_mutex;
    std::vector<int> received;

    auto consume = [](Receiver<int>& r, std::mutex& m, std::vector<int>& out) -> asio::awaitable<void> {
        while (auto v = co_await r.receive()) {
            std::lock_guard lock(m);
            out.push_back(*v);
        }
    };

    std::thread producer([s = std::move(sender)]() mutable {
        for (int i = 0; i < items; ++i) {
            s.send(i);
            if (i % 64 == 0)
                std::this_thread::yield();
        }
    });
    std::mt19937 random(3);
    TaskHandle consumer = spawn("consumer", consume(receiver, received_mutex, received));
    for (int round = 0; round < 300; ++round) {
        for (int spin = static_cast<int>(random() % 5000); spin > 0; --spin)
            std::atomic_signal_fence(std::memory_order_seq_cst);
        consumer.abort();
        ASSERT_TRUE(consumer.wait_finished(patience));
        consumer = spawn("consumer", consume(receiver, received_mutex, received));
    }
    producer.join();
    ASSERT_TRUE(consumer.wait_finished(patience));
    ASSERT_EQ(received.size(), std::size_t { items });
    for (int i = 0; i < items; ++i)
        ASSERT_EQ(received[static_cast<std::size_t>(i)], i);
}

TEST(Channel, TryReceiveTakesOnlyWhatIsQueued)
{
    auto [sender, receiver] = make_channel<int>();
    EXPECT_FALSE(receiver.try_receive());
    sender.send(5);
    EXPECT_EQ(receiver.try_receive(), 5);
    EXPECT_FALSE(receiver.try_receive());
}

} // namespace
} // namespace pemola::runtime
