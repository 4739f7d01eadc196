#include "tws/core.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

namespace pemola::tws::detail {

template <class Item>
StreamState<Item>::StreamState(
    std::weak_ptr<Core> core, Strand strand, runtime::Clock& clock, std::int64_t request_id, std::uint64_t generation)
    : m_core(std::move(core)),
      m_strand(std::move(strand)),
      m_clock(clock),
      m_request_id(request_id),
      m_generation(generation)
{
}

template <class Item> std::optional<StreamEvent<Item>> StreamState<Item>::try_take()
{
    std::lock_guard lock(m_mutex);
    if (!m_items.empty()) {
        auto item = std::move(m_items.front());
        m_items.pop_front();
        return StreamEvent<Item>(std::move(item));
    }
    if (m_stop) {
        return StreamEvent<Item>(std::unexpected(*m_stop));
    }
    return std::nullopt;
}

template <class Item> void StreamState<Item>::complete(Wait wait, StreamEvent<Item> event)
{
    if (wait.timer) {
        wait.timer->cancel();
    }
    wait.done(std::move(event));
}

template <class Item> void StreamState<Item>::push(Item item)
{
    std::unique_lock lock(m_mutex);
    if (m_stop) {
        return;
    }
    if (!m_wait) {
        m_items.push_back(std::move(item));
        return;
    }
    auto wait = std::move(*m_wait);
    m_wait.reset();
    lock.unlock();
    complete(std::move(wait), std::move(item));
}

template <class Item> void StreamState<Item>::finish(StreamStop stop)
{
    std::unique_lock lock(m_mutex);
    if (m_stop) {
        return;
    }
    m_stop = stop;
    // A wait only exists while the queue is empty, so it may hear of the end at once.
    if (!m_wait) {
        return;
    }
    auto wait = std::move(*m_wait);
    m_wait.reset();
    lock.unlock();
    complete(std::move(wait), std::unexpected(std::move(stop)));
}

template <class Item>
void StreamState<Item>::wait(std::uint64_t wait_id, Completion<StreamEvent<Item>> done,
    std::optional<std::chrono::steady_clock::duration> timeout)
{
    std::unique_lock lock(m_mutex);
    if (!m_items.empty()) {
        auto item = std::move(m_items.front());
        m_items.pop_front();
        lock.unlock();
        done(std::move(item));
        return;
    }
    if (m_stop) {
        auto stop = *m_stop;
        lock.unlock();
        done(std::unexpected(std::move(stop)));
        return;
    }
    if (m_wait) {
        lock.unlock();
        done(std::unexpected(StreamStop { StopReason::Cancelled, "another wait is in progress" }));
        return;
    }
    Wait wait { wait_id, std::move(done), nullptr };
    if (timeout) {
        wait.timer = std::make_shared<runtime::Timer>(m_clock);
        wait.timer->expires_after(*timeout);
    }
    auto timer = wait.timer;
    m_wait = std::move(wait);
    lock.unlock();
    if (timer) {
        // Started on the strand, the watch may run at once, so only once the lock is let go.
        asio::co_spawn(m_strand, watch_time_out(this->weak_from_this(), std::move(timer), wait_id), asio::detached);
    }
}

template <class Item>
asio::awaitable<void> StreamState<Item>::watch_time_out(
    std::weak_ptr<StreamState> state, std::shared_ptr<runtime::Timer> timer, std::uint64_t wait_id)
{
    // The wait may have ended before this task began; then nothing would cancel the timer.
    if (auto self = state.lock(); !self || !self->waiting(wait_id)) {
        co_return;
    }
    auto waiting = timer->wait();
    bool const expired = co_await std::move(waiting);
    if (!expired) {
        co_return;
    }
    if (auto self = state.lock()) {
        self->stop_wait(wait_id, StopReason::TimedOut, "no item within the time given");
    }
}

template <class Item> bool StreamState<Item>::waiting(std::uint64_t wait_id)
{
    std::lock_guard lock(m_mutex);
    return m_wait && m_wait->id == wait_id;
}

template <class Item> void StreamState<Item>::stop_wait(std::uint64_t wait_id, StopReason reason, char const* text)
{
    std::unique_lock lock(m_mutex);
    if (!m_wait || m_wait->id != wait_id) {
        return;
    }
    auto wait = std::move(*m_wait);
    m_wait.reset();
    lock.unlock();
    complete(std::move(wait), std::unexpected(StreamStop { reason, text }));
}

template class StreamState<PriceTick>;
template class StreamState<TradeTick>;

} // namespace pemola::tws::detail
