/*
 * Runs a client's connection to TWS on one strand, from the first connect through handshake,
 * readiness, heartbeat and loss to reconnection and shutdown. Each try gets a fresh Transport:
 * `attempt_connect` starts a deadline watcher and `open_transport`, which resolves, tries the
 * addresses in turn, sends the handshake and starts the read and write loops. Incoming payloads
 * move a transport through Handshake, Starting and Ready, and `finish_connect` records the first
 * outcome of a try and wakes whoever waits for it. `lose` closes a transport, ends every pending
 * request and stream through `end_everything` and starts `reconnect_loop`. Every coroutine runs
 * through `spawn`, and each re-checks its transport's phase or outcome after a wait, because
 * another task may have closed it meanwhile.
 */
#include "tws/core.h"

#include "common/log.h"
#include "tws/c_locale.h"
#include "tws/error_codes.h"
#include "tws/message_ids.h"
#include "tws/requests.h"

#include <asio/co_spawn.hpp>
#include <asio/error.hpp>
#include <asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <string.h>

namespace pemola::tws::detail {

namespace {

// Bytes asked of the socket per read; larger messages grow the framer's buffer as needed.
constexpr std::size_t read_chunk_bytes = 64 * 1024;

// For example, "unexpected eof" gives "connection to TWS lost (unexpected eof)".
std::string lost_text(std::string const& reason) { return fmt::format("connection to TWS lost ({})", reason); }

// The system's error texts come in the user's language (strerror follows LC_MESSAGES), while the
// broker tells a closed port or a reset from other failures by these texts, and every other text of
// the application is English: they are read in the "C" locale.
std::string describe(std::error_code const& error)
{
    // Checked before the category test: eof is not a system error, and it gets a fixed text of its
    // own.
    if (error == asio::error::eof)
        return "unexpected eof";
    auto const& category = error.category();
    // Only the system and generic categories carry an errno value that strerror_l can read; any
    // other category, such as the resolver's, describes itself.
    if (category != asio::error::get_system_category() && category != std::system_category() &&
        category != std::generic_category())
        return error.message();
    return ::strerror_l(error.value(), c_locale());
}

} // namespace

std::string seconds_text(std::chrono::milliseconds duration)
{
    // 60000 ms gives 60.0 and "60 s"; 300 ms gives "0.3 s", since {:g} drops trailing zeros.
    return fmt::format("{:g} s", static_cast<double>(duration.count()) / 1000.0);
}

// ---- Core: set-up and tasks -----------------------------------------------------------------

Core::Transport::Transport(std::uint64_t generation_, Options const& options, Strand const& strand)
    : generation(generation_),
      stream(strand),
      pacer(options.max_messages_per_window, options.pacing_window),
      writer_wake(*options.clock),
      connect_wake(*options.clock),
      connect_deadline(*options.clock),
      heartbeat(*options.clock),
      last_heard(options.clock->now())
{
}

// A null pointer means the task ended normally; rethrowing is the only way to reach the stored
// exception's message.
void log_task_failure(std::exception_ptr error)
{
    if (!error) {
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (std::exception const& e) {
        common::log("tws", std::string("client task failed: ") + e.what());
    } catch (...) {
        common::log("tws", "client task failed");
    }
}

// m_clock refers to the clock of the core's own copy of the options, which is already built here
// because m_options is declared before m_clock and m_reconnect_timer.
Core::Core(asio::any_io_executor executor, Options options, HostPort address, int client_id)
    : m_strand(asio::make_strand(executor)),
      m_options(options),
      m_clock(*m_options.clock),
      m_address(std::move(address)),
      m_client_id(client_id),
      m_reconnect_timer(m_clock)
{
}

void Core::spawn(asio::awaitable<void> task)
{
    // Counted before the task starts, so `task_finished` cannot see zero while this task is still
    // running. The handler holds the core alive until the task ends, and shared_from_this needs a
    // shared_ptr that already owns the core.
    ++m_tasks;
    asio::co_spawn(m_strand, std::move(task), [self = shared_from_this()](std::exception_ptr error) {
        log_task_failure(error);
        self->task_finished();
    });
}

void Core::task_finished()
{
    --m_tasks;
    // Shutdown waiters are completed only once stopping and after the last task ends; the list is
    // moved out and cleared, so each waiter is called once.
    if (m_stopping && m_tasks == 0) {
        auto waiters = std::move(m_shutdown_waiters);
        m_shutdown_waiters.clear();
        for (auto& waiter : waiters) {
            waiter(std::monostate {});
        }
    }
}

void Core::set_link(bool up, std::uint64_t losses)
{
    // Up in bit 0 and the loss count above it: up with 3 losses stores 3<<1|1 = 7, which `link`
    // reads back as up and 3.
    m_link.store(losses << 1 | (up ? 1 : 0), std::memory_order_release);
}

bool Core::ready() const noexcept { return m_transport && m_transport->phase == Phase::Ready; }

// ---- Connecting -----------------------------------------------------------------------------

void Core::connect_first(Completion<std::expected<std::shared_ptr<Client>, std::string>> done)
{
    spawn(first_connect(std::move(done)));
}

asio::awaitable<void> Core::first_connect(Completion<std::expected<std::shared_ptr<Client>, std::string>> done)
{
    auto outcome = co_await attempt_connect();
    if (!outcome) {
        // Nobody will hold this client: it must not reconnect.
        m_stopping = true;
        done(std::unexpected(std::move(outcome.error())));
        co_return;
    }
    // Should the caller be gone by now, the client dies with its completion and closes.
    done(std::shared_ptr<Client>(new Client(shared_from_this())));
}

asio::awaitable<std::expected<void, std::string>> Core::attempt_connect()
{
    // A new transport and generation per try; tasks of an older transport keep their own pointer
    // and check its fields, so they never act on this one.
    auto const transport = std::make_shared<Transport>(++m_generation, m_options, m_strand);
    m_transport = transport;
    transport->connect_deadline.expires_after(m_options.connect_timeout);
    spawn(watch_connect_deadline(transport));
    // The transport opens in a task of its own, so the deadline also ends a resolve that hangs.
    spawn(open_transport(transport));
    // `finish_connect` cancels connect_wake after storing the outcome; the loop re-checks the
    // outcome, so a wake without one waits again.
    while (!transport->connect_outcome) {
        co_await transport->connect_wake.wait();
    }
    co_return *transport->connect_outcome;
}

asio::awaitable<void> Core::watch_connect_deadline(TransportPtr transport)
{
    // Had `finish_connect` run already, its cancel of the deadline came before this wait, which
    // would then run on to expiry.
    if (transport->connect_outcome) {
        co_return; // over before this task began
    }
    // g++ 12 miscompiles a co_await inside a condition: the wait is a statement of its own.
    auto waiting = transport->connect_deadline.wait();
    bool const expired = co_await std::move(waiting);
    // `finish_connect` keeps only the first outcome, so an expiry racing a success changes
    // nothing.
    if (expired) {
        finish_connect(transport,
            std::unexpected(fmt::format(
                "TWS did not complete the API connection within {}", seconds_text(m_options.connect_timeout))));
    }
}

asio::awaitable<void> Core::watch_address_deadline(TransportPtr transport, std::shared_ptr<runtime::Timer> deadline)
{
    // The try may have ended before this task began; then nothing cancels the wait.
    if (transport->address_deadline != deadline) {
        co_return;
    }
    auto waiting = deadline->wait();
    bool const expired = co_await std::move(waiting);
    // The share must still be the current one (connect_in_turn clears it after each try) and the
    // attempt still open; closing the stream fails the pending connect with an error.
    if (expired && transport->address_deadline == deadline && !transport->connect_outcome) {
        transport->stream.close(); // ends this address's connect: the next one is tried
    }
}

// The addresses are tried in turn, each but the last with an equal share of the time left: one that
// swallows the connect without an answer (an IPv6 address on a network that drops IPv6) must leave
// time for the next. Gives the last address's failure when none accepts.
asio::awaitable<std::error_code> Core::connect_in_turn(
    TransportPtr transport, std::vector<asio::ip::tcp::endpoint> endpoints)
{
    // With three addresses and 9 s left, the first gets 9/3 = 3 s; if it hangs for all of it,
    // about 6 s remain and the second gets 6/2 = 3 s. The last gets no share and runs until the
    // connect deadline.
    std::error_code error;
    for (std::size_t i = 0; i < endpoints.size(); ++i) {
        std::size_t const left = endpoints.size() - i;
        if (left > 1) {
            auto const time_left = transport->connect_deadline.expiry() - m_options.clock->now();
            transport->address_deadline = std::make_shared<runtime::Timer>(*m_options.clock);
            transport->address_deadline->expires_after(time_left / static_cast<int>(left));
            spawn(watch_address_deadline(transport, transport->address_deadline));
        }
        auto connecting = transport->stream.connect(endpoints[i]);
        error = co_await std::move(connecting);
        // Cleared after each try, so the watcher of this share no longer closes the stream while
        // the next address connects.
        if (transport->address_deadline) {
            transport->address_deadline->cancel();
            transport->address_deadline.reset();
        }
        // Stops on success, or once the attempt has an outcome (timed out or stopped); the caller
        // then ignores the returned error.
        if (!error || transport->connect_outcome) {
            break;
        }
    }
    co_return error;
}

asio::awaitable<void> Core::open_transport(TransportPtr transport)
{
    std::error_code error;
    std::vector<asio::ip::tcp::endpoint> endpoints;
    // When the options give an address function, it replaces DNS resolution and the error stays
    // empty.
    if (m_options.addresses) {
        endpoints = m_options.addresses(m_address.host, m_address.port);
    } else {
        // g++ 12 may destroy a temporary inside a co_await expression twice: the string argument is
        // passed in a statement of its own.
        auto resolving = transport->stream.resolve(m_address.host, m_address.port);
        std::tie(error, endpoints) = co_await std::move(resolving);
    }
    // Resolution can take long: the deadline or a stop may have ended the attempt meanwhile.
    if (transport->connect_outcome) {
        co_return; // timed out or stopped meanwhile
    }
    // An empty list without an error still means no address, and host_not_found gives `describe` a
    // text for it.
    if (!error && endpoints.empty()) {
        error = asio::error::host_not_found;
    }
    if (!error) {
        auto connecting = connect_in_turn(transport, std::move(endpoints));
        error = co_await std::move(connecting);
        if (transport->connect_outcome) {
            co_return;
        }
    }
    if (error) {
        finish_connect(transport, std::unexpected(describe(error)));
        co_return;
    }
    // The handshake goes out unpaced and ahead of the loops; it waits in the queue until
    // write_loop's first pass. The attempt stays open until TWS sends its next valid id.
    transport->phase = Phase::Handshake;
    send(transport, encode_handshake(), false);
    spawn(read_loop(transport));
    spawn(write_loop(transport));
}

void Core::finish_connect(TransportPtr const& transport, std::expected<void, std::string> outcome)
{
    // Only the first outcome counts; later ones, from the deadline, a loss or a stop, are ignored.
    if (transport->connect_outcome) {
        return;
    }
    if (outcome) {
        transport->phase = Phase::Ready;
        // The link goes up with the loss count unchanged.
        set_link(true, link().losses);
        spawn(heartbeat_loop(transport));
    } else {
        close_transport(*transport);
        // Cleared only if this is still the current transport.
        if (m_transport == transport) {
            m_transport.reset();
        }
    }
    // The outcome is stored before the wake, so the resumed attempt_connect finds it.
    transport->connect_outcome = std::move(outcome);
    transport->connect_deadline.cancel();
    transport->connect_wake.cancel();
}

asio::awaitable<void> Core::reconnect_loop()
{
    // The pause doubles after each failed try up to the maximum: with 1 s and a 30 s maximum, the
    // pauses run 1, 2, 4, 8, 16, 30, 30 s. Each new loop starts again at the first delay.
    auto delay = m_options.reconnect_first_delay;
    while (!m_stopping) {
        if (!m_reconnect_now) {
            m_reconnect_timer.expires_after(delay);
            co_await m_reconnect_timer.wait();
        }
        m_reconnect_now = false;
        // The pause may end early through wake_reconnect or stop, which both cancel the timer:
        // stopping is checked again.
        if (m_stopping) {
            break;
        }
        if (co_await attempt_connect()) {
            break;
        }
        delay = std::min(delay * 2, m_options.reconnect_max_delay);
    }
    // Lets a later loss start a new loop.
    m_reconnecting = false;
}

void Core::wake_reconnect()
{
    // Has effect only while a reconnection loop runs.
    if (m_reconnecting) {
        m_reconnect_now = true;
        m_reconnect_timer.cancel();
    }
}

asio::awaitable<void> Core::heartbeat_loop(TransportPtr transport)
{
    // The first question comes one heartbeat period after readiness.
    transport->last_answer = m_clock.now();
    while (transport->phase == Phase::Ready) {
        auto const now = m_clock.now();
        auto const silent_until = transport->last_heard + m_options.silence_limit;
        // Silence counts from the last bytes read, not from the last answer. With a 10 s period
        // and a 30 s limit, the loop sleeps to 10 s, asks, then sleeps to 30 s unless an answer
        // cancels the timer and the loop recomputes.
        if (now >= silent_until) {
            lose(transport, fmt::format("nothing heard from TWS for {}", seconds_text(m_options.silence_limit)));
            break;
        }
        auto const question_due = transport->last_answer + m_options.heartbeat_period;
        if (!transport->time_asked && now >= question_due) {
            transport->time_asked = true;
            send(transport, encode_request_current_time());
        }
        // The answer cuts this wait short.
        transport->heartbeat.expires_at(transport->time_asked ? silent_until : std::min(question_due, silent_until));
        co_await transport->heartbeat.wait();
    }
}

// ---- Reading and writing --------------------------------------------------------------------

asio::awaitable<void> Core::read_loop(TransportPtr transport)
{
    while (transport->phase != Phase::Closed) {
        auto const room = transport->framer.prepare(read_chunk_bytes);
        auto const [error, count] = co_await transport->stream.read_some(room);
        // A stop or loss may have closed the transport during the read; its error must not be
        // reported as a loss.
        if (transport->phase == Phase::Closed) {
            break;
        }
        if (error) {
            lose(transport, describe(error));
            break;
        }
        transport->framer.commit(count);
        // Any bytes count as hearing from TWS, before they are parsed.
        transport->last_heard = m_clock.now();
        std::string_view payload;
        // Drains every complete message in the buffer; NeedMore leaves a partial message for the
        // next read.
        for (;;) {
            auto const status = transport->framer.next(payload);
            if (status == FrameStatus::NeedMore) {
                break;
            }
            if (status == FrameStatus::TooLong) {
                lose(transport,
                    fmt::format("protocol error: a message of {} bytes is longer than the "
                                "{} MiB allowed",
                        transport->framer.refused_length(), max_message_bytes / (1024 * 1024)));
                break;
            }
            handle_payload(transport, payload);
            // A handler may have closed the transport, for example on a protocol error: the rest
            // of the buffer is left unparsed.
            if (transport->phase == Phase::Closed) {
                break;
            }
        }
    }
}

asio::awaitable<void> Core::write_loop(TransportPtr transport)
{
    // Reused across passes so it keeps its capacity.
    std::string batch;
    while (transport->phase != Phase::Closed) {
        auto const now = m_clock.now();
        // With no paced message waiting, the wait lasts until `send` cancels the timer.
        auto wake_at = runtime::Clock::TimePoint::max();
        batch.clear();
        // Everything the pacer lets go now leaves in one write.
        while (!transport->outgoing.empty()) {
            auto& message = transport->outgoing.front();
            // A paced message the pacer holds back also holds back everything behind it, unpaced
            // ones too, so messages leave in order.
            if (message.paced) {
                auto const slot = transport->pacer.next_slot(now);
                if (slot > now) {
                    wake_at = slot;
                    break;
                }
                // Recorded only for a message that leaves.
                transport->pacer.record(now);
            }
            batch += message.bytes;
            transport->outgoing.pop_front();
        }
        if (batch.empty()) {
            transport->writer_wake.expires_at(wake_at);
            co_await transport->writer_wake.wait();
            continue;
        }
        auto const error = co_await transport->stream.write(batch);
        // A write failing because the transport was closed is not a loss.
        if (error && transport->phase != Phase::Closed) {
            lose(transport, describe(error));
        }
    }
}

void Core::send(TransportPtr const& transport, std::string bytes, bool paced)
{
    transport->outgoing.push_back(Outgoing { std::move(bytes), paced });
    // Cancelling the timer wakes write_loop to take the new message.
    transport->writer_wake.cancel();
}

void Core::close_transport(Transport& transport)
{
    // Phase first, so every loop sees Closed when its cancelled wait or I/O returns. The core's
    // transport pointer and the link are left to the callers.
    transport.phase = Phase::Closed;
    transport.stream.close();
    transport.outgoing.clear();
    transport.writer_wake.cancel();
    transport.heartbeat.cancel();
    if (transport.address_deadline) {
        transport.address_deadline->cancel();
    }
}

void Core::lose(TransportPtr const& transport, std::string const& reason)
{
    // A second loss of the same transport does nothing.
    if (transport->phase == Phase::Closed) {
        return;
    }
    if (transport->phase != Phase::Ready) {
        // Before readiness a loss only fails the attempt; a running reconnection loop goes on
        // trying, and no new loop starts from here.
        finish_connect(transport, std::unexpected(reason));
        return;
    }
    close_transport(*transport);
    if (m_transport == transport) {
        m_transport.reset();
    }
    // Only losses of ready connections are counted.
    set_link(false, link().losses + 1);
    end_everything(lost_text(reason));
    // At most one reconnection loop at a time, and none once stopping.
    if (!m_stopping && !m_reconnecting) {
        m_reconnecting = true;
        spawn(reconnect_loop());
    }
}

void Core::end_everything(std::string const& text)
{
    // Each map is moved out and left empty first, so every pending request and stream is ended
    // once and the core holds none when this returns.
    auto requests = std::move(m_requests);
    m_requests.clear();
    for (auto& [id, pending] : requests) {
        if (pending.deadline) {
            pending.deadline->cancel();
        }
        // Whatever items a list request gathered are dropped; the caller gets only the failure
        // text.
        std::visit([&](auto& answer) { answer.done(std::unexpected(text)); }, pending.answer);
    }
    auto prices = std::move(m_price_streams);
    m_price_streams.clear();
    for (auto& [id, stream] : prices) {
        stream->finish(StreamStop { StopReason::Ended, text });
    }
    auto trades = std::move(m_trade_streams);
    m_trade_streams.clear();
    for (auto& [id, stream] : trades) {
        stream->finish(StreamStop { StopReason::Ended, text });
    }
    // Cancelled ids matter only to the connection that sent the cancels.
    m_cancelled.clear();
}

// ---- Messages -------------------------------------------------------------------------------

void Core::handle_payload(TransportPtr const& transport, std::string_view payload)
{
    // During the handshake the payload is the server's hello, not a message.
    if (transport->phase == Phase::Handshake) {
        handle_hello(transport, payload);
        return;
    }
    // Decoding depends on the server version agreed in the hello.
    auto message = decode_message(payload, transport->server_version);
    if (auto const* malformed = std::get_if<MalformedMessage>(&message)) {
        lose(transport, "protocol error: " + malformed->reason);
        return;
    }
    if (transport->phase == Phase::Starting) {
        handle_starting(transport, message);
    } else {
        handle_ready(transport, message);
    }
}

void Core::handle_hello(TransportPtr const& transport, std::string_view payload)
{
    auto hello = decode_server_hello(payload);
    if (auto const* malformed = std::get_if<MalformedMessage>(&hello)) {
        lose(transport, "protocol error: " + malformed->reason);
        return;
    }
    auto const version = std::get<ServerHello>(hello).server_version;
    // A version outside the client's range ends the attempt.
    if (version < min_client_version || version > max_client_version) {
        lose(transport,
            fmt::format(
                "TWS speaks server version {}, this client {} to {}", version, min_client_version, max_client_version));
        return;
    }
    transport->server_version = version;
    transport->phase = Phase::Starting;
    send(transport, encode_start_api(m_client_id));
}

void Core::handle_starting(TransportPtr const& transport, Message& message)
{
    if (auto const* next_id = std::get_if<NextValidIdMessage>(&message)) {
        // TWS's next valid id becomes the base for request ids, and readiness ends the attempt
        // successfully.
        m_next_request_id = next_id->order_id;
        m_cancelled.clear();
        finish_connect(transport, {});
        return;
    }
    // Before readiness an error can only concern the connection: a client id in use (326), an
    // outdated TWS, ... It ends the attempt, with TWS's own words.
    if (auto const* error = std::get_if<ErrorMessage>(&message)) {
        // Notices are skipped; any other error ends the attempt.
        if (error_meaning(error->code, error->text) != ErrorMeaning::Notice) {
            lose(transport, error_text(error->code, error->text));
        }
    }
}

void Core::handle_ready(TransportPtr const& transport, Message& message)
{
    // A message for an id no longer in any map, one finished, failed or cancelled, is dropped.
    std::visit(
        [this, &transport](auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, TickPriceMessage>) {
                if (auto it = m_price_streams.find(m.request_id); it != m_price_streams.end()) {
                    it->second->push(m.tick);
                }
            } else if constexpr (std::is_same_v<M, TickByTickMessage>) {
                if (auto it = m_trade_streams.find(m.request_id); it != m_trade_streams.end()) {
                    it->second->push(std::move(m.trade));
                }
            } else if constexpr (std::is_same_v<M, ErrorMessage>) {
                handle_error(m);
            } else if constexpr (std::is_same_v<M, ContractDataMessage>) {
                append_answer(m.request_id, std::move(m.details));
            } else if constexpr (std::is_same_v<M, ExecutionDataMessage>) {
                append_answer(m.request_id, std::move(m.execution));
            } else if constexpr (std::is_same_v<M, AnswerEndMessage>) {
                finish_answer(m.request_id);
            } else if constexpr (std::is_same_v<M, HistoricalDataMessage>) {
                answer_bars(m.request_id, std::move(m.bars));
            } else if constexpr (std::is_same_v<M, CurrentTimeMessage>) {
                // Only an answer to the core's own question counts; cancelling the heartbeat makes
                // the loop plan its next question.
                if (transport->time_asked) {
                    transport->time_asked = false;
                    transport->last_answer = m_clock.now();
                    transport->heartbeat.cancel();
                }
            } else if constexpr (std::is_same_v<M, NextValidIdMessage>) {
                // TWS repeats it on demand; ids already handed out stay unique.
                m_next_request_id = std::max(m_next_request_id, m.order_id);
            }
        },
        message);
}

void Core::handle_error(ErrorMessage const& error)
{
    // Every error case below returns early or falls through to the id lookup at the end.
    switch (error_meaning(error.code, error.text)) {
    case ErrorMeaning::Notice:
        return;
    // Pending requests are left alone; only the streams end.
    case ErrorMeaning::DataLost: {
        // The streams are gone at TWS: end them, and send no cancels for them later.
        auto const text = error_text(error.code, error.text);
        for (auto& [id, stream] : m_price_streams) {
            stream->finish(StreamStop { StopReason::Ended, text });
        }
        for (auto& [id, stream] : m_trade_streams) {
            stream->finish(StreamStop { StopReason::Ended, text });
        }
        m_price_streams.clear();
        m_trade_streams.clear();
        return;
    }
    case ErrorMeaning::CancelEcho:
        // An echo of a cancel the core sent itself is swallowed; any other is handled as a request
        // error.
        if (take_cancelled(error.id)) {
            return;
        }
        break;
    case ErrorMeaning::NoData:
        // For historical bars, no data is an empty successful answer rather than a failure.
        if (auto it = m_requests.find(error.id);
            it != m_requests.end() && it->second.kind == AnswerKind::HistoricalBars) {
            finish_answer(error.id);
            return;
        }
        break;
    case ErrorMeaning::RequestError:
        break;
    }
    auto const text = error_text(error.code, error.text);
    // The id is looked up among requests, then price streams, then trade streams; the first match
    // ends.
    if (m_requests.contains(error.id)) {
        fail_request(error.id, text);
        return;
    }
    if (auto it = m_price_streams.find(error.id); it != m_price_streams.end()) {
        it->second->finish(StreamStop { StopReason::Error, text });
        return;
    }
    if (auto it = m_trade_streams.find(error.id); it != m_trade_streams.end()) {
        it->second->finish(StreamStop { StopReason::Error, text });
    }
    // Anything else concerns the connection as a whole or a request already given up: TWS goes
    // on, and so does the client.
}

// ---- Closing --------------------------------------------------------------------------------

void Core::stop(std::string const& reason)
{
    // Only the first stop acts.
    if (m_stopping) {
        return;
    }
    m_stopping = true;
    // Wakes a pausing reconnection loop, which then sees m_stopping and ends.
    m_reconnect_timer.cancel();
    if (!m_transport) {
        return;
    }
    auto const transport = m_transport;
    if (transport->phase != Phase::Ready) {
        // Mid-attempt, the attempt fails with `reason` and the waiting attempt_connect returns it.
        finish_connect(transport, std::unexpected(reason));
        return;
    }
    close_transport(*transport);
    m_transport.reset();
    // A stop does not count as a loss.
    set_link(false, link().losses);
    end_everything(reason);
}

void Core::shutdown(Completion<std::monostate> done)
{
    stop(shut_down_text);
    // With no task left, the waiter completes now; otherwise `task_finished` completes it when the
    // last task ends.
    if (m_tasks == 0) {
        done(std::monostate {});
        return;
    }
    m_shutdown_waiters.push_back(std::move(done));
}

// Same stop as `shutdown`, with no waiter to tell.
void Core::release() { stop(shut_down_text); }

} // namespace pemola::tws::detail
