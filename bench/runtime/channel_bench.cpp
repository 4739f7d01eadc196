// The tick path's channel: one producer thread sending ticks, one consumer task receiving them.
// Compare BM_TickChannel with BM_BaselineQueue (a plain mutex, deque and condition variable
// between two threads) from the same run; the goal is the back end's 200,000 ticks a second with
// a wide margin.

#include "common/tick.h"
#include "runtime/channel.h"
#include "runtime/runtime.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

using pemola::common::Tick;

constexpr int ticks_per_run = 100000;

Tick make_tick(int i)
{
    return Tick { "ES", 1700000000000 + i, 4700.25 + (i % 8) * 0.25, double(i % 5), std::int8_t(i % 3 - 1) };
}

void BM_TickChannel(benchmark::State& state)
{
    for (auto _ : state) {
        auto [sender, receiver] = pemola::runtime::make_channel<Tick>();
        auto consumer =
            pemola::runtime::spawn("bench consumer", [](pemola::runtime::Receiver<Tick> r) -> asio::awaitable<void> {
                double sum = 0;
                while (auto tick = co_await r.receive())
                    sum += tick->price;
                benchmark::DoNotOptimize(sum);
            }(std::move(receiver)));
        std::thread producer([s = std::move(sender)]() mutable {
            for (int i = 0; i < ticks_per_run; ++i)
                s.send(make_tick(i));
        });
        producer.join();
        consumer.wait_finished(std::chrono::minutes(1));
    }
    state.SetItemsProcessed(state.iterations() * ticks_per_run);
}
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
                ready.wait(lock, [&] { return !queue.empty() || done; });
                if (queue.empty())
                    break;
                Tick tick = std::move(queue.front());
                queue.pop_front();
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
            ready.notify_one();
        }
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        ready.notify_one();
        consumer.join();
    }
    state.SetItemsProcessed(state.iterations() * ticks_per_run);
}
BENCHMARK(BM_BaselineQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
