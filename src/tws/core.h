#pragma once
// Internal: the client core. It owns the connection (handshake, readiness, request ids, pending
// requests, subscriptions, pacing, reconnection) and is the only part of the client that knows
// about time, which it reads and waits for on the clock of its options. Every member below is used
// on the core's strand only, unless it says otherwise.

#include "tws/address.h"
#include "tws/byte_stream.h"
#include "tws/client.h"
#include "tws/completion.h"
#include "tws/framer.h"
#include "tws/messages.h"
#include "tws/pacer.h"

#include "runtime/clock.h"

#include <asio/strand.hpp>

#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace pemola::tws::detail {

using Strand = asio::strand<asio::any_io_executor>;

inline constexpr char const* shut_down_text = "TWS client is shut down";

// "60 s", "0.3 s": durations in failure texts.
std::string seconds_text(std::chrono::milliseconds duration);

// The end of a client coroutine: an exception that left it is logged, never dropped.
void log_task_failure(std::exception_ptr error);

// How long a wait may take: a time from the wait's start (`next_for`), or a deadline that the
// waits of one check period share (`next_until`).
struct WaitLimit {
    std::variant<std::chrono::steady_clock::duration, runtime::Clock::TimePoint> limit;
};

// The queue behind one subscription. The core fills it on its strand; the consumer takes from it
// on its own thread when an item is there, and otherwise waits through the strand. The mutex guards
// the items, the end and the wait; a wait's timer is only touched on the strand.
template <class Item> class StreamState : public std::enable_shared_from_this<StreamState<Item>> {
public:
    StreamState(std::weak_ptr<Core> core, Strand strand, runtime::Clock& clock, std::int64_t request_id,
        std::uint64_t generation);

    // Weak: a subscription must not keep a client that nobody holds any more from closing.
    std::weak_ptr<Core> const& core() const noexcept { return m_core; }
    Strand const& strand() const noexcept { return m_strand; }
    std::int64_t request_id() const noexcept { return m_request_id; }
    std::uint64_t generation() const noexcept { return m_generation; }
    // Any thread: a fresh id for a wait, so a late time-out or cancellation finds its own wait.
    std::uint64_t new_wait_id() noexcept { return m_wait_ids.fetch_add(1) + 1; }
    // Any thread: the next item, or the end, when there is one already; else nothing.
    std::optional<StreamEvent<Item>> try_take();

    // Strand only, from here on.
    void push(Item item);
    void finish(StreamStop stop);
    // Starts a wait until `until`, which is absent for `next`.
    void wait(std::uint64_t wait_id, Completion<StreamEvent<Item>> done, std::optional<WaitLimit> until);
    // Whether the wait `wait_id` is the one in progress.
    bool waiting(std::uint64_t wait_id);
    // Ends the wait `wait_id` if it is still the one in progress.
    void stop_wait(std::uint64_t wait_id, StopReason reason, char const* text);

private:
    struct Wait {
        std::uint64_t id = 0;
        Completion<StreamEvent<Item>> done;
        std::optional<runtime::Clock::TimePoint> deadline;
        bool keep_timer = false;
    };

    // Ends `wait` with `event`, outside the lock; its timer goes unless the wait keeps it.
    void complete(Wait wait, StreamEvent<Item> event);
    // Arms the deadline timer for `deadline`, unless it is armed for it already.
    void watch(runtime::Clock::TimePoint deadline);
    void drop_timer();
    // Ends the wait in progress with StopReason::TimedOut when `timer` expires first and that wait
    // is one until `deadline`.
    static asio::awaitable<void> watch_deadline(
        std::weak_ptr<StreamState> state, std::shared_ptr<runtime::Timer> timer, runtime::Clock::TimePoint deadline);

    std::weak_ptr<Core> m_core;
    Strand m_strand;
    runtime::Clock& m_clock;
    std::int64_t m_request_id;
    std::uint64_t m_generation;
    std::mutex m_mutex;
    std::deque<Item> m_items;
    std::optional<StreamStop> m_stop;
    std::optional<Wait> m_wait;
    std::atomic<std::uint64_t> m_wait_ids { 0 };
    // The timer of the latest deadline (strand only). Waits until one deadline share it, so a
    // consumer that takes many items before its next check time arms one timer, not one per item.
    std::shared_ptr<runtime::Timer> m_timer;
    runtime::Clock::TimePoint m_timer_deadline {};
};

// A caller's hold on a one-shot request, for cancelling it from its cancellation slot.
struct Ticket {
    std::int64_t request_id = -1; // -1 until the request is sent
    bool cancelled = false;
};

template <class T> using ListResult = std::expected<std::vector<T>, std::string>;

enum class AnswerKind { ContractDetails, HistoricalBars, Executions };

class Core : public std::enable_shared_from_this<Core> {
public:
    Core(asio::any_io_executor executor, Options options, HostPort address, int client_id);

    Strand const& strand() const noexcept { return m_strand; }
    runtime::Clock& clock() const noexcept { return m_clock; }
    // Any thread.
    Link link() const noexcept
    {
        std::uint64_t const word = m_link.load(std::memory_order_acquire);
        return Link { (word & 1) != 0, word >> 1 };
    }
    // Cuts the pause before the next reconnection attempt short.
    void wake_reconnect();

    void connect_first(Completion<std::expected<std::shared_ptr<Client>, std::string>> done);
    template <class T>
    void request_list(AnswerKind kind, std::function<std::string(std::int64_t, int)> encode,
        Completion<ListResult<T>> done, std::shared_ptr<Ticket> ticket);
    void cancel_request(Ticket& ticket);
    template <class Item>
    void open_stream(Contract contract, Completion<std::expected<Subscription<Item>, std::string>> done);
    template <class Item> void drop_stream(std::shared_ptr<StreamState<Item>> const& state);
    void shutdown(Completion<std::monostate> done);
    // The last holder let go: close for good, with nobody waiting.
    void release();

private:
    struct Outgoing {
        std::string bytes;
        bool paced = true;
    };

