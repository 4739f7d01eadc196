#pragma once
// The connection watchdog: every 2 s it looks at the connection, tells the windows and the feed
// log when the connection drops and when it is back, drops a connection that has been away for more
// than ten minutes so that the next user connects afresh, and, while no connection exists but feeds are
// waiting for prices, connects by itself every 10 s without a word. Idle while prices are
// simulated.

#include "broker/shared_connection.h"
#include "runtime/clock.h"
#include "runtime/runtime.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>

namespace pemola::broker {

inline constexpr std::chrono::seconds watchdog_period { 2 };
// With no connection, every this many checks (8 s after the start, then every 10 s) may connect.
inline constexpr std::uint64_t watchdog_connect_every = 5;
// A connection away for more whole seconds than this is dropped.
inline constexpr std::chrono::seconds away_limit { 600 };

// Whether check number `count` (from 1) is one that may connect when no connection exists.
bool is_connect_check(std::uint64_t count);
// Whether a connection away since `since` has been away too long at `now`: more than 600 whole
// seconds. A clock that ran backwards never reaches the limit.
bool away_limit_reached(runtime::Clock::TimePoint since, runtime::Clock::TimePoint now);

// The watchdog's state and its one check; tws_watchdog runs check() on the 2 s schedule. Tests call
// check() themselves with a manual clock.
class Watchdog {
public:
    explicit Watchdog(Context context) : m_context(std::move(context)) { }

    // One check. The Watchdog must outlive the returned awaitable.
    asio::awaitable<void> check();

    std::uint64_t checks() const { return m_checks; }
    bool was_connected() const { return m_was_connected; }
    std::optional<runtime::Clock::TimePoint> away_since() const { return m_away_since; }

private:
    asio::awaitable<void> connect_for_waiting_feeds();
    asio::awaitable<void> look_at(std::shared_ptr<market::Connection> connection);
    void report_lost();
    asio::awaitable<void> report_back();

    Context m_context;
    bool m_was_connected = true;
    // The connection the last check looked at and its loss count then: a loss made good, or a
    // return lost again, between two checks is reported all the same.
    std::weak_ptr<market::Connection> m_seen;
    std::uint64_t m_losses_seen = 0;
    std::optional<runtime::Clock::TimePoint> m_away_since;
    std::uint64_t m_checks = 0;
};

// Runs the watchdog until the process ends (or the task is aborted).
asio::awaitable<void> tws_watchdog(Context context);

// Starts tws_watchdog as a task on the workers.
runtime::TaskHandle start_watchdog(Context context);

} // namespace pemola::broker
