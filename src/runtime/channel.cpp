#include "runtime/channel.h"

#include "runtime/runtime.h"
#include "runtime/waiter.h"

namespace pemola::runtime::detail {

std::shared_ptr<Waiter> ChannelCore::take_waiting_receiver() { return std::move(m_waiting_receiver); }

void ChannelCore::wake(std::shared_ptr<Waiter> receiver)
{
    if (receiver)
        receiver->wake();
}

asio::awaitable<void> ChannelCore::wait_readable()
{
    auto readable = suspend(
        [this](const WaiterPtr& waiter) {
            std::lock_guard lock(mutex);
            if (queued > 0 || senders == 0)
                return false;
            m_waiting_receiver = waiter;
            return true;
        },
        [this](const WaiterPtr& waiter) {
            std::lock_guard lock(mutex);
            if (m_waiting_receiver != waiter)
                return false;
            m_waiting_receiver.reset();
            return true;
        });
    co_await std::move(readable);
    // Woken, but aborted in the meantime: leave the item queued rather than hand it to a task that
    // is being torn down.
    co_await check_point();
}

} // namespace pemola::runtime::detail
