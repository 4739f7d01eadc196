#pragma once
// The one shared connection to TWS and the single connection attempt that makes it.
//
// A TwsClient is created by connect_tws, wrapped at once in a shared handle by whoever connected
// (ensure_client or the watchdog, session.h) and never copied: every feed, history, levels and fills
// request goes through the same instance. It closes when its last holder lets go, and its contract
// cache goes with it, so a new connection resolves every symbol again.

#include "common/connection_settings.h"
#include "runtime/async_mutex.h"
#include "runtime/clock.h"
#include "tws/client.h"
#include "tws/types.h"

#include <asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pemola::broker {

// Resolved contracts by the symbol exactly as the caller passed it.
using ContractCache = std::unordered_map<std::string, tws::Contract>;

class TwsClient {
public:
    explicit TwsClient(std::shared_ptr<tws::Client> api) : api(std::move(api)) { }
    TwsClient(const TwsClient&) = delete;
    TwsClient& operator=(const TwsClient&) = delete;

    // Whether the connection to TWS is up; never waits.
    bool is_connected() const { return api->is_connected(); }

    const std::shared_ptr<tws::Client> api;
    // Filled by resolve_contract (contracts.h); locked only for a lookup or an insertion.
    runtime::AsyncMutex<ContractCache> contracts;
};

using SharedClient = std::shared_ptr<TwsClient>;
// App's slot for the shared client: empty, or the one connection.
using ClientSlot = SharedClient;

// The failure texts that are the system's own.
inline constexpr std::string_view login_wait_text = "Waiting for TWS login…";
// The words in the client-id text that make ensure_client wait for the id to come free.
inline constexpr std::string_view client_id_in_use_marker = "is already in use";

// "host:port", the host as written.
std::string tws_address(const common::Settings& settings);

// Turns the wire client's failure text into the text the user sees: the login wait for a refused
// connection, the client-id text when TWS closed the handshake or refused the id, otherwise
// "Can't reach TWS at {address}. ..." with the library's text in parentheses.
std::string connection_failure_text(std::string_view library_error, const common::Settings& settings);

// One connection attempt to settings.host:settings.port as settings.client_id; the client runs on
// the calling task's executor. Every other option of the wire client keeps `options`.
asio::awaitable<std::expected<std::unique_ptr<TwsClient>, std::string>>
connect_tws(common::Settings settings, tws::Options options = {});

// The last failed connection attempt: when it ended and its text. A plain mutex held only for a
// copy or an assignment, so it may be used while the client slot's lock is held.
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

// The process-wide record that ensure_client reads, and save_settings and the watchdog clear.
LastFailure& last_failure();

} // namespace pemola::broker
