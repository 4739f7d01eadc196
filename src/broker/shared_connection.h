#pragma once
// The shared connection's life: ensure_connection gets it or makes it, one attempt at a time for
// the whole process; is_connected asks about it without waiting; shut_down closes it.

#include "broker/context.h"
#include "market/connection.h"
#include "runtime/clock.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace pemola::broker {

// After a failed attempt every caller gets its text, without a new attempt, for this long after
// the attempt ended.
inline constexpr std::chrono::seconds failure_quiet_period { 8 };
// How long ensure_connection keeps trying while TWS still holds the client id, counted from before
// the first attempt, and the pause between those attempts.
inline constexpr std::chrono::seconds client_id_wait { 20 };
inline constexpr std::chrono::seconds client_id_retry_pause { 2 };

// Time from `since` to `now`; a clock reading that ran backwards counts as no time at all.
runtime::Clock::Duration elapsed_since(runtime::Clock::TimePoint since, runtime::Clock::TimePoint now);
// Whether a failure that ended at `failed_at` still answers callers at `now`.
bool failure_is_fresh(runtime::Clock::TimePoint failed_at, runtime::Clock::TimePoint now);
// Whether ensure_connection may wait once more for a busy client id, for an attempt begun at
// `started`.
bool may_wait_for_client_id(runtime::Clock::TimePoint started, runtime::Clock::TimePoint now);

// The stored connection, or a new one made with a copy of the current settings and stored. The
// connection slot stays locked through the whole attempt (the client-id wait included), so
// attempts never overlap and every caller queued behind one gets its connection or its failure.
// Every step is reported as a `status` event. Callers ask market::is_sim first; the settings may
// choose the simulated prices by the time the slot is free, and then no attempt is made, nothing is
// reported and the answer is tws::not_connected_text.
asio::awaitable<std::expected<std::shared_ptr<market::Connection>, std::string>> ensure_connection(Context context);

// Whether a connection is stored and up, without waiting: false while another task holds the slot
// (a connection attempt, save_settings, the watchdog).
bool is_connected(ConnectionSlot& slot);

// TWS was just seen to accept connections on its port: a stored connection that is reconnecting
// makes its next attempt at once instead of after its pause. Never waits.
void reconnect_now(ConnectionSlot& slot);

// Shuts the connection down and waits until that has finished; nothing for an empty one.
asio::awaitable<void> shut_down(std::shared_ptr<market::Connection> connection);

// "IBKR · TWS {port}", the `ok` status text of a working connection.
std::string connected_text(std::uint16_t port);

} // namespace pemola::broker
