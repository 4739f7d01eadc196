// The fake TWS server: accepting, the handshake, START_API, recording and dispatching requests.

#include "tws/fake/fake_connection.h"
#include "tws/fake/fake_pacing.h"

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace pemola::tws::fake {

namespace detail {

// Each field is followed by a NUL, and the payload is prefixed by its length as four big-endian
// bytes. For example, {"49","1"} gives the payload "49\01\0" of length 5, so the prefix is 00 00
// 00 05.
std::string frame(std::vector<std::string> const& fields)
{
    std::string payload;
    for (auto const& field : fields) {
        payload += field;
        payload.push_back('\0');
    }
    auto const length = static_cast<std::uint32_t>(payload.size());
    std::string bytes { static_cast<char>(length >> 24), static_cast<char>(length >> 16),
        static_cast<char>(length >> 8), static_cast<char>(length) };
    return bytes + payload;
}

void log_failure(std::exception_ptr error)
{
    // A null pointer means the task finished normally.
    if (!error) {
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (std::exception const& e) {
        std::fprintf(stderr, "fake TWS: task failed: %s\n", e.what());
    }
}

} // namespace detail

using detail::Connection;
using detail::frame;
using detail::log_failure;

namespace {

constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

constexpr char const* client_id_in_use_text =
    "Unable to connect as the client id is already in use. Retry with a unique client id.";

// Cuts the payload at every NUL. Bytes after the last NUL are dropped: "a\0\0b" gives {"a", ""},
// and an empty payload gives no fields.
std::vector<std::string> split_fields(std::string_view payload)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i < payload.size(); ++i) {
        if (payload[i] == '\0') {
            fields.emplace_back(payload.substr(start, i - start));
            start = i + 1;
        }
    }
    return fields;
}

// Where the request id sits among the fields after the message id: requests with a version
// field carry it second, the newer ones without a version first.
std::int64_t request_id_of(int message_id, std::vector<std::string> const& fields)
{
    std::size_t index = 0;
    switch (message_id) {
    case request::market_data:
    case request::cancel_market_data:
    case request::executions:
    case request::contract_data:
    case request::cancel_historical_data:
        index = 1;
        break;
    case request::historical_data:
    case request::tick_by_tick:
    case request::cancel_tick_by_tick:
        index = 0;
        break;
    default:
        return -1;
    }
    // A request too short to hold the id gets -1, as does one whose id field is not a number.
    if (index >= fields.size()) {
        return -1;
    }
    try {
        return std::stoll(fields[index]);
    } catch (...) {
        return -1;
    }
}

// Appends what the socket has to `buffer`; false once the connection has ended.
asio::awaitable<bool> read_more(asio::ip::tcp::socket& socket, std::string& buffer)
{
    // Up to 64 KiB per read. The chunk lives in the coroutine frame, not on the thread's stack.
    std::array<char, 64 * 1024> chunk {};
    auto [error, count] = co_await socket.async_read_some(asio::buffer(chunk), use_tuple);
    if (error) {
        co_return false;
    }
    buffer.append(chunk.data(), count);
    co_return true;
}

// Takes the next framed payload out of `buffer`, reading as needed; false once the connection has
// ended.
asio::awaitable<bool> read_frame(asio::ip::tcp::socket& socket, std::string& buffer, std::string& payload)
{
    // Parses the big-endian length prefix, waits until the whole frame is buffered, and leaves any
    // bytes past it in `buffer` for the next call.
    for (;;) {
        if (buffer.size() >= 4) {
            auto const* p = reinterpret_cast<unsigned char const*>(buffer.data());
            std::size_t const length = (std::size_t { p[0] } << 24) | (std::size_t { p[1] } << 16) |
                (std::size_t { p[2] } << 8) | std::size_t { p[3] };
            if (buffer.size() >= 4 + length) {
                payload = buffer.substr(4, length);
                buffer.erase(0, 4 + length);
                co_return true;
            }
        }
        if (!co_await read_more(socket, buffer)) {
            co_return false;
        }
    }
}

} // namespace
std::string const& Request::field(std::size_t index) const
{
    static std::string const empty;
    return index < fields.size() ? fields[index] : empty;
}

// Shared by FakeTws, the io thread and every posted task through shared pointers, so it stays
// alive until the last of them lets go.
struct FakeTws::State {
    explicit State(Options options_) : options(std::move(options_)), acceptor(io) { }

    Options options;
    asio::io_context io;
    // Keeps the thread running while the fake is away, with nothing to accept or serve.
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    asio::ip::tcp::acceptor acceptor;
    std::thread thread;

