/*
 * Holds the items of one streaming request and at most one consumer waiting for them. A producer
 * calls push for each item and finish when the stream ends; the consumer takes items with try_take
 * or parks a completion with wait, which push, finish, stop_wait or an expired deadline later
 * completes. Shared state sits under m_mutex, and each completion runs only after the lock is
 * released. Deadlines use a runtime::Timer watched by watch_deadline, a coroutine spawned on the
 * strand.
 */
#include "tws/core.h"

#include <asio/co_spawn.hpp>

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

// Queued items come before the stop, so items pushed before finish are still handed out; the stop
// is never removed and answers every later call.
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
    // A wait with an absolute deadline keeps its timer, so a next wait with the same deadline can
    // reuse it through watch's early return.
    if (!wait.keep_timer) {
        drop_timer();
    }
    wait.done(std::move(event));
}

template <class Item> void StreamState<Item>::drop_timer()
{
    if (auto timer = std::exchange(m_timer, nullptr)) {
        timer->cancel();
    }
}

template <class Item> void StreamState<Item>::watch(runtime::Clock::TimePoint deadline)
{
    if (m_timer && m_timer_deadline == deadline) {
        return;
    }
    drop_timer();
    m_timer = std::make_shared<runtime::Timer>(m_clock);
    m_timer->expires_at(deadline);
    m_timer_deadline = deadline;
    // The task holds only a weak pointer, so a pending timer does not keep this state alive.
    asio::co_spawn(m_strand, watch_deadline(this->weak_from_this(), m_timer, deadline), log_task_failure);
}

template <class Item> void StreamState<Item>::push(Item item)
{
    std::unique_lock lock(m_mutex);
    // After the stream stops, items are dropped. A pending wait means the queue is empty, so the
    // item goes straight to the waiter.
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
    // Only the first stop is kept; later calls change nothing.
    if (m_stop) {
        return;
    }
    m_stop = stop;
    // A wait only exists while the queue is empty, so it may hear of the end at once.
    if (!m_wait) {
        lock.unlock();
        drop_timer();
        return;
    }
    auto wait = std::move(*m_wait);
    m_wait.reset();
    lock.unlock();
    complete(std::move(wait), std::unexpected(std::move(stop)));
    // Dropped again because a wait that kept its timer left it running, and every later wait is
    // answered at once.
    drop_timer();
}

template <class Item>
void StreamState<Item>::wait(std::uint64_t wait_id, Completion<StreamEvent<Item>> done, std::optional<WaitLimit> until)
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
    // One wait at a time: a second one is refused at once with Cancelled, and the first stays in
    // place.
    if (m_wait) {
        lock.unlock();
        done(std::unexpected(StreamStop { StopReason::Cancelled, "another wait is in progress" }));
        return;
    }
    Wait wait { wait_id, std::move(done), std::nullopt, false };
    if (until) {
        // A relative timeout becomes a deadline from the stream's clock now; an absolute one also
        // marks the timer to be kept.
        if (auto const* timeout = std::get_if<std::chrono::steady_clock::duration>(&until->limit)) {
            wait.deadline = m_clock.now() + *timeout;
        } else {
            wait.deadline = std::get<runtime::Clock::TimePoint>(until->limit);
            wait.keep_timer = true;
        }
    }
    auto const deadline = wait.deadline;
    m_wait = std::move(wait);
    lock.unlock();
    if (deadline) {
        // Started on the strand, the watch may run at once, so only once the lock is let go.
        watch(*deadline);
    }
}

template <class Item>
asio::awaitable<void> StreamState<Item>::watch_deadline(
    std::weak_ptr<StreamState> state, std::shared_ptr<runtime::Timer> timer, runtime::Clock::TimePoint deadline)
{
    // The timer may have been dropped before this task began; then nothing would cancel it.
    if (auto self = state.lock(); !self || self->m_timer != timer) {
        co_return;
    }
    auto waiting = timer->wait();
    bool const expired = co_await std::move(waiting);
    auto self = state.lock();
    if (!self) {
        co_return;
    }
    if (self->m_timer == timer) {
        self->m_timer.reset();
    }
    // false means the timer was cancelled rather than expired.
    if (!expired) {
        co_return;
    }
    std::unique_lock lock(self->m_mutex);
    // The deadline check keeps a timer started for an earlier wait from timing out a later wait
    // with another deadline.
    if (!self->m_wait || self->m_wait->deadline != deadline) {
        co_return;
    }
    auto wait = std::move(*self->m_wait);
    self->m_wait.reset();
    lock.unlock();
    self->complete(
        std::move(wait), std::unexpected(StreamStop { StopReason::TimedOut, "no item within the time given" }));
}

template <class Item> bool StreamState<Item>::waiting(std::uint64_t wait_id)
{
    std::lock_guard lock(m_mutex);
    return m_wait && m_wait->id == wait_id;
}

template <class Item> void StreamState<Item>::stop_wait(std::uint64_t wait_id, StopReason reason, char const* text)
{
    std::unique_lock lock(m_mutex);
    // A stale wait id, from a wait already completed, leaves a newer wait alone.
    if (!m_wait || m_wait->id != wait_id) {
        return;
    }
    auto wait = std::move(*m_wait);
    m_wait.reset();
    lock.unlock();
    complete(std::move(wait), std::unexpected(StreamStop { reason, text }));
}

// The member definitions live in this file, so these are the Item types they are compiled for.
template class StreamState<PriceTick>;
template class StreamState<TradeTick>;

} // namespace pemola::tws::detail
