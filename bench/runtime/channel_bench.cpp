// The tick path's channel: one producer thread sending ticks, one consumer task receiving them.
// Compare BM_TickChannel with BM_BaselineQueue (a plain mutex, deque and condition variable
// between two threads) from the same run; the goal is the back end's 200,000 ticks a second with
// a wide margin. BM_PacedRelays: evenly paced ticks through a chain of tasks, as a live price goes
// from the wire through its feed and relay to the forwarder; its counters are the process's
// kernel time and context switches per tick (each hand-over that wakes another worker thread adds
// a switch).

#include "common/tick.h"
#include "runtime/channel.h"
#include "runtime/runtime.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using pemola::common::Tick;

// Ticks per iteration in the two throughput benchmarks; SetItemsProcessed multiplies the iteration
// count by it, so items per second reads as ticks per second.
constexpr int ticks_per_run = 100000;

Tick make_tick(int i)
{
    // Fields follow Tick's order. The time is 1700000000000 + i, the price cycles through eight
    // steps of 0.25, the next value is i % 5 and the last is -1, 0 or 1. For i = 9 that gives
    // 4700.50, 4.0 and -1.
    return Tick { "ES", 1700000000000 + i, 4700.25 + (i % 8) * 0.25, double(i % 5), std::int8_t(i % 3 - 1) };
}

void BM_TickChannel(benchmark::State& state)
{
    for (auto _ : state) {
        // A fresh channel each iteration, so every run starts empty.
        auto [sender, receiver] = pemola::runtime::make_channel<Tick>();
        auto consumer =
            pemola::runtime::spawn("bench consumer", [](pemola::runtime::Receiver<Tick> r) -> asio::awaitable<void> {
                double sum = 0;
                // The loop stops at the first empty result from receive.
                while (auto tick = co_await r.receive())
                    sum += tick->price;
                benchmark::DoNotOptimize(sum);
            }(std::move(receiver)));
        // The only sender is moved into this lambda, so it goes away with the producer thread
        // after the last send.
        std::thread producer([s = std::move(sender)]() mutable {
            for (int i = 0; i < ticks_per_run; ++i)
                s.send(make_tick(i));
        });
        // Join first so every send has been made, then wait for the consumer to drain the channel.
        producer.join();
        consumer.wait_finished(std::chrono::minutes(1));
    }
    state.SetItemsProcessed(state.iterations() * ticks_per_run);
}
// Real time, because the work happens on other threads; the main thread's CPU time would miss it.
BENCHMARK(BM_TickChannel)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BaselineQueue(benchmark::State& state)
{
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<Tick> queue;
        bool done = false;
        std::thread consumer([&] {
            double sum = 0;
            for (;;) {
                std::unique_lock lock(mutex);
                // Waking with an empty queue means done is set and every tick pushed before it was
                // taken, so none are dropped.
                ready.wait(lock, [&] { return !queue.empty() || done; });
                if (queue.empty())
                    break;
                Tick tick = std::move(queue.front());
                queue.pop_front();
                // Unlocking before the sum keeps the producer from waiting on work that needs no
                // lock.
                lock.unlock();
                sum += tick.price;
            }
            benchmark::DoNotOptimize(sum);
        });
        for (int i = 0; i < ticks_per_run; ++i) {
            {
                std::lock_guard lock(mutex);
                queue.push_back(make_tick(i));
            }
            // Notify after the guard is released, so the woken consumer does not block at once on
            // the mutex.
            ready.notify_one();
        }
        {
            std::lock_guard lock(mutex);
            // Done is set under the lock, so the consumer cannot check the predicate, miss the
            // flag and sleep forever.
            done = true;
        }
        ready.notify_one();
        consumer.join();
    }
    state.SetItemsProcessed(state.iterations() * ticks_per_run);
}
BENCHMARK(BM_BaselineQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PacedRelays(benchmark::State& state)
{
    namespace runtime = pemola::runtime;
    // About 1 ms apart, so one run of 200 ticks takes at least 200 ms.
    constexpr int ticks = 200;
    constexpr int relays = 3;
    double kernel_s = 0;
    double switches = 0;
    for (auto _ : state) {
        rusage before {};
        // RUSAGE_SELF covers every thread of the process, so the counts include the runtime's
        // workers along with anything else running.
        getrusage(RUSAGE_SELF, &before);
        auto [first, receiver] = runtime::make_channel<Tick>();
        // Each pass hands the current receiver to a new relay and keeps the far end of a new
        // channel. With three relays the path is paced sender, three relays, then the sink, over
        // four channels.
        for (int k = 0; k < relays; ++k) {
            auto [sender, next] = runtime::make_channel<Tick>();
            runtime::spawn(
                "bench relay", [](runtime::Receiver<Tick> in, runtime::Sender<Tick> out) -> asio::awaitable<void> {
                    while (auto tick = co_await in.receive())
                        out.send(std::move(*tick));
                }(std::move(receiver), std::move(sender)));
            receiver = std::move(next);
        }
        auto sink = runtime::spawn("bench sink", [](runtime::Receiver<Tick> in) -> asio::awaitable<void> {
            double sum = 0;
            while (auto tick = co_await in.receive())
                sum += tick->price;
            benchmark::DoNotOptimize(sum);
        }(std::move(receiver)));
        runtime::spawn("bench paced sender", [](runtime::Sender<Tick> out) -> asio::awaitable<void> {
            asio::steady_timer timer(co_await asio::this_coro::executor);
            for (int i = 0; i < ticks; ++i) {
                // The timer is rearmed from now on every tick, so send and wake-up time add to
                // each 1 ms gap.
                timer.expires_after(std::chrono::milliseconds(1));
                co_await timer.async_wait(asio::use_awaitable);
                out.send(make_tick(i));
            }
        }(std::move(first)));
        // Only the sink is awaited; it sits at the end of the chain, after every relay.
        sink.wait_finished(std::chrono::minutes(1));
        rusage after {};
        getrusage(RUSAGE_SELF, &after);
        // For example, 1 s and 250000 µs gives 1.25.
        auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        kernel_s += seconds(after.ru_stime) - seconds(before.ru_stime);
        // Voluntary and involuntary switches are added together.
        switches += double(after.ru_nvcsw - before.ru_nvcsw + after.ru_nivcsw - before.ru_nivcsw);
    }
    // Counters are averaged over all ticks of all iterations. For example, 3 iterations make 600
    // ticks, and 0.06 s of kernel time gives 100 µs per tick.
    const double total = double(state.iterations()) * ticks;
    state.counters["kernel_us_per_tick"] = kernel_s * 1e6 / total;
    state.counters["switches_per_tick"] = switches / total;
}
BENCHMARK(BM_PacedRelays)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