    // Guards the fields below it. `frozen` is atomic, is read without the lock, and is shared with
    // each connection.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool silent = false;
    bool close_on_hello = false;
    std::optional<std::vector<std::string>> hello;
    std::shared_ptr<std::atomic<bool>> frozen = std::make_shared<std::atomic<bool>>(false);
    asio::ip::tcp::endpoint endpoint;
    // The default (the clock's epoch) is always in the past, so no client id is refused until
    // refuse_client_id_for is called.
    std::chrono::steady_clock::time_point refuse_until {};
    std::map<int, Handler> handlers;
    bool enforce_history_pacing = false;
    int pacing_failures = 0;
    int history_refused = 0;
    HistoryReferee history_referee;
    std::vector<Request> recorded;
    std::vector<std::shared_ptr<Connection>> connections;
    int accepted = 0;
    int sessions = 0;

    void listen();
    asio::awaitable<void> accept_loop();
    asio::awaitable<void> serve(std::shared_ptr<Connection> connection);
    void start_session(Connection& connection, Request const& start);
    void dispatch(std::shared_ptr<Connection> const& connection, Request const& request);
};

// Runs until the acceptor is closed, for example by go_away. listen() then starts a new loop.
asio::awaitable<void> FakeTws::State::accept_loop()
{
    for (;;) {
        auto [error, socket] = co_await acceptor.async_accept(use_tuple);
        if (error) {
            co_return;
        }
        socket.set_option(asio::ip::tcp::no_delay(true));
        std::shared_ptr<Connection> connection;
        {
            std::lock_guard lock(mutex);
            // The pre-increment numbers connections from 1. Each one gets the server version
            // current at accept time, so set_server_version affects only later connections.
            connection = std::make_shared<Connection>(std::move(socket), ++accepted, options.server_version, frozen);
            connections.push_back(connection);
        }
        changed.notify_all();
        // Each connection gets its own coroutine. The completion handler runs however serve ends,
        // normally or by exception.
        asio::co_spawn(io, serve(connection), [this, connection](std::exception_ptr error) {
            log_failure(error);
            // The connection has ended (closed by either side): its client id is free again.
            connection->close_now();
            std::lock_guard lock(mutex);
            // Reset under the lock so that start_session's duplicate check, which reads every
            // connection's client id under the same lock, no longer matches this closed
            // connection.
            connection->client_id.reset();
        });
    }
}

asio::awaitable<void> FakeTws::State::serve(std::shared_ptr<Connection> connection)
{
    std::string buffer;
    auto& socket = connection->socket;
    // The client's greeting starts with the 4-byte prefix "API\0". Anything else closes the
    // connection before any answer.
    while (buffer.size() < 4) {
        if (!co_await read_more(socket, buffer)) {
            co_return;
        }
    }
    if (buffer.compare(0, 4, std::string("API\0", 4)) != 0) {
        connection->close(false);
        co_return;
    }
    buffer.erase(0, 4);
    std::string payload;
    // The framed version range that follows the prefix is read and ignored.
    if (!co_await read_frame(socket, buffer, payload)) {
        co_return;
    }
    bool silent_now = false;
    bool close_now = false;
    std::vector<std::string> hello_now { std::to_string(connection->server_version), "20240102 09:30:00 EST" };
    {
        // Takes one snapshot under the lock, so changes made later do not affect this handshake.
        std::lock_guard lock(mutex);
        silent_now = silent;
        close_now = close_on_hello;
        if (hello)
            hello_now = *hello;
    }
    if (close_now) {
        connection->close(false);
        co_return;
    }
    // A silent connection keeps reading and throwing data away until the client closes, so the
    // client sees an open socket that never answers.
    if (silent_now) {
        while (co_await read_more(socket, buffer)) {
            buffer.clear();
        }
        co_return;
    }
    connection->send(frame(hello_now));

    while (co_await read_frame(socket, buffer, payload)) {
        auto fields = split_fields(payload);
        if (fields.empty()) {
            continue;
        }
        Request request;
        request.connection = connection->index;
        request.received_at = std::chrono::steady_clock::now();
        try {
            // A message id that is not a number is recorded as -1, and no handler is registered
            // for it unless a test adds one.
            request.message_id = std::stoi(fields.front());
        } catch (...) {
            request.message_id = -1;
        }
        fields.erase(fields.begin());
        request.fields = std::move(fields);
        request.request_id = request_id_of(request.message_id, request.fields);
        {
            std::lock_guard lock(mutex);
            // Recorded before the frozen check, so requests sent while frozen are still visible to
            // requests() and wait_for_requests.
            recorded.push_back(request);
        }
        changed.notify_all();
        if (frozen->load()) {
            continue;
        }
        if (request.message_id == request::start_api) {
            start_session(*connection, request);
        } else {
            dispatch(connection, request);
        }
    }
}

