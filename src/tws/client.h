#pragma once
// The TWS API client: one socket connection to TWS (or IB Gateway) that speaks its wire protocol.
//
// `Client::connect` makes the connection and gives a shared client. Requests and subscriptions go
// through it from any thread; every one ends exactly once, with its answer, an error, a time-out
// or the loss of the connection, and a failure is a value with a readable text.
//
// After a lost connection the client connects again by itself, with growing pauses of at most a few
// seconds, for as long as anyone holds it, so its holders see the same client come back; requests
// and subscriptions of the lost connection have ended by then and are not renewed. While connected
// it asks TWS for its time now and then: a TWS that keeps the socket open but stops answering
// counts as lost. Once the last holder lets go (or after
// `shutdown`) it closes and stops reconnecting, so an abandoned client never takes the client id
// away from a newer one.
//
// The operations are plain functions that copy their arguments and hand back the awaitable, so
// they may be awaited in one expression with temporaries as arguments.

#include "tws/types.h"

#include "runtime/clock.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace asio {
class io_context;
}

namespace pemola::tws {

// The failure of a request made while the connection is down (between a loss and the reconnection).
inline constexpr char const* not_connected_text = "not connected to TWS";

struct Options {
    // Every pause, deadline, time limit and pacing slot below is measured and waited for on it.
    runtime::Clock* clock = &runtime::steady_clock();
    // Over resolve, connect, handshake and readiness: a peer that accepts and stays silent must not
    // hold the caller.
    std::chrono::milliseconds connect_timeout { 10'000 };
    // The host's addresses, in the order to try them; unset: the system's name resolution. Lets a
    // test name a host with several addresses without a name service that knows one.
    std::function<std::vector<asio::ip::tcp::endpoint>(std::string const& host, std::uint16_t port)> addresses;
    // For contract details, historical bars and executions; a request that runs out fails and is
    // cancelled at TWS where the protocol has a cancel for it.
    std::chrono::milliseconds request_timeout { 60'000 };
    // Pauses between reconnection attempts: the first, doubled after each failure up to the most.
    std::chrono::milliseconds reconnect_first_delay { 1'000 };
    std::chrono::milliseconds reconnect_max_delay { 5'000 };
    // While connected, the current-time request goes out this long after its last answer, and a
    // connection that brings nothing (no answer, no tick, no message at all) for the silence limit
    // counts as lost. With the watchdog's look every 2 s, a hung TWS is reported within 14 s of
    // the last message it sent, leaving a second for a busy machine within the 15 s promised. The
    // gap between the two is the round trip a quiet connection may take to answer: 8 s covers a
    // TWS at the far end of a slow or congested path.
    std::chrono::milliseconds heartbeat_period { 4'000 };
    std::chrono::milliseconds silence_limit { 12'000 };
    // TWS disconnects a client that sends more than 50 messages a second; 45 leaves a margin.
    std::size_t max_messages_per_window = 45;
    std::chrono::milliseconds pacing_window { 1'000 };
};

// Why a subscription's wait gave no item. Error and Ended finish the stream: every later wait
// gives the same. TimedOut and Cancelled concern that one wait only; the stream goes on and no
// item is lost.
enum class StopReason {
    Error,     // TWS failed the request ("TWS error {code}: {message}")
    Ended,     // the connection was lost or shut down, or TWS lost the data (1101)
    TimedOut,  // `next_for` ran out of time
    Cancelled, // the wait was cancelled (its task aborted, or it lost a race)
};

struct StreamStop {
    StopReason reason = StopReason::Ended;
    std::string text;

    bool stream_over() const noexcept { return reason == StopReason::Error || reason == StopReason::Ended; }
};

template <class Item> using StreamEvent = std::expected<Item, StreamStop>;

// The connection at one instant: a loss between two separate questions cannot tear the answer.
struct Link {
    bool up = false;          // ready for requests
    std::uint64_t losses = 0; // ready connections lost so far
};

namespace detail {
class Core;
template <class Item> class StreamState;
} // namespace detail

// A streaming request at TWS. Its items queue without limit until taken, so a slow consumer loses
// nothing. Dropping the subscription cancels the request at TWS.
template <class Item> class Subscription {
public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    ~Subscription();

    // The next item, or why there is none. One wait at a time per subscription.
    asio::awaitable<StreamEvent<Item>> next();
    // Like `next`, giving StopReason::TimedOut after `timeout`. Use this rather than racing `next`
    // against a timer: an item that arrives as the time runs out stays queued.
    asio::awaitable<StreamEvent<Item>> next_for(std::chrono::steady_clock::duration timeout);
    // Like `next_for`, until `deadline` on the client's clock. Waits until one deadline share one
    // timer: a consumer that waits for every item up to its next check time arms a timer per
    // check, not per item.
    asio::awaitable<StreamEvent<Item>> next_until(runtime::Clock::TimePoint deadline);

    std::int64_t request_id() const noexcept;
    // Cancels the request now, as dropping it would.
    void reset();

private:
    friend class detail::Core;
    explicit Subscription(std::shared_ptr<detail::StreamState<Item>> state);

    std::shared_ptr<detail::StreamState<Item>> m_state;
};

class Client {
public:
    // Connects to "host:port" (the host as written: a name, an IPv4 or IPv6 literal, the latter
    // with or without brackets) as `client_id`; ready once TWS has sent its next valid id. The
    // client runs on a strand of `executor`. Failure texts: "Connection refused" (nothing listens),
    // "unexpected eof" (TWS closed during the handshake), TWS's own error text for a client id in
    // use ("TWS error 326: ... is already in use ..."), a time-out, or the system's resolve error;
    // none of them names the host.
    static asio::awaitable<std::expected<std::shared_ptr<Client>, std::string>> connect(
        asio::any_io_executor const& executor, std::string const& address, int client_id, Options const& options = {});
    static asio::awaitable<std::expected<std::shared_ptr<Client>, std::string>> connect(
        asio::io_context& context, std::string const& address, int client_id, Options const& options = {});

    Client(Client const&) = delete;
    Client& operator=(Client const&) = delete;
    ~Client();

    // Whether the connection is up and ready. Never blocks.
    bool is_connected() const noexcept;
    // How many times a ready connection was lost so far, so that a loss that was made good in
    // between two looks is still seen. Never blocks.
    std::uint64_t connections_lost() const noexcept;
    // Both of the above at one instant. Never blocks.
    Link link() const noexcept;
    // While reconnecting: make the next attempt now instead of after the pause (TWS was just seen
    // to accept connections). Does nothing otherwise.
    void reconnect_now();
    // The clock of its options: its pauses, deadlines and `next_for` run on it.
    runtime::Clock& clock() const noexcept;

    // Every contract TWS lists for the (partly filled) contract; an empty list when none.
    asio::awaitable<std::expected<std::vector<ContractDetails>, std::string>> contract_details(
        Contract const& contract);
    // Streaming market data (no generic ticks, no snapshot): its price ticks.
    asio::awaitable<std::expected<Subscription<PriceTick>, std::string>> market_data(Contract const& contract);
    // Tick-by-tick "Last" trades, from now on.
    asio::awaitable<std::expected<Subscription<TradeTick>, std::string>> trades(Contract const& contract);
    // Bars oldest first; an empty list when TWS has none for the span.
    asio::awaitable<std::expected<std::vector<HistoricalBar>, std::string>> historical_bars(
        HistoricalBarsRequest const& request);
    // The account's executions of the day, every client's.
    asio::awaitable<std::expected<std::vector<Execution>, std::string>> executions();

    // Closes the connection, ends every request and subscription, stops reconnecting, and returns
    // once the socket is closed and the client's own tasks have finished.
    asio::awaitable<void> shutdown();

private:
    friend class detail::Core;
    explicit Client(std::shared_ptr<detail::Core> core);

    std::shared_ptr<detail::Core> m_core;
};

extern template class Subscription<PriceTick>;
extern template class Subscription<TradeTick>;

} // namespace pemola::tws
