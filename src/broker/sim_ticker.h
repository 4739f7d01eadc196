#pragma once
// The simulated source's live ticker: every 250 ms one made-up Tick per symbol, straight onto the
// tick channel. Each tick is computed from the clock alone, so the ticks agree with the simulated
// bars and levels of the same second.

#include "broker/stream.h"
#include "common/tick.h"
#include "runtime/channel.h"
#include "runtime/clock.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <string>

namespace pemola::broker {

using common::Tick;

inline constexpr std::chrono::milliseconds sim_tick_period { 250 };

// The Tick that the ticker sends at Unix millisecond `t_ms`: the second's simulated price with a
// jitter of at most ±0.002 %, a made-up size (1 to 9, or for every trade one tick in forty a big
// trade of 50 to 242) and side 0.
Tick sim_tick(const std::string& symbol, std::int64_t t_ms, Stream stream);

// The ticker task: one sim_tick every sim_tick_period of `clock`, the first at once, stamped by
// `wall_clock`. Ends when the tick channel refuses a tick (the forwarder is gone) or when aborted.
asio::awaitable<void> sim_feed(std::string symbol, Stream stream, runtime::Sender<Tick> ticks, runtime::Clock& clock,
    const runtime::WallClock& wall_clock);
asio::awaitable<void> sim_feed(std::string symbol, Stream stream, runtime::Sender<Tick> ticks);

} // namespace pemola::broker
