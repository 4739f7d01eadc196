#pragma once
// The single connection attempt that makes the one shared connection to TWS (market/connection.h),
// the texts a failed attempt shows, and the last failure.

#include "common/connection_settings.h"
#include "market/connection.h"
#include "runtime/clock.h"
#include "tws/client.h"

#include <asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace pemola::broker {

// The failure texts that are the system's own.
inline constexpr std::string_view login_wait_text = "Waiting for TWS login…";
// The words in the client-id text that make ensure_connection wait for the id to come free.
inline constexpr std::string_view client_id_in_use_marker = "is already in use";

// "host:port", the host as written.
std::string tws_address(const common::Settings& settings);

// Turns the wire client's failure text into the text the user sees: the login wait for a refused
// connection, the client-id text when TWS closed the handshake or refused the id, otherwise
// "Can't reach TWS at {address}. ..." with the library's text in parentheses.
std::string connection_failure_text(std::string_view library_error, const common::Settings& settings);

// One connection attempt to settings.host:settings.port as settings.client_id; the client runs on
// the calling task's executor. Every other option of the wire client keeps `options`.
asio::awaitable<std::expected<std::shared_ptr<market::Connection>, std::string>> connect_tws(
    common::Settings settings, tws::Options options = {});

// The last failed connection attempt: when it ended and its text. A plain mutex held only for a
// copy or an assignment, so it may be used while the connection slot's lock is held.
class LastFailure {
public:
    struct Record {
        runtime::Clock::TimePoint time;
        std::string text;
    };

    std::optional<Record> get() const;
    void set(runtime::Clock::TimePoint time, std::string text);
    void clear();

private:
    mutable std::mutex m_mutex;
    std::optional<Record> m_record;
};

// The process-wide record that ensure_connection reads, and save_settings and the watchdog clear.
LastFailure& last_failure();

} // namespace pemola::broker
