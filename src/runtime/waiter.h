#pragma once
// Internal to the runtime: the suspension point shared by the async mutex, the channel, the
// manual clock and timers.
//
// A waiting task is represented by a Waiter held in its owner's queue. Whoever takes the Waiter out
// of the queue (under the owner's lock) is the one that resumes it, exactly once: wake() by a grant
// or a delivery, cancel() by an abort. The owner's queue is the only strong reference, so once a
// Waiter has been taken out, a late abort finds nothing to cancel.

#include <asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <system_error>

namespace pemola::runtime::detail {

class Waiter {
public:
    explicit Waiter(std::move_only_function<void(std::error_code)> resume) : m_resume(std::move(resume)) { }

    // Resumes the task normally. Call without holding the owner's lock.
    void wake();
    // Resumes the task with operation_aborted. Call without holding the owner's lock.
    void cancel();

private:
    std::move_only_function<void(std::error_code)> m_resume;
};

using WaiterPtr = std::shared_ptr<Waiter>;

// Suspends the calling task. `arm` runs once, during suspension, with the new Waiter: it either
// queues it and returns true, or returns false when the awaited condition already holds (the task
// resumes at once). When the task is aborted while suspended, `disarm` runs with the Waiter: it
// returns true when it took the Waiter out of the queue (the wait then throws operation_aborted), or
// false when somebody already took it to wake it.
asio::awaitable<void> suspend(std::function<bool(const WaiterPtr&)> arm, std::function<bool(const WaiterPtr&)> disarm);

} // namespace pemola::runtime::detail
