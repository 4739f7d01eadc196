#include "runtime/async_mutex.h"

#include "runtime/runtime.h"
#include "runtime/waiter.h"

#include <algorithm>

namespace pemola::runtime::detail {

bool MutexCore::try_lock()
{
    std::lock_guard guard(m_state);
    if (m_locked)
        return false;
    m_locked = true;
    return true;
}

asio::awaitable<void> MutexCore::lock()
{
    if (try_lock())
        co_return;
    auto granted = suspend(
        [this](const WaiterPtr& waiter) {
            std::lock_guard guard(m_state);
            if (!m_locked) {
                m_locked = true;
                return false;
            }
            m_waiters.push_back(waiter);
            return true;
        },
        [this](const WaiterPtr& waiter) {
            std::lock_guard guard(m_state);
            auto found = std::find(m_waiters.begin(), m_waiters.end(), waiter);
            if (found == m_waiters.end())
                return false;
            m_waiters.erase(found);
            return true;
        });
    co_await std::move(granted);
    // The lock is ours now. A task aborted while it was being handed over gives it back at once
    // instead of carrying it into its unwinding.
    try {
        co_await check_point();
    } catch (...) {
        unlock();
        throw;
    }
}

void MutexCore::unlock()
{
    WaiterPtr next;
    {
        std::lock_guard guard(m_state);
        if (m_waiters.empty()) {
            m_locked = false;
            return;
        }
        // Ownership passes straight to the first waiter; m_locked stays set.
        next = std::move(m_waiters.front());
        m_waiters.pop_front();
    }
    next->wake();
}

std::size_t MutexCore::waiting() const
{
    std::lock_guard guard(m_state);
    return m_waiters.size();
}

} // namespace pemola::runtime::detail
