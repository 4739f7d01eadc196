#pragma once
// A scripted fake TWS for tests: a server on loopback (a free port unless told one) that speaks
// the TWS API socket protocol as a given server version. It answers the handshake and START_API by
// itself (accounts, next valid id, farm notices), records every request with its fields and arrival
// time, and leaves every other answer to the test: a handler per request kind gets the decoded
// request and a `Reply` to send with. It can also stay silent, refuse a client id with 326 for a
// while, close during the handshake, drop its connections and stream trades at a given rate. Like
// TWS it refuses a client id that one of its open connections already uses, and answers the
// current-time request by itself. Like TWS on its nightly restart or when it hangs, it can go away
// (connections closed, port refusing), come back on the same port, and freeze (sockets open,
// nothing answered).
//
// The fake runs its own thread; every method may be called from any thread. Handlers run on the
// fake's thread.

#include "tws/types.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pemola::tws::fake {

// Message ids of requests, as the client sends them.
namespace request {
inline constexpr int market_data = 1;
inline constexpr int cancel_market_data = 2;
inline constexpr int executions = 7;
inline constexpr int contract_data = 9;
inline constexpr int historical_data = 20;
inline constexpr int current_time = 49;
inline constexpr int cancel_historical_data = 25;
inline constexpr int start_api = 71;
inline constexpr int tick_by_tick = 97;
inline constexpr int cancel_tick_by_tick = 98;
} // namespace request

struct Request {
    int connection = 0; // 1 for the first connection accepted, 2 for the next, ...
    int message_id = 0;
    std::vector<std::string> fields; // every field after the message id
    std::int64_t request_id = -1;    // for the requests that carry one
    std::chrono::steady_clock::time_point received_at;

    // The field at `index` (after the message id), or "" past the end.
    std::string const& field(std::size_t index) const;
};

namespace detail {
class Connection;
}

// Sends on one connection. Copyable; usable from any thread. Messages go out in call order.
class Reply {
public:
    explicit Reply(std::shared_ptr<detail::Connection> connection);

    int server_version() const;
    int connection() const;

    // One framed message of these fields (the message id first).
    void send(std::vector<std::string> const& fields);
    // Bytes as they are: broken frames, oversized length prefixes, ...
    void send_raw(std::string bytes);

    void error(std::int64_t id, int code, std::string const& text);
    void contract_data(std::int64_t request_id, ContractDetails const& details);
    void contract_data_end(std::int64_t request_id);
    void historical_data(std::int64_t request_id, std::vector<HistoricalBar> const& bars);
    void execution(std::int64_t request_id, Execution const& execution);
    void execution_end(std::int64_t request_id);
    // A TICK_PRICE followed, as TWS does, by the TICK_SIZE of the same quote.
    void tick_price(std::int64_t request_id, int tick_type, double price, double size = 100);
    void trade(std::int64_t request_id, TradeTick const& trade);
    // `count` trades: prices from `first_price` up by 0.25 each, sizes 1, times from `first_time_s`.
    // With `interval` zero they go out in one write, else one per interval.
    void stream_trades(std::int64_t request_id, int count, std::chrono::microseconds interval,
        double first_price = 100.0, std::int64_t first_time_s = 1'700'000'000);
    // Closes this connection.
    void drop();

private:
    std::shared_ptr<detail::Connection> m_connection;
};

class FakeTws {
public:
    struct Options {
        std::string listen_address = "127.0.0.1";
        // 0: a free port chosen by the system.
        std::uint16_t listen_port = 0;
        int server_version = 178;
        std::int64_t next_valid_id = 1;
        // TWS sends MANAGED_ACCTS and NEXT_VALID_ID in either order.
        bool next_id_before_accounts = false;
        // Like TWS, refuse (326) a client id that an open connection already uses.
        bool unique_client_ids = true;
    };

    FakeTws();
    explicit FakeTws(Options options);
    ~FakeTws();
    FakeTws(FakeTws const&) = delete;
    FakeTws& operator=(FakeTws const&) = delete;

    std::uint16_t port() const;
    // "127.0.0.1:port" (or "[::1]:port" when listening on IPv6).
    std::string address() const;

    // These apply to connections accepted from then on.
    void set_server_version(int version);
    // Accept and never answer.
    void set_silent(bool silent);
    // Close the socket as soon as the client's greeting arrives.
    void set_close_on_hello(bool close);
    // Answer the client's greeting with these fields instead of the server version and the time.
    void set_hello(std::vector<std::string> fields);
    // From now for `duration`, START_API gets error 326 and the connection is closed.
    void refuse_client_id_for(std::chrono::milliseconds duration);

    // Every connection, open or new, answers nothing while frozen: requests are recorded but not
    // handled, and nothing is sent. Thawed, requests are handled again; what was held back is lost.
    void set_frozen(bool frozen);
    // Closes every connection and the listening port, as a TWS that quits; come_back listens on the
    // same port again.
    void go_away();
    void come_back();
    // Refuse, as TWS does, historical requests that break its pacing limits (fake_pacing.h), with
    // error 162 and its pacing-violation text; the handler does not see them.
    void enforce_history_pacing(bool enforce);
    // Answer the next `count` historical requests with that pacing violation, whatever their pace.
    void fail_history_with_pacing(int count);
    // How many historical requests were answered with a pacing violation so far.
    int history_refused() const;

    using Handler = std::function<void(Request const&, Reply&)>;
    // The handler for requests of this message id (replacing an earlier one).
    void on(int message_id, Handler handler);

    std::vector<Request> requests() const;
    std::vector<Request> requests(int message_id) const;
    // Waits until at least `count` requests of this id are recorded; false on time-out.
    bool wait_for_requests(
        int message_id, std::size_t count = 1, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    int connections_accepted() const;
    // Connections that got their next valid id.
    int sessions_started() const;
    bool wait_for_sessions(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // The newest connection.
    Reply latest() const;
    void drop_connections();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace pemola::tws::fake
