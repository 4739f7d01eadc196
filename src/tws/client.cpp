/*
 * Turns each public operation into a call on the shared Core: the calling coroutine suspends in
 * async_call, the work is posted onto the core's strand, and the Core later finishes it through
 * the Completion it was handed. Cancellation from the awaiting task is posted onto that strand
 * too, through handlers that hold only weak pointers, so a pending handler never keeps the core or
 * a stream alive. A Subscription owns its StreamState and hands it back to the core for dropping,
 * and the Client destructor posts release once its holder is gone.
 */
#include "tws/client.h"

#include "tws/core.h"
#include "tws/requests.h"

#include <asio/defer.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>

namespace pemola::tws {

using detail::AnswerKind;
using detail::async_call;
using detail::Completion;
using detail::Core;
using detail::ListResult;
using detail::StreamState;
using detail::Ticket;

namespace {

using ConnectResult = std::expected<std::shared_ptr<Client>, std::string>;

// The shared path of every one-shot request: encode is given the request id and the server version
// when the core sends the request, and the list comes back whole or as an error text.
template <class T>
asio::awaitable<ListResult<T>> request_list(
    std::shared_ptr<Core> core, AnswerKind kind, std::function<std::string(std::int64_t, int)> encode)
{
    co_return co_await async_call<ListResult<T>>([&](Completion<ListResult<T>> done, asio::cancellation_slot slot) {
        // Shared between the cancellation handler and the core's request, so a cancel posted later
        // can name this request through it.
        auto ticket = std::make_shared<Ticket>();
        if (slot.is_connected()) {
            // The handler runs wherever the abort happens, so it only posts to the strand; a core
            // already destroyed leaves nothing to cancel.
            slot.assign([weak = std::weak_ptr<Core>(core), ticket](asio::cancellation_type) {
                if (auto core = weak.lock()) {
                    asio::post(core->strand(), [core, ticket] { core->cancel_request(*ticket); });
                }
            });
        }
        asio::post(core->strand(), [core, kind, encode = std::move(encode), done = std::move(done), ticket]() mutable {
            core->request_list<T>(kind, std::move(encode), std::move(done), std::move(ticket));
        });
    });
}

template <class Item>
asio::awaitable<std::expected<Subscription<Item>, std::string>> open_stream(
    std::shared_ptr<Core> core, Contract contract)
{
    using Result = std::expected<Subscription<Item>, std::string>;
    // No cancellation handler is installed, so an abort of the caller does not reach the opening
    // itself.
    co_return co_await async_call<Result>([&](Completion<Result> done, asio::cancellation_slot) {
        asio::post(core->strand(), [core, contract = std::move(contract), done = std::move(done)]() mutable {
            core->open_stream<Item>(std::move(contract), std::move(done));
        });
    });
}

template <class Item>
asio::awaitable<StreamEvent<Item>> wait_on(
    std::shared_ptr<StreamState<Item>> state, std::optional<detail::WaitLimit> until)
{
    // A default-constructed, moved-from or reset subscription has no state and ends at once.
    if (!state) {
        co_return std::unexpected(StreamStop { StopReason::Ended, "no subscription" });
    }
    // A task being aborted takes nothing more, even while items are queued.
    auto const cancellation = co_await asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != asio::cancellation_type::none) {
        co_return std::unexpected(StreamStop { StopReason::Cancelled, "wait cancelled" });
    }
    // A burst of items is taken without a trip through the strand.
    if (auto ready = state->try_take()) {
        co_return std::move(*ready);
    }
    co_return co_await async_call<StreamEvent<Item>>(
        [&](Completion<StreamEvent<Item>> done, asio::cancellation_slot slot) {
            // A fresh id for each wait, carried by the cancellation handler, so that stop_wait is
            // told which wait the abort concerns.
            auto const wait_id = state->new_wait_id();
            if (slot.is_connected()) {
                slot.assign([weak = std::weak_ptr<StreamState<Item>>(state), wait_id](asio::cancellation_type) {
                    if (auto state = weak.lock()) {
                        asio::post(state->strand(),
                            [state, wait_id] { state->stop_wait(wait_id, StopReason::Cancelled, "wait cancelled"); });
                    }
                });
            }
            // Deferred: the wait is made on this thread once the caller has suspended, rather than
            // on another one woken for it.
            asio::defer(state->strand(), [state, wait_id, until, done = std::move(done)]() mutable {
                state->wait(wait_id, std::move(done), until);
            });
        });
}

} // namespace

// ---- Subscription ---------------------------------------------------------------------------

template <class Item>
Subscription<Item>::Subscription(std::shared_ptr<StreamState<Item>> state) : m_state(std::move(state))
{
}

// Leaves other empty, so its destructor and reset do nothing.
template <class Item>
Subscription<Item>::Subscription(Subscription&& other) noexcept : m_state(std::move(other.m_state))
{
}

template <class Item> Subscription<Item>& Subscription<Item>::operator=(Subscription&& other) noexcept
{
    if (this != &other) {
        // The stream held so far is dropped first, as destruction would drop it; the self check
        // keeps a self-move from dropping the stream it still needs.
        reset();
        m_state = std::move(other.m_state);
    }
    return *this;
}

