#include "runtime/waiter.h"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/defer.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace pemola::runtime::detail {

void Waiter::wake()
{
    if (m_resume)
        std::exchange(m_resume, nullptr)(std::error_code {});
}

void Waiter::cancel()
{
    if (m_resume)
        std::exchange(m_resume, nullptr)(asio::error::operation_aborted);
}

namespace {

// Installed in the task's cancellation slot while it waits. The slot and the abort both run on the
// task's strand; the queue is shared with other threads, hence `disarm` under the owner's lock.
struct Canceller {
    std::weak_ptr<Waiter> waiter;
    std::function<bool(const WaiterPtr&)> disarm;

    void operator()(asio::cancellation_type)
    {
        if (WaiterPtr w = waiter.lock(); w && disarm(w))
            w->cancel();
    }
};

struct SuspendInitiation {
    std::function<bool(const WaiterPtr&)> arm;
    std::function<bool(const WaiterPtr&)> disarm;

    template <class Handler> void operator()(Handler&& handler)
    {
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto waiter = std::make_shared<Waiter>([h = std::move(handler)](std::error_code ec) mutable {
            // Never run in place: the waker may be any thread, possibly holding locks of its own.
            // Deferred, so a waker on a worker thread queues the task to run on that same thread
            // once its own handler returns, instead of waking another thread for each hand-over
            // (a tick passes several tasks between the wire and the windows); from other threads
            // it is an ordinary post.
            auto executor = asio::get_associated_executor(h);
            asio::defer(executor, [h = std::move(h), ec]() mutable { std::move(h)(ec); });
        });
        if (!arm(waiter)) {
            waiter->wake();
            return;
        }
        if (slot.is_connected())
            slot.template emplace<Canceller>(std::weak_ptr<Waiter>(waiter), std::move(disarm));
    }
};

} // namespace

asio::awaitable<void> suspend(std::function<bool(const WaiterPtr&)> arm, std::function<bool(const WaiterPtr&)> disarm)
{
    auto resumed = asio::async_initiate<const asio::use_awaitable_t<>&, void(std::error_code)>(
        SuspendInitiation { std::move(arm), std::move(disarm) }, asio::use_awaitable);
    co_await std::move(resumed);
}

} // namespace pemola::runtime::detail
