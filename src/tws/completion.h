#pragma once
// Internal: how a waiting caller is resumed from the client's strand.
//
// A `Completion<R>` holds the caller's completion handler behind a type-erased, move-only function.
// Calling it defers the handler, with the result, to the caller's own executor, so a caller is never
// resumed on the client's strand and never inside the call that completes it. Deferred, a caller
// completed from a worker thread runs on that same thread once the completing handler returns,
// instead of waking another thread for each delivery (every trade of a stream is one); from other
// threads it is an ordinary post. It keeps the caller's executor busy (outstanding work) until then.
// Once only: later calls do nothing.

#include <asio/any_io_executor.hpp>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/defer.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/prefer.hpp>
#include <asio/use_awaitable.hpp>

#include <functional>
#include <utility>

namespace pemola::tws::detail {

template <class R> class Completion {
public:
    Completion() = default;

    template <class Handler> explicit Completion(Handler handler)
    {
        asio::any_io_executor const executor =
            asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        m_complete = [handler = std::move(handler), executor](R result) mutable {
            asio::defer(executor, [handler = std::move(handler), result = std::move(result)]() mutable {
                std::move(handler)(std::move(result));
            });
        };
    }

    explicit operator bool() const noexcept { return static_cast<bool>(m_complete); }

    void operator()(R result)
    {
        if (auto complete = std::exchange(m_complete, nullptr)) {
            complete(std::move(result));
        }
    }

private:
    std::move_only_function<void(R)> m_complete;
};

// Suspends the calling coroutine until `initiate` (called at once with a Completion<R> and the
// caller's cancellation slot, which may be unconnected) has its completion called.
template <class R, class Initiate> asio::awaitable<R> async_call(Initiate initiate)
{
    co_return co_await asio::async_initiate<asio::use_awaitable_t<> const&, void(R)>(
        [&initiate](auto handler) {
            auto slot = asio::get_associated_cancellation_slot(handler);
            initiate(Completion<R>(std::move(handler)), slot);
        },
        asio::use_awaitable);
}

} // namespace pemola::tws::detail
