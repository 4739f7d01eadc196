#pragma once
// The broker's view of the application's shared state, and ensure_connection: get the shared TWS client
// or make the connection, one attempt at a time for the whole process.
//
// Lock order (shared with the rest of the back end): the client slot before the settings, never the
// reverse; the client slot and the feed registry never together. LastFailure is a plain mutex taken
// for a moment while the slot is held.

#include "broker/connect.h"
#include "common/connection_settings.h"
#include "runtime/async_mutex.h"
#include "runtime/clock.h"
#include "tws/client.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace pemola::app {
struct App;
}

namespace pemola::broker {

// What the broker code needs of App. Cheap to copy; every pointer outlives the tasks that hold a
// copy (App lives until the process ends). Tests point it at state of their own with a manual
// clock.
struct Session {
    runtime::AsyncMutex<common::Settings>* settings = nullptr;
    ConnectionSlot* connection = nullptr;
    // Whether the live-feed registry holds any entry (takes the registry lock, nothing else).
    std::function<asio::awaitable<bool>()> has_feeds;
    // feed.log, beside settings.json.
    std::filesystem::path feed_log;
    runtime::Clock* clock = &runtime::steady_clock();
    LastFailure* last_failure = &broker::last_failure();
    tws::Options tws_options {};
};

// After a failed attempt every caller gets its text, without a new attempt, for this long after
// the attempt ended.
inline constexpr std::chrono::seconds failure_quiet_period { 8 };
// How long ensure_connection keeps trying while TWS still holds the client id, counted from before the
// first attempt, and the pause between those attempts.
inline constexpr std::chrono::seconds client_id_wait { 20 };
inline constexpr std::chrono::seconds client_id_retry_pause { 2 };

// Time from `since` to `now`; a clock reading that ran backwards counts as no time at all.
runtime::Clock::Duration elapsed_since(runtime::Clock::TimePoint since, runtime::Clock::TimePoint now);
// Whether a failure that ended at `failed_at` still answers callers at `now`.
bool failure_is_fresh(runtime::Clock::TimePoint failed_at, runtime::Clock::TimePoint now);
// Whether ensure_connection may wait once more for a busy client id, for an attempt begun at `started`.
bool may_wait_for_client_id(runtime::Clock::TimePoint started, runtime::Clock::TimePoint now);

// The stored client, or a new connection made with a copy of the current settings and stored. The
// client slot stays locked through the whole attempt (the client-id wait included), so attempts
// never overlap and every caller queued behind one gets its client or its failure. Every step is
// reported as a `status` event. Callers ask is_sim first; this does not look at the source.
asio::awaitable<std::expected<std::shared_ptr<market::Connection>, std::string>> ensure_connection(Session session);

// "IBKR · TWS {port}", the `ok` status text of a working connection.
std::string connected_text(std::uint16_t port);

// The Session on App's own state: its settings, client slot and feed registry, feed.log beside its
// settings file, the real clock and the process-wide last failure.
Session app_session(app::App& app);

// Fills App's broker hooks (the connection test, the shut-down, clearing the last failure and the
// reconnection that save_settings and client_connected use). Start-up calls it before it registers
// App.
void install_broker_hooks(app::App& app);

} // namespace pemola::broker