template <class Item> Subscription<Item>::~Subscription() { reset(); }

template <class Item> void Subscription<Item>::reset()
{
    // Moving the state out empties m_state at once, so a second reset or the destructor finds
    // nothing; the drop itself runs on the strand, and only if the core still exists.
    if (auto state = std::move(m_state)) {
        auto const strand = state->strand();
        asio::post(strand, [state = std::move(state)] {
            if (auto core = state->core().lock()) {
                core->drop_stream(state);
            }
        });
    }
}

template <class Item> asio::awaitable<StreamEvent<Item>> Subscription<Item>::next()
{
    return wait_on(m_state, std::nullopt);
}

template <class Item>
asio::awaitable<StreamEvent<Item>> Subscription<Item>::next_for(std::chrono::steady_clock::duration timeout)
{
    return wait_on(m_state, detail::WaitLimit { timeout });
}

template <class Item>
asio::awaitable<StreamEvent<Item>> Subscription<Item>::next_until(runtime::Clock::TimePoint deadline)
{
    return wait_on(m_state, detail::WaitLimit { deadline });
}

template <class Item> std::int64_t Subscription<Item>::request_id() const noexcept
{
    return m_state ? m_state->request_id() : -1;
}

// Explicit instantiations for the two item types that the header declares extern, since the member
// definitions exist only in this file.
template class Subscription<PriceTick>;
template class Subscription<TradeTick>;

// ---- Client ---------------------------------------------------------------------------------

Client::Client(std::shared_ptr<Core> core) : m_core(std::move(core)) { }

runtime::Clock& Client::clock() const noexcept { return m_core->clock(); }

Client::~Client()
{
    // The posted job holds its own copy of the core, keeping it alive until release runs on the
    // strand after the Client is gone.
    asio::post(m_core->strand(), [core = m_core] { core->release(); });
}

namespace {

// Takes its arguments by value, so the coroutine frame owns them; a bad address fails here, before
// any Core or socket exists.
asio::awaitable<ConnectResult> connect_client(
    asio::any_io_executor executor, std::string address, int client_id, Options options)
{
    auto parsed = parse_address(address);
    if (!parsed) {
        co_return std::unexpected(std::move(parsed.error()));
    }
    auto core = std::make_shared<Core>(std::move(executor), options, std::move(*parsed), client_id);
    co_return co_await async_call<ConnectResult>([&](Completion<ConnectResult> done, asio::cancellation_slot) {
        asio::post(core->strand(), [core, done = std::move(done)]() mutable { core->connect_first(std::move(done)); });
    });
}

} // namespace

// Not a coroutine: it only calls connect_client, whose frame copies the arguments, so the caller's
// references may die before the await.
asio::awaitable<ConnectResult> Client::connect(
    asio::any_io_executor const& executor, std::string const& address, int client_id, Options const& options)
{
    return connect_client(executor, address, client_id, options);
}

asio::awaitable<ConnectResult> Client::connect(
    asio::io_context& context, std::string const& address, int client_id, Options const& options)
{
    return connect_client(context.get_executor(), address, client_id, options);
}

// Reads the core's link directly rather than going through the strand.
bool Client::is_connected() const noexcept { return m_core->link().up; }

std::uint64_t Client::connections_lost() const noexcept { return m_core->link().losses; }

Link Client::link() const noexcept { return m_core->link(); }

void Client::reconnect_now()
{
    asio::post(m_core->strand(), [core = m_core] { core->wake_reconnect(); });
}

asio::awaitable<std::expected<std::vector<ContractDetails>, std::string>> Client::contract_details(
    Contract const& contract)
{
    // Only this encoder uses the server version; the contract is copied into the lambda so that it
    // outlives the caller's argument until the request is sent.
    return request_list<ContractDetails>(
        m_core, AnswerKind::ContractDetails, [contract](std::int64_t id, int server_version) {
            return encode_request_contract_details(id, contract, server_version);
        });
}

asio::awaitable<std::expected<Subscription<PriceTick>, std::string>> Client::market_data(Contract const& contract)
{
    return open_stream<PriceTick>(m_core, contract);
}

asio::awaitable<std::expected<Subscription<TradeTick>, std::string>> Client::trades(Contract const& contract)
{
    return open_stream<TradeTick>(m_core, contract);
}

asio::awaitable<std::expected<std::vector<HistoricalBar>, std::string>> Client::historical_bars(
    HistoricalBarsRequest const& request)
{
    return request_list<HistoricalBar>(m_core, AnswerKind::HistoricalBars,
        [request](std::int64_t id, int) { return encode_request_historical_bars(id, request); });
}

asio::awaitable<std::expected<std::vector<Execution>, std::string>> Client::executions()
{
    return request_list<Execution>(
        m_core, AnswerKind::Executions, [](std::int64_t id, int) { return encode_request_executions(id); });
}

asio::awaitable<void> Client::shutdown()
{
    // A local copy keeps the core alive in this frame for the whole wait, and the strand job holds
    // another.
    auto core = m_core;
    co_await async_call<std::monostate>([&](Completion<std::monostate> done, asio::cancellation_slot) {
        asio::post(core->strand(), [core, done = std::move(done)]() mutable { core->shutdown(std::move(done)); });
    });
}

} // namespace pemola::tws
