#pragma once
// An unbounded first-in-first-out channel with many senders and one receiver.
//
// - send() never waits. It fails (returns false, dropping the item) only once the receiver is gone.
// - Senders are counted: every copy of a Sender is one more. receive() answers std::nullopt only
//   when no sender is left AND everything queued has been received; closing never drops items.
// - An item leaves the queue only inside receive() on the receiving task itself, after its wait has
//   ended; a task aborted while it waits leaves every item queued for the next receive.
// - Dropping the Receiver closes the channel: queued items are dropped and later sends fail.

#include <asio/awaitable.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace pemola::runtime {

namespace detail {

class Waiter;

class ChannelCore {
public:
    // Guards every field here and the typed queue of ChannelState.
    std::mutex mutex;
    std::size_t queued = 0;
    std::size_t senders = 0;
    bool receiver_alive = true;

    // With `mutex` held: takes the waiting receiver, if any, to be woken after unlocking.
    std::shared_ptr<Waiter> take_waiting_receiver();
    // Without `mutex` held.
    static void wake(std::shared_ptr<Waiter> receiver);
    // Suspends the receiving task until an item is queued or the last sender has gone.
    asio::awaitable<void> wait_readable();

private:
    std::shared_ptr<Waiter> m_waiting_receiver;
};

template <class T> struct ChannelState : ChannelCore {
    std::deque<T> items;
};

} // namespace detail

template <class T> class Sender {
public:
    // A sender of no channel: every send fails.
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : m_state(std::move(state))
    {
        if (m_state) {
            std::lock_guard lock(m_state->mutex);
            ++m_state->senders;
        }
    }
    Sender(const Sender& other) : Sender(other.m_state) { }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept
    {
        std::swap(m_state, other.m_state);
        return *this;
    }
    ~Sender() { release(); }

    // Queues `item`; false when the receiver is gone (the item is dropped). Never waits.
    bool send(T item) const
    {
        if (!m_state)
            return false;
        std::shared_ptr<detail::Waiter> receiver;
        {
            std::lock_guard lock(m_state->mutex);
            if (!m_state->receiver_alive)
                return false;
            m_state->items.push_back(std::move(item));
            ++m_state->queued;
            receiver = m_state->take_waiting_receiver();
        }
        detail::ChannelCore::wake(std::move(receiver));
        return true;
    }

    // Whether the receiver is gone, so that every send fails.
    bool is_closed() const
    {
        if (!m_state)
            return true;
        std::lock_guard lock(m_state->mutex);
        return !m_state->receiver_alive;
    }

private:
    void release()
    {
        if (!m_state)
            return;
        std::shared_ptr<detail::Waiter> receiver;
        {
            std::lock_guard lock(m_state->mutex);
            if (--m_state->senders == 0)
                receiver = m_state->take_waiting_receiver();
        }
        detail::ChannelCore::wake(std::move(receiver));
        m_state.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> m_state;
};

template <class T> class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : m_state(std::move(state)) { }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept
    {
        if (this != &other) {
            close();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    ~Receiver() { close(); }

    // The next item, waiting for one when the queue is empty; std::nullopt once every sender is gone
    // and the queue is drained.
    asio::awaitable<std::optional<T>> receive()
    {
        for (;;) {
            bool ended = false;
            std::optional<T> item = take(&ended);
            if (item || ended)
                co_return item;
            co_await m_state->wait_readable();
        }
    }

    // The next item if one is queued, without waiting.
    std::optional<T> try_receive() { return take(); }

private:
    // The first queued item; when there is none, *ended tells whether none can come any more.
    std::optional<T> take(bool* ended = nullptr)
    {
        std::optional<T> item;
        std::lock_guard lock(m_state->mutex);
        if (!m_state->items.empty()) {
            item.emplace(std::move(m_state->items.front()));
            m_state->items.pop_front();
            --m_state->queued;
        } else if (ended) {
            *ended = m_state->senders == 0;
        }
        return item;
    }

    void close()
    {
        if (!m_state)
            return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->receiver_alive = false;
            dropped.swap(m_state->items);
            m_state->queued = 0;
        }
        m_state.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> m_state;
};

template <class T> std::pair<Sender<T>, Receiver<T>> make_channel()
{
    auto state = std::make_shared<detail::ChannelState<T>>();
    return { Sender<T>(state), Receiver<T>(state) };
}

} // namespace pemola::runtime
