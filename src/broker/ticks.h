#pragma once
// The last leg of every live price: the tick forwarder turns each Tick of the tick channel into one
// `tick` event for every window, in channel order, without batching or merging.

#include "common/tick.h"
#include "runtime/channel.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace pemola::broker {

using common::Tick;

// Unix milliseconds now, for time stamps on ticks: the system clock, or a clock a test pins.
using WallClockMs = std::function<std::int64_t()>;
std::int64_t system_time_ms();

// The `tick` event's payload: {"symbol":…,"t":…,"price":…,"size":…,"side":…}, t and side as
// integers, price and size as JSON numbers (null when not finite).
std::string tick_json(const Tick& tick);
void append_tick_json(std::string& out, const Tick& tick);

// Hands one `tick` payload to the windows. Failures stay inside it.
using TickEmitter = std::function<void(std::string payload_json)>;

// Emits every Tick of `ticks` until the channel closes or the application is exiting; the Tick that
// finds the application exiting is dropped. Once this returns, its receiver is gone and every send
// into the tick channel fails, which is how the producers learn to stop.
asio::awaitable<void> forward_ticks(runtime::Receiver<Tick> ticks, TickEmitter emit);

} // namespace pemola::broker
