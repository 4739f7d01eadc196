#pragma once
// The back end's shared state: the App record every command body and background task works on,
// its lookup and the quick connection test.
//
// Lock rules for App's asynchronous mutexes:
// - `client` may be held while `settings` is taken, never the reverse;
// - `feeds` may be held while `settings` is taken, never the reverse;
// - `client` and `feeds` are never held together: take and release one before taking the other.
// Plain (blocking) mutexes are held only for a copy or an assignment, never across a wait.

#include "common/connection_settings.h"
#include "common/exiting.h"
#include "common/tick.h"
#include "runtime/async_mutex.h"
#include "runtime/channel.h"
#include "runtime/runtime.h"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pemola::market {
// The one shared broker connection; defined by the market layer.
class Connection;
} // namespace pemola::market

namespace pemola::app {

using common::Settings;
using common::Tick;

// One entry of the live-feed registry, keyed by the cleaned symbol.
struct Feed {
    runtime::TaskHandle task; // aborting it stops the feed
    std::size_t subscribers = 0;
    std::size_t chart_subscribers = 0;
    bool every_trade = false;
};

using FeedRegistry = std::unordered_map<std::string, Feed>;

// What the shared-state code needs from the broker layer. Start-up fills these in; an empty hook
// is skipped.
struct BrokerHooks {
    // Whether the client's connection is up, answered without waiting.
    std::function<bool(const market::Connection&)> is_connected;
    // Shuts the client's connection down and waits until that has finished.
    std::function<asio::awaitable<void>(std::shared_ptr<market::Connection>)> shut_down_client;
    // Forgets the last failed connection attempt, so the next attempt is not throttled.
    std::function<void()> clear_last_failure;
    // Connects with the current settings; the outcome reaches the UI through status events.
    std::function<asio::awaitable<void>()> reconnect;
};

struct App {
    App(std::filesystem::path settings_path, std::filesystem::path bars_dir, runtime::Sender<Tick> ticks, Settings settings)
        : settings_path(std::move(settings_path))
        , bars_dir(std::move(bars_dir))
        , ticks(std::move(ticks))
        , settings(std::move(settings))
    {
    }

    const std::filesystem::path settings_path; // settings.json; feed.log is its sibling
    const std::filesystem::path bars_dir;      // the bar cache; not created at start
    const runtime::Sender<Tick> ticks;         // every feed puts its prices here
    runtime::AsyncMutex<Settings> settings;
    runtime::AsyncMutex<std::shared_ptr<market::Connection>> connection; // holding it also serialises connection attempts
    runtime::AsyncMutex<FeedRegistry> feeds;
    BrokerHooks broker;
};

// Registers the App record; done once by the setup hook before any command or task can look it up.
void manage(std::shared_ptr<App> app);

// The registered App. Asking before manage() is a programming error that stops the program.
App& app_state();

// Whether the shared broker client exists and is connected, without waiting: false while another
// task holds the client lock (a connection attempt, save_settings, the watchdog).
bool client_connected();
bool client_connected(App& app);

} // namespace pemola::app