void FakeTws::State::start_session(Connection& connection, Request const& start)
{
    int client_id = 0;
    try {
        // Field 1 is read as the client id. A missing or non-numeric value leaves it at 0.
        client_id = std::stoi(start.field(1));
    } catch (...) {
    }
    bool refuse = false;
    {
        std::lock_guard lock(mutex);
        refuse = std::chrono::steady_clock::now() < refuse_until;
        if (options.unique_client_ids) {
            for (auto const& other : connections) {
                // The connection's own entry is skipped. Connections whose client id has been
                // reset, or never set, cannot match.
                refuse = refuse || (other.get() != &connection && other->client_id == client_id);
            }
        }
        if (!refuse) {
            connection.client_id = client_id;
        }
    }
    // The Reply needs a shared owner, which the Connection supplies itself.
    Reply reply(connection.shared_from_this());
    if (refuse) {
        reply.error(-1, 326, client_id_in_use_text);
        connection.close(true);
        return;
    }
    std::vector<std::string> const accounts { "15", "1", "DU1234567" };
    std::vector<std::string> const next_id { "9", "1", std::to_string(options.next_valid_id) };
    // These two messages swap order according to the option, so tests can check that the client
    // copes with either.
    reply.send(options.next_id_before_accounts ? next_id : accounts);
    reply.send(options.next_id_before_accounts ? accounts : next_id);
    reply.error(-1, 2104, "Market data farm connection is OK:usfarm");
    reply.error(-1, 2106, "HMDS data farm connection is OK:ushmds");
    reply.error(-1, 2158, "Sec-def data farm connection is OK:secdefnj");
    // Counted once the answers are queued, so a test that waits for it sees a ready client soon.
    asio::post(io, [this] {
        {
            std::lock_guard lock(mutex);
            ++sessions;
        }
        changed.notify_all();
    });
}

void FakeTws::State::dispatch(std::shared_ptr<Connection> const& connection, Request const& request)
{
    // The handler is copied under the lock and run after it is released, so a handler may call
    // on() or other locking methods without deadlock.
    Handler handler;
    bool refused = false;
    {
        std::lock_guard lock(mutex);
        if (request.message_id == request::historical_data) {
            // A forced failure short-circuits the referee, so forced refusals are not added to its
            // histories. For example, after fail_history_with_pacing(2), the next two historical
            // requests are refused and the third goes to the referee.
            refused = pacing_failures > 0 ||
                (enforce_history_pacing && history_referee.refuses(request, request.received_at));
            pacing_failures = std::max(pacing_failures - 1, 0);
            history_refused += refused ? 1 : 0;
        }
        // A refused request must not reach the handler, so this branch is deliberately empty.
        if (refused) {
        } else if (auto it = handlers.find(request.message_id); it != handlers.end()) {
            handler = it->second;
        }
    }
    Reply reply(connection);
    if (refused) {
        reply.error(request.request_id, 162, pacing_violation_text);
    } else if (handler) {
        handler(request, reply);
    } else if (request.message_id == request::current_time) {
        auto const now = std::chrono::system_clock::now().time_since_epoch();
        reply.send({ "49", "1", std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count()) });
    }
}

void FakeTws::State::listen()
{
    // Already listening: nothing to do, so come_back after a failed go_away does not bind twice.
    if (acceptor.is_open()) {
        return;
    }
    acceptor.open(endpoint.protocol());
    // Lets come_back bind the same port again right after go_away closes it.
    acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
    // Replaces port 0 with the port the system chose, so come_back listens on that same port
    // again.
    endpoint = acceptor.local_endpoint();
    asio::co_spawn(io, accept_loop(), log_failure);
}

FakeTws::FakeTws() : FakeTws(Options {}) { }

FakeTws::FakeTws(Options options) : m_state(std::make_shared<State>(std::move(options)))
{
    auto& s = *m_state;
    s.endpoint = asio::ip::tcp::endpoint(asio::ip::make_address(s.options.listen_address), s.options.listen_port);
    s.listen();
    // The thread holds its own shared pointer to the state, so it stays valid while io.run() is
    // running.
    s.thread = std::thread([state = m_state] { state->io.run(); });
}

