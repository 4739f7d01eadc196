#pragma once
// What the broker works on: the connection slot and the live-feed registry, which the application
// owns, and the Context record that points the broker's code at them.
//
// Lock rules for these asynchronous mutexes and the settings':
// - the connection slot may be held while the settings are taken, never the reverse;
// - the feed registry may be held while the settings are taken, never the reverse;
// - the connection slot and the feed registry are never held together: take and release one
//   before taking the other.
// Plain (blocking) mutexes, LastFailure's among them, are held only for a copy or an assignment,
// never across a wait.

#include "broker/connect.h"
#include "broker/stream.h"
#include "common/connection_settings.h"
#include "common/tick.h"
#include "market/connection.h"
#include "runtime/async_mutex.h"
#include "runtime/channel.h"
#include "runtime/clock.h"
#include "runtime/runtime.h"
#include "tws/client.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

namespace pemola::broker {

// The slot for the one connection: empty, or the connection. Holding its lock also serialises
// connection attempts.
using ConnectionSlot = runtime::AsyncMutex<std::shared_ptr<market::Connection>>;

// One entry of the live-feed registry, keyed by the cleaned symbol.
struct Feed {
    runtime::TaskHandle task; // aborting it stops the feed
    std::size_t subscribers = 0;
    std::size_t chart_subscribers = 0;
    Stream stream = Stream::Normal;
};
using FeedRegistry = std::unordered_map<std::string, Feed>;

// Cheap to copy; every pointer outlives the tasks that hold a copy (the application's state lives
// until the process ends). Tests point it at state of their own with a manual clock.
struct Context {
    runtime::AsyncMutex<common::Settings>* settings = nullptr;
    ConnectionSlot* connection = nullptr;
    runtime::AsyncMutex<FeedRegistry>* feeds = nullptr;
    // The tick channel: every feed puts its prices here.
    runtime::Sender<common::Tick> ticks;
    // feed.log, beside settings.json.
    std::filesystem::path feed_log;
    runtime::Clock* clock = &runtime::steady_clock();
    LastFailure* last_failure = &broker::last_failure();
    tws::Options tws_options {};
};

} // namespace pemola::broker
