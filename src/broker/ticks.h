#pragma once
// The last leg of every live price: the tick forwarder turns each Tick of the tick channel into one
// `tick` event, in channel order, without batching or merging.

#include "common/tick.h"
#include "runtime/channel.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace pemola::broker {

using common::Tick;

// Emits every Tick of `ticks` until the channel closes or the application is exiting; the Tick that
// finds the application exiting is dropped. Once this returns, its receiver is gone and every send
// into the tick channel fails, which is how the producers learn to stop.
asio::awaitable<void> forward_ticks(runtime::Receiver<Tick> ticks);

} // namespace pemola::broker
