// The back end's tick path without the windows: relays on several threads put ticks on the tick
// channel, the tick forwarder writes each as its `tick` payload and hands it to a counting sink
// in place of the windows.
// Compare BM_ForwardTicks with BM_ReceiveOnly (the same channel and producers, a consumer that only
// receives) from the same run: the ratio is what the forwarder's JSON and hand-over cost. The
// budget is 200,000 ticks a second on one core; every run also checks that no tick was lost.

#include "broker/ticks.h"
#include "events/events.h"
#include "runtime/channel.h"
#include "runtime/runtime.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using pemola::common::Tick;
namespace runtime = pemola::runtime;

constexpr int ticks_per_producer = 50000;

Tick make_tick(int producer, int i)
{
    static const char* symbols[] = { "ES", "NQ", "SPY", "AAPL" };
    return Tick { symbols[producer % 4], 1700000000000 + i, 4700.25 + (i % 8) * 0.25, double(1 + i % 5),
        std::int8_t(i % 3 - 1) };
}

void produce(runtime::Sender<Tick> ticks, int producers)
{
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([ticks, p] {
            for (int i = 0; i < ticks_per_producer; ++i)
                ticks.send(make_tick(p, i));
        });
    for (auto& t : threads)
        t.join();
}

void BM_ForwardTicks(benchmark::State& state)
{
    int producers = static_cast<int>(state.range(0));
    std::int64_t lost = 0;
    for (auto _ : state) {
        auto [ticks, receiver] = runtime::make_channel<Tick>();
        std::atomic<std::int64_t> emitted { 0 };
        std::atomic<std::int64_t> bytes { 0 };
        pemola::events::set_sink([&](std::string_view, std::string payload) {
            bytes.fetch_add(static_cast<std::int64_t>(payload.size()), std::memory_order_relaxed);
            emitted.fetch_add(1, std::memory_order_relaxed);
        });
        auto forwarder = runtime::spawn("forwarder", pemola::broker::forward_ticks(std::move(receiver)));
        produce(std::move(ticks), producers);
        forwarder.wait_finished(std::chrono::minutes(1));
        pemola::events::set_sink(nullptr);
        lost += std::int64_t { producers } * ticks_per_producer - emitted.load();
        benchmark::DoNotOptimize(bytes.load());
    }
    state.SetItemsProcessed(state.iterations() * producers * ticks_per_producer);
    state.counters["lost"] = static_cast<double>(lost);
}
BENCHMARK(BM_ForwardTicks)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReceiveOnly(benchmark::State& state)
{
    int producers = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto [ticks, receiver] = runtime::make_channel<Tick>();
        std::atomic<std::int64_t> received { 0 };
        auto consumer = runtime::spawn(
            "consumer", [](runtime::Receiver<Tick> r, std::atomic<std::int64_t>& count) -> asio::awaitable<void> {
                for (;;) {
                    auto next = r.receive();
                    auto tick = co_await std::move(next);
                    if (!tick)
                        co_return;
                    count.fetch_add(1, std::memory_order_relaxed);
                }
            }(std::move(receiver), received));
        produce(std::move(ticks), producers);
        consumer.wait_finished(std::chrono::minutes(1));
        benchmark::DoNotOptimize(received.load());
    }
    state.SetItemsProcessed(state.iterations() * producers * ticks_per_producer);
}
BENCHMARK(BM_ReceiveOnly)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
