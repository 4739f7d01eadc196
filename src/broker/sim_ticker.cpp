#include "broker/sim_ticker.h"

#include "market/sim_price.h"

#include <cmath>

namespace pemola::broker {

namespace {

// Jitter within one second: a remainder modulo a prime, scaled to ±0.002 % of the price.
constexpr std::int64_t jitter_modulus = 997;
constexpr double jitter_scale = 0.00004;
// Sizes: the 32-bit golden-ratio multiplier scrambles the tick's slot into 0..999; slots below the
// threshold are big trades when the feed stands for every trade.
constexpr std::uint64_t size_multiplier = 2654435761u;
constexpr std::int64_t size_modulus = 1000;
constexpr std::int64_t big_trade_slots = 25;

} // namespace

Tick sim_tick(const std::string& symbol, std::int64_t t_ms, Stream stream)
{
    double jitter =
        ((static_cast<double>(t_ms % jitter_modulus) / static_cast<double>(jitter_modulus)) - 0.5) * jitter_scale + 1;
    double price = market::sim_price(symbol, t_ms / 1000) * jitter;

    // A wrapping 64-bit product, taken as signed; the remainder keeps the product's sign.
    auto slot = static_cast<std::int64_t>(static_cast<std::uint64_t>(t_ms / sim_tick_period.count()) * size_multiplier);
    std::int64_t q = slot % size_modulus;
    if (q < 0)
        q = -q;
    double size = (stream == Stream::EveryTrade && q < big_trade_slots) ? static_cast<double>(8 * q + 50)
                                                                        : std::fmod(static_cast<double>(q), 9.0) + 1;

    return Tick { symbol, t_ms, price, size, 0 };
}

asio::awaitable<void> sim_feed(std::string symbol, Stream stream, runtime::Sender<Tick> ticks, runtime::Clock& clock,
    const runtime::WallClock& wall_clock)
{
    // Each tick is stamped with the wall clock when it is sent: ticks caught up after a pause would
    // repeat one trade at one moment and swell the bar's volume, so the missed ones are skipped.
    runtime::Interval interval(clock, sim_tick_period, runtime::MissedTicks::Skip);
    for (;;) {
        auto due = interval.tick();
        co_await std::move(due);
        if (!ticks.send(sim_tick(symbol, wall_clock.now_ms(), stream)))
            co_return;
    }
}

asio::awaitable<void> sim_feed(std::string symbol, Stream stream, runtime::Sender<Tick> ticks)
{
    auto feed =
        sim_feed(std::move(symbol), stream, std::move(ticks), runtime::steady_clock(), runtime::system_wall_clock());
    co_await std::move(feed);
}

} // namespace pemola::broker
