/*
 * Exercises the Sender and Receiver pair that make_channel returns. Senders are copied freely and
 * the single Receiver is moved. receive yields nullopt only once every Sender is gone and the
 * queue is empty, and send answers false once the Receiver is gone or for a default Sender. The
 * tests cover per-producer ordering with threads and tasks sending together, a waiting receiver
 * woken from another thread, and items surviving consumers aborted mid-receive. One test uses
 * voluntary context switches to check that a socket read passed through a chain of relay tasks
 * costs about one thread wake-up.
 */
#include "runtime/channel.h"
#include "runtime/runtime.h"
#include "test_support.h"

#include <asio/local/connect_pair.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <map>
#include <random>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pemola::runtime {
namespace {

using testing::patience;

// Each producer numbers its items from 0, so the consumer can check every producer's order
// separately.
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

    // Missing keys read as 0, which is each producer's first sequence number.
    std::map<int, int> next_expected;
    std::atomic<int> out_of_order = 0;
    long total = 0;
    TaskHandle consumer = spawn("consumer",
        [](Receiver<Item> receiver, std::map<int, int>& next, std::atomic<int>& bad,
            long& total) -> asio::awaitable<void> {
            // The loop ends when receive yields nullopt, after the last Sender is dropped and the
            // queue is empty.
            while (auto item = co_await receiver.receive()) {
                // For example, producer 3 sending 0, 1, 2 with 2 arriving right after 0: next[3]
                // is 1, not 2, so one fault is counted, and next[3] moves to 3 so the gap is
                // counted once.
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
                // Yielding every hundred sends, starting at item 0, lets the consumer and the
                // other tasks run in between.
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
    // Sixteen producers of 10,000 items each make 160,000.
    EXPECT_EQ(total, long { thread_producers + task_producers } * per_producer);
    EXPECT_EQ(out_of_order, 0);
}

TEST(Channel, EndsOnlyWhenEverySenderIsGoneAndTheQueueIsDrained)
{
    auto [sender, receiver] = make_channel<int>();
    Sender<int> second = sender;
    // Both senders feed the same channel, so dropping the first does not close it while the second
    // remains.
    sender.send(1);
    second.send(2);
    sender = Sender<int>();
    EXPECT_FALSE(second.is_closed());
    second.send(3);
    second = Sender<int>();
    // block_on collects until receive ends, which can only happen because both Senders were reset
    // just before.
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
        // The moved-into local is destroyed at the closing brace, which drops the channel's only
        // Receiver.
        auto gone = std::move(receiver);
    }
    EXPECT_TRUE(sender.is_closed());
    // The item queued before the Receiver left was accepted; sends after it are refused.
    EXPECT_FALSE(sender.send("refused"));
    // A default Sender belongs to no channel, so its send always fails.
    EXPECT_FALSE(Sender<std::string>().send("nowhere"));
}

TEST(Channel, AReceiverWaitingOnAnEmptyChannelWakesForASendFromAnotherThread)
{
    auto [sender, receiver] = make_channel<int>();
    std::atomic<int> got = 0;
    TaskHandle consumer = spawn("consumer", [](Receiver<int>& r, std::atomic<int>& got) -> asio::awaitable<void> {
        // value_or(-1) makes an end-of-channel answer show as -1 rather than a real item.
        got = (co_await r.receive()).value_or(-1);
    }(receiver, got));
    // The thread's copy of the Sender is dropped after the send, but the structured-binding sender
    // keeps the channel open, so the receiver gets 42 and not the end.
    std::thread([s = sender] { s.send(42); }).join();
    ASSERT_TRUE(consumer.wait_finished(patience));
    EXPECT_EQ(got, 42);
}

// A feed's ticks arrive one read at a time from a socket and pass from task to task through
// channels (reader, relays, consumer). The thread that took the read from the reactor runs the read's
// handler and every hand-over after it, and keeps the reactor: one wake-up per read, none for the
// hand-overs or for passing the reactor on to another worker.
TEST(Channel, ASocketReadAndTheHandOversAfterItWakeOneWorker)
{
    constexpr int reads = 400;
    constexpr int relays = 3;
    asio::local::stream_protocol::socket reading(workers());
    asio::local::stream_protocol::socket writing(workers());
    // Connects the two sockets to each other, so bytes written to one are read from the other.
    asio::local::connect_pair(reading, writing);
    auto [to_relay, relay_in] = make_channel<int>();
    std::vector<TaskHandle> tasks;
    testing::JoinOnExit join(tasks);
    tasks.push_back(
        spawn("reader", [](asio::local::stream_protocol::socket& socket, Sender<int> out) -> asio::awaitable<void> {
            std::array<unsigned char, 64> buffer {};
            for (;;) {
                // Each write below is one byte and the next comes only after that byte reaches the
                // consumer, so reads normally return a single byte.
                auto reading = socket.async_read_some(asio::buffer(buffer), asio::use_awaitable);
                std::size_t const count = co_await std::move(reading);
                for (std::size_t i = 0; i < count; ++i)
                    out.send(buffer[i]);
            }
        }(reading, std::move(to_relay))));
    Receiver<int> in = std::move(relay_in);
    // Builds reader, then three relays, then consumer, each hop a new channel.
    for (int hop = 0; hop < relays; ++hop) {
        auto [out, next_in] = make_channel<int>();
        tasks.push_back(spawn("relay", [](Receiver<int> in, Sender<int> out) -> asio::awaitable<void> {
            while (auto item = co_await in.receive())
                out.send(*item);
        }(std::move(in), std::move(out))));
        in = std::move(next_in);
    }
    std::vector<int> received;
    std::atomic<int> count = 0;
    tasks.push_back(spawn(
        "consumer", [](Receiver<int> in, std::vector<int>& got, std::atomic<int>& count) -> asio::awaitable<void> {
            while (auto item = co_await in.receive()) {
                got.push_back(*item);
                count.fetch_add(1);
            }
        }(std::move(in), received, count)));

    // RUSAGE_SELF counts voluntary context switches of every thread in the process, which is how a
    // worker going to sleep shows up.
    auto switches = [] {
        rusage use {};
        getrusage(RUSAGE_SELF, &use);
        return use.ru_nvcsw;
    };
    long const before = switches();
    for (int i = 0; i < reads; ++i) {
        // Bytes wrap at 256, so of 400 writes, the values 0 to 143 occur twice.
        unsigned char const byte = static_cast<unsigned char>(i % 256);
        ASSERT_EQ(::write(writing.native_handle(), &byte, 1), 1);
        auto const give_up = std::chrono::steady_clock::now() + patience;
        // Busy-waiting keeps the test thread from adding switches of its own, and it waits until
        // item i has reached the consumer, so each write is a separate read.
        while (count.load() <= i && std::chrono::steady_clock::now() < give_up) { }
    }
    long const waits = switches() - before;
    std::vector<int> expected(reads);
    for (int i = 0; i < reads; ++i)
        expected[i] = i % 256;
    EXPECT_EQ(received, expected);
    // Each read puts the one thread that took it back to sleep: about one wait a read. Handing the
    // reactor to another worker, or a hop to another thread, costs two to four.
    EXPECT_LT(waits, reads * 3 / 2) << "threads' waits for " << reads << " reads";
}

TEST(Channel, AnAbortedReceiverLosesNothing)
{
    // A producer sends while consumer tasks are aborted at random moments, including while they
    // wait on the empty channel and while an item is being delivered to them. A new consumer takes
    // over each time. Every item must arrive exactly once, in order.
    constexpr int items = 20000;
    // The consumers share one Receiver by reference, so each new consumer takes up where the
    // aborted one stopped.
    auto [sender, receiver] = make_channel<int>();
    std::mutex received_mutex;
    std::vector<int> received;

    auto consume = [](Receiver<int>& r, std::mutex& m, std::vector<int>& out) -> asio::awaitable<void> {
        while (auto v = co_await r.receive()) {
            // Consumers may run on different worker threads one after another, so pushes to the
            // shared vector are guarded.
            std::lock_guard lock(m);
            out.push_back(*v);
        }
    };

    // The thread owns the only Sender, and dropping it on return is what lets the last consumer's
    // receive end.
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
        // A random spin of up to 4999 iterations varies the moment of each abort; the signal fence
        // is a compiler barrier that keeps the empty loop from being removed.
        for (int spin = static_cast<int>(random() % 5000); spin > 0; --spin)
            std::atomic_signal_fence(std::memory_order_seq_cst);
        consumer.abort();
        // Waiting for the aborted consumer to finish before spawning the next means only one
        // consumer runs at a time, so received follows the channel's order.
        ASSERT_TRUE(consumer.wait_finished(patience));
        consumer = spawn("consumer", consume(receiver, received_mutex, received));
    }
    producer.join();
    ASSERT_TRUE(consumer.wait_finished(patience));
    // The exact count shows that no item was lost or delivered twice across the 300 aborts.
    ASSERT_EQ(received.size(), std::size_t { items });
    for (int i = 0; i < items; ++i)
        ASSERT_EQ(received[static_cast<std::size_t>(i)], i);
}

TEST(Channel, TryReceiveTakesOnlyWhatIsQueued)
{
    auto [sender, receiver] = make_channel<int>();
    // try_receive answers nullopt at once on an empty queue instead of waiting.
    EXPECT_FALSE(receiver.try_receive());
    sender.send(5);
    EXPECT_EQ(receiver.try_receive(), 5);
    EXPECT_FALSE(receiver.try_receive());
}

} // namespace
} // namespace pemola::runtime