    enum class Phase { Connecting, Handshake, Starting, Ready, Closed };

    // One TCP connection, from its connect to its close.
    struct Transport {
        Transport(std::uint64_t generation, Options const& options, Strand const& strand);

        std::uint64_t generation;
        Phase phase = Phase::Connecting;
        int server_version = 0;
        ByteStream stream;
        Framer framer;
        Pacer pacer;
        std::deque<Outgoing> outgoing;
        runtime::Timer writer_wake;
        runtime::Timer connect_wake;
        runtime::Timer connect_deadline;
        runtime::Timer heartbeat;
        bool time_asked = false; // a current-time request is waiting for its answer
        runtime::Clock::TimePoint last_answer {};
        // Anything TWS sent counts: a TWS that is busy answering is not hung.
        runtime::Clock::TimePoint last_heard {};
        std::optional<std::expected<void, std::string>> connect_outcome;
        // While one of several addresses is tried with its share of the time: the timer of that
        // share (empty between tries).
        std::shared_ptr<runtime::Timer> address_deadline;
    };

    template <class T> struct ListAnswer {
        std::vector<T> items;
        Completion<ListResult<T>> done;
    };

    struct PendingRequest {
        std::uint64_t serial = 0;
        AnswerKind kind = AnswerKind::ContractDetails;
        std::shared_ptr<runtime::Timer> deadline;
        std::variant<ListAnswer<ContractDetails>, ListAnswer<HistoricalBar>, ListAnswer<Execution>> answer;
    };

    using TransportPtr = std::shared_ptr<Transport>;

    // Tasks: every coroutine of the core runs through `spawn`, so `shutdown` knows when all ended.
    void spawn(asio::awaitable<void> task);
    void task_finished();

    asio::awaitable<void> first_connect(Completion<std::expected<std::shared_ptr<Client>, std::string>> done);
    asio::awaitable<std::expected<void, std::string>> attempt_connect();
    asio::awaitable<void> open_transport(TransportPtr transport);
    asio::awaitable<std::error_code> connect_in_turn(
        TransportPtr transport, std::vector<asio::ip::tcp::endpoint> endpoints);
    asio::awaitable<void> read_loop(TransportPtr transport);
    asio::awaitable<void> write_loop(TransportPtr transport);
    asio::awaitable<void> reconnect_loop();
    asio::awaitable<void> heartbeat_loop(TransportPtr transport);
    asio::awaitable<void> watch_connect_deadline(TransportPtr transport);
    asio::awaitable<void> watch_address_deadline(TransportPtr transport, std::shared_ptr<runtime::Timer> deadline);
    asio::awaitable<void> watch_request_deadline(
        std::int64_t request_id, std::uint64_t serial, std::shared_ptr<runtime::Timer> deadline);

    void handle_payload(TransportPtr const& transport, std::string_view payload);
    void handle_hello(TransportPtr const& transport, std::string_view payload);
    void handle_starting(TransportPtr const& transport, Message& message);
    void handle_ready(TransportPtr const& transport, Message& message);
    void handle_error(ErrorMessage const& error);
    template <class T> void append_answer(std::int64_t request_id, T item);
    void finish_answer(std::int64_t request_id);
    void answer_bars(std::int64_t request_id, std::vector<HistoricalBar> bars);

    void send(TransportPtr const& transport, std::string bytes, bool paced = true);
    // The connection attempt of `transport` ends with `outcome` (the first outcome wins).
    void finish_connect(TransportPtr const& transport, std::expected<void, std::string> outcome);
    // The transport ends: a failed attempt, or the loss of a ready connection (`reason` says why).
    void lose(TransportPtr const& transport, std::string const& reason);
    void close_transport(Transport& transport);
    // Fails every pending request and ends every subscription with `text`.
    void end_everything(std::string const& text);
    void fail_request(std::int64_t request_id, std::string const& text);
    void note_cancelled(std::int64_t request_id);
    bool take_cancelled(std::int64_t request_id);
    void stop(std::string const& reason);
    bool ready() const noexcept;
    void set_link(bool up, std::uint64_t losses);

    Strand m_strand;
    Options m_options;
    runtime::Clock& m_clock;
    HostPort m_address;
    int m_client_id;
    // Whether the connection is ready (bit 0) and how many ready connections were lost (the rest),
    // in one word so that both are read at one instant. Written on the strand only.
    std::atomic<std::uint64_t> m_link { 0 };

    TransportPtr m_transport; // the connection being made or in use
    std::uint64_t m_generation = 0;
    std::int64_t m_next_request_id = 0;
    std::uint64_t m_next_serial = 0;
    std::unordered_map<std::int64_t, PendingRequest> m_requests;
    std::unordered_map<std::int64_t, std::shared_ptr<StreamState<PriceTick>>> m_price_streams;
    std::unordered_map<std::int64_t, std::shared_ptr<StreamState<TradeTick>>> m_trade_streams;
    // Requests this connection cancelled (newest last), whose 300/366 echoes are skipped.
    std::deque<std::int64_t> m_cancelled;

    bool m_stopping = false;
    bool m_reconnecting = false;
    bool m_reconnect_now = false; // the next attempt skips its pause
    runtime::Timer m_reconnect_timer;
    int m_tasks = 0;
    std::vector<Completion<std::monostate>> m_shutdown_waiters;
};

} // namespace pemola::tws::detail