FakeTws::~FakeTws()
{
    auto& s = *m_state;
    // Closing runs on the io thread, which owns the acceptor and sockets. Stopping the io_context
    // then ends run() despite the work guard, so join returns.
    asio::post(s.io, [state = m_state] {
        std::error_code ignored;
        state->acceptor.close(ignored);
        for (auto& connection : state->connections) {
            connection->close_now();
        }
        state->io.stop();
    });
    s.thread.join();
}

std::uint16_t FakeTws::port() const { return m_state->endpoint.port(); }

std::string FakeTws::address() const
{
    auto const& host = m_state->options.listen_address;
    // An address containing a colon is taken to be IPv6 and put in brackets before the port.
    return host.find(':') == std::string::npos ? fmt::format("{}:{}", host, port())
                                               : fmt::format("[{}]:{}", host, port());
}

void FakeTws::set_server_version(int version)
{
    std::lock_guard lock(m_state->mutex);
    m_state->options.server_version = version;
}

void FakeTws::set_silent(bool silent)
{
    std::lock_guard lock(m_state->mutex);
    m_state->silent = silent;
}

void FakeTws::set_close_on_hello(bool close)
{
    std::lock_guard lock(m_state->mutex);
    m_state->close_on_hello = close;
}

void FakeTws::set_hello(std::vector<std::string> fields)
{
    std::lock_guard lock(m_state->mutex);
    m_state->hello = std::move(fields);
}

void FakeTws::refuse_client_id_for(std::chrono::milliseconds duration)
{
    std::lock_guard lock(m_state->mutex);
    m_state->refuse_until = std::chrono::steady_clock::now() + duration;
}

// Atomic and shared with every connection, so it affects open connections at once, without the
// lock.
void FakeTws::set_frozen(bool frozen) { m_state->frozen->store(frozen); }

void FakeTws::go_away()
{
    std::promise<void> done;
    // Capturing `done` by reference is only valid because this call waits for the posted task to
    // finish before returning.
    asio::post(m_state->io, [state = m_state, &done] {
        std::error_code ignored;
        state->acceptor.close(ignored);
        std::lock_guard lock(state->mutex);
        for (auto& connection : state->connections) {
            connection->close_now();
        }
        done.set_value();
    });
    done.get_future().wait();
}

void FakeTws::come_back()
{
    std::promise<void> done;
    // A failure to bind again is printed, not thrown, so the caller still returns. The port then
    // stays closed.
    asio::post(m_state->io, [state = m_state, &done] {
        try {
            state->listen();
        } catch (std::exception const& e) {
            std::fprintf(stderr, "fake TWS: cannot listen again: %s\n", e.what());
        }
        done.set_value();
    });
    done.get_future().wait();
}

void FakeTws::enforce_history_pacing(bool enforce)
{
    std::lock_guard lock(m_state->mutex);
    m_state->enforce_history_pacing = enforce;
}

void FakeTws::fail_history_with_pacing(int count)
{
    // Replaces any count still pending rather than adding to it.
    std::lock_guard lock(m_state->mutex);
    m_state->pacing_failures = count;
}

int FakeTws::history_refused() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->history_refused;
}

void FakeTws::on(int message_id, Handler handler)
{
    std::lock_guard lock(m_state->mutex);
    m_state->handlers[message_id] = std::move(handler);
}

std::vector<Request> FakeTws::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->recorded;
}

std::vector<Request> FakeTws::requests(int message_id) const
{
    std::lock_guard lock(m_state->mutex);
    std::vector<Request> matching;
    for (auto const& request : m_state->recorded) {
        if (request.message_id == message_id) {
            matching.push_back(request);
        }
    }
    return matching;
}

bool FakeTws::wait_for_requests(int message_id, std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_state->mutex);
    // The predicate is checked again on each notification, for example after each recorded
    // request.
    return m_state->changed.wait_for(lock, timeout, [&] {
        std::size_t seen = 0;
        for (auto const& request : m_state->recorded) {
            seen += request.message_id == message_id;
        }
        return seen >= count;
    });
}

int FakeTws::connections_accepted() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->accepted;
}

int FakeTws::sessions_started() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->sessions;
}

bool FakeTws::wait_for_sessions(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_state->mutex);
    return m_state->changed.wait_for(lock, timeout, [&] { return m_state->sessions >= count; });
}

// The newest accepted connection, even if it has since closed. Connections are never removed from
// the list.
Reply FakeTws::latest() const
{
    std::lock_guard lock(m_state->mutex);
    return Reply(m_state->connections.back());
}

void FakeTws::drop_connections()
{
    std::lock_guard lock(m_state->mutex);
    // Every connection accepted so far, including ones already closed, is closed again.
    for (auto& connection : m_state->connections) {
        connection->close(false);
    }
}

} // namespace pemola::tws::fake
