// The client core's requests: one-shot requests with their deadlines, and subscriptions.

#include "tws/core.h"

#include "tws/requests.h"

#include <fmt/format.h>

#include <algorithm>

namespace pemola::tws::detail {

namespace {

// Own cancels remembered per connection for skipping TWS's "no such request" echoes.
constexpr std::size_t remembered_cancels = 1024;

} // namespace

// ---- One-shot requests ----------------------------------------------------------------------

template <class T>
void Core::request_list(AnswerKind kind, std::function<std::string(std::int64_t, int)> encode,
    Completion<ListResult<T>> done, std::shared_ptr<Ticket> ticket)
{
    // A ticket cancelled before it got an id (see cancel_request) fails here, without spending an
    // id or sending anything.
    if (ticket->cancelled) {
        done(std::unexpected(std::string("request cancelled")));
        return;
    }
    if (!ready()) {
        done(std::unexpected(std::string(m_stopping ? shut_down_text : not_connected_text)));
        return;
    }
    // Ids come from one counter shared with open_stream, so a one-shot request and a stream opened
    // on the same core never get the same id.
    auto const id = m_next_request_id++;
    ticket->request_id = id;
    PendingRequest pending;
    // The deadline watch checks both id and serial, so it only ever acts on the entry it was
    // started for, not on a later entry under the same id.
    pending.serial = ++m_next_serial;
    pending.kind = kind;
    pending.answer = ListAnswer<T> { {}, std::move(done) };
    // The timer is shared: the entry cancels it when the request ends, and the watch holds its own
    // reference, so the timer outlives the erased entry.
    pending.deadline = std::make_shared<runtime::Timer>(m_clock);
    pending.deadline->expires_after(m_options.request_timeout);
    auto watch = watch_request_deadline(id, pending.serial, pending.deadline);
    m_requests.emplace(id, std::move(pending));
    // Started on the strand, the watch may run at once: the request is in place by then.
    spawn(std::move(watch));
    // The encoder gets the connection's server version along with the id, so it can shape the
    // message for that server.
    send(m_transport, encode(id, m_transport->server_version));
}

asio::awaitable<void> Core::watch_request_deadline(
    std::int64_t request_id, std::uint64_t serial, std::shared_ptr<runtime::Timer> deadline)
{
    // True only while the very entry this watch was started for is still waiting: same id and same
    // serial.
    auto const pending = [&] {
        auto it = m_requests.find(request_id);
        return it != m_requests.end() && it->second.serial == serial;
    };
    // The request may have ended before this task began; then nothing cancels the wait.
    if (!pending()) {
        co_return;
    }
    auto waiting = deadline->wait();
    // A false result means the wait ended without running out, as when finish_answer or
    // fail_request cancel the timer; then the request already has its outcome.
    bool const expired = co_await std::move(waiting);
    if (!expired || !pending()) {
        co_return;
    }
    // The kind is read first because fail_request erases the entry.
    auto const kind = m_requests.at(request_id).kind;
    fail_request(request_id, fmt::format("no answer from TWS within {}", seconds_text(m_options.request_timeout)));
    // Contract details and executions have no cancel message; their late answers find no request
    // and are dropped.
    if (kind == AnswerKind::HistoricalBars && ready()) {
        send(m_transport, encode_cancel_historical_bars(request_id));
        note_cancelled(request_id);
    }
}

template void Core::request_list<ContractDetails>(AnswerKind, std::function<std::string(std::int64_t, int)>,
    Completion<ListResult<ContractDetails>>, std::shared_ptr<Ticket>);
template void Core::request_list<HistoricalBar>(AnswerKind, std::function<std::string(std::int64_t, int)>,
    Completion<ListResult<HistoricalBar>>, std::shared_ptr<Ticket>);
template void Core::request_list<Execution>(AnswerKind, std::function<std::string(std::int64_t, int)>,
    Completion<ListResult<Execution>>, std::shared_ptr<Ticket>);

// A negative id means request_list has not yet given this ticket an id; the flag makes
// request_list fail it when it runs.
void Core::cancel_request(Ticket& ticket)
{
    if (ticket.request_id < 0) {
        ticket.cancelled = true;
        return;
    }
    auto it = m_requests.find(ticket.request_id);
    // Already answered, failed or timed out: there is nothing left to cancel.
    if (it == m_requests.end()) {
        return;
    }
    auto const kind = it->second.kind;
    fail_request(ticket.request_id, "request cancelled");
    if (kind == AnswerKind::HistoricalBars && ready()) {
        send(m_transport, encode_cancel_historical_bars(ticket.request_id));
        note_cancelled(ticket.request_id);
    }
}

// Items gather in the entry until finish_answer hands them over. An item for an unknown id (timed
// out or cancelled) is dropped, and so is one whose type does not match the entry's answer.
template <class T> void Core::append_answer(std::int64_t request_id, T item)
{
    auto it = m_requests.find(request_id);
    if (it == m_requests.end()) {
        return;
    }
    if (auto* answer = std::get_if<ListAnswer<T>>(&it->second.answer)) {
        answer->items.push_back(std::move(item));
    }
}

template void Core::append_answer<ContractDetails>(std::int64_t, ContractDetails);
template void Core::append_answer<Execution>(std::int64_t, Execution);

// Historical bars come in one message, so they complete the request at once instead of gathering
// like the other answers.
void Core::answer_bars(std::int64_t request_id, std::vector<HistoricalBar> bars)
{
    auto it = m_requests.find(request_id);
    if (it == m_requests.end()) {
        return;
    }
    if (auto* answer = std::get_if<ListAnswer<HistoricalBar>>(&it->second.answer)) {
        answer->items = std::move(bars);
        finish_answer(request_id);
    }
}

void Core::finish_answer(std::int64_t request_id)
{
    auto it = m_requests.find(request_id);
    if (it == m_requests.end()) {
        return;
    }
    // The entry is moved out and erased before the completion runs. A completion that starts or
    // cancels requests then finds a consistent map, and this request cannot be completed twice.
    auto pending = std::move(it->second);
    m_requests.erase(it);
    pending.deadline->cancel();
    std::visit([](auto& answer) { answer.done(std::move(answer.items)); }, pending.answer);
}

void Core::fail_request(std::int64_t request_id, std::string const& text)
{
    auto it = m_requests.find(request_id);
    if (it == m_requests.end()) {
        return;
    }
    auto pending = std::move(it->second);
    m_requests.erase(it);
    pending.deadline->cancel();
    std::visit([&](auto& answer) { answer.done(std::unexpected(text)); }, pending.answer);
}

// A bounded first-in, first-out memory: the 1025th id pushes out the oldest, so an echo for a
// cancel that old is no longer recognised.
void Core::note_cancelled(std::int64_t request_id)
{
    m_cancelled.push_back(request_id);
    if (m_cancelled.size() > remembered_cancels) {
        m_cancelled.pop_front();
    }
}

// Linear search over at most 1024 ids. A match is removed, so each cancel swallows one echo only,
// and a second one for the same id passes.
bool Core::take_cancelled(std::int64_t request_id)
{
    auto it = std::find(m_cancelled.begin(), m_cancelled.end(), request_id);
    if (it == m_cancelled.end()) {
        return false;
    }
    m_cancelled.erase(it);
    return true;
}

// ---- Subscriptions --------------------------------------------------------------------------

template <class Item>
void Core::open_stream(Contract contract, Completion<std::expected<Subscription<Item>, std::string>> done)
{
    if (!ready()) {
        done(std::unexpected(std::string(m_stopping ? shut_down_text : not_connected_text)));
        return;
    }
    auto const id = m_next_request_id++;
    // The state records the connection generation it was opened on, so drop_stream can tell
    // whether TWS still knows this id.
    auto state = std::make_shared<StreamState<Item>>(weak_from_this(), m_strand, m_clock, id, m_transport->generation);
    if constexpr (std::is_same_v<Item, PriceTick>) {
        m_price_streams.emplace(id, state);
        send(m_transport, encode_request_market_data(id, contract));
    } else {
        m_trade_streams.emplace(id, state);
        send(m_transport, encode_request_trades(id, contract));
    }
    // The subscription is handed back right after the request is sent, without waiting for any
    // answer from TWS.
    done(Subscription<Item>(std::move(state)));
}

template void Core::open_stream<PriceTick>(Contract, Completion<std::expected<Subscription<PriceTick>, std::string>>);
template void Core::open_stream<TradeTick>(Contract, Completion<std::expected<Subscription<TradeTick>, std::string>>);

template <class Item> void Core::drop_stream(std::shared_ptr<StreamState<Item>> const& state)
{
    // The map is chosen by Item at compile time, matching the map open_stream put the state in.
    auto& streams = [this]() -> auto&
    {
        if constexpr (std::is_same_v<Item, PriceTick>) {
            return m_price_streams;
        } else {
            return m_trade_streams;
        }
    }
    ();
    auto it = streams.find(state->request_id());
    // After a loss or a 1101 the request is gone at TWS, and its id may belong to a newer one.
    if (it == streams.end() || it->second != state) {
        return;
    }
    // The entry is erased before finish, so nothing delivered while the stream stops can reach it
    // through the map.
    streams.erase(it);
    state->finish(StreamStop { StopReason::Ended, "subscription dropped" });
    // A cancel goes out only on the connection the stream was opened on, and it is remembered so
    // that TWS's echo is skipped.
    if (ready() && m_transport->generation == state->generation()) {
        if constexpr (std::is_same_v<Item, PriceTick>) {
            send(m_transport, encode_cancel_market_data(state->request_id()));
        } else {
            send(m_transport, encode_cancel_trades(state->request_id()));
        }
        note_cancelled(state->request_id());
    }
}

template void Core::drop_stream<PriceTick>(std::shared_ptr<StreamState<PriceTick>> const&);
template void Core::drop_stream<TradeTick>(std::shared_ptr<StreamState<TradeTick>> const&);

} // namespace pemola::tws::detail
