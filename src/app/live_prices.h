#pragma once
// Start-up's share of the live prices: the tick forwarder on the tick channel, and the subscribe,
// unsubscribe and restart_feed bodies in the dispatcher's table.

#include "common/tick.h"
#include "runtime/channel.h"

namespace pemola::app {

// Starts the tick forwarder (every Tick becomes a `tick` event to every window) on the receiving
// side of the tick channel. Not awaited; it ends once the application is exiting.
void start_tick_forwarder(runtime::Receiver<common::Tick> ticks);

// Plugs the feed registry's command bodies into the dispatcher's table, working on app_state().
void register_feed_commands();

} // namespace pemola::app
