#pragma once
// The worker runtime: coroutine tasks on an io_context run by one thread per logical processor, and
// a separate pool for blocking calls. Both are created on first use and live until the process
// ends.
//
// Tasks are asio::awaitable<void> coroutines started with spawn(). A task that ends with an
// exception has it written to standard error with the task's name; nothing ends silently. Abort
// takes effect at the task's next wait (any co_await: a lock, a receive, a sleep); the wait throws
// and the task unwinds, so RAII releases what it holds. Coroutine parameters must be taken by
// value: a task outlives the call that started it.
//
// g++ 12 mishandles temporaries with destructors inside a co_await expression (some are destroyed
// twice): build the awaitable in a statement of its own, then co_await it.
//     auto reply = body(std::move(args), call);   // not: co_await body(std::move(args), call)
//     CommandResult result = co_await std::move(reply);

#include <asio/awaitable.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace asio {
class io_context;
class thread_pool;
} // namespace asio

namespace pemola::runtime {

// The io_context of the worker threads. Created, with its threads, on the first call.
asio::io_context& workers();

// The pool for blocking calls (process listings, TCP probes, dialog waits).
asio::thread_pool& blocking_pool();

// Handle of a started task. Dropping it neither aborts nor waits for the task.
class TaskHandle {
public:
    TaskHandle() = default;

    // Asks the task to stop at its next wait. Safe from any thread, any number of times, also after
    // the task ended.
    void abort() const;
    bool is_finished() const;
    // Blocks the calling thread until the task has ended or the timeout passed; answers whether it
    // ended. For tests and shutdown paths only: never call it on a worker thread.
    bool wait_finished(std::chrono::milliseconds timeout) const;

    explicit operator bool() const { return m_state != nullptr; }

    struct State;

private:
    friend TaskHandle spawn(std::string name, asio::awaitable<void> body);
    explicit TaskHandle(std::shared_ptr<State> state) : m_state(std::move(state)) { }
    std::shared_ptr<State> m_state;
};

// Starts `body` as a task on the workers. `name` appears in the log line of a failure.
TaskHandle spawn(std::string name, asio::awaitable<void> body);

namespace detail {
// Runs `work` on the blocking pool and resumes the caller on its own executor afterwards. `work`
// must not throw.
asio::awaitable<void> run_on_blocking_pool(std::move_only_function<void()> work);
// A no-op wait: throws when the calling task has been aborted.
asio::awaitable<void> check_point();
} // namespace detail

// Runs the blocking function `work` on the blocking pool and hands back its result or exception.
// The call itself is not interrupted by an abort (a blocking call cannot be); the abort takes effect
// at the next wait after it.
template <class F> asio::awaitable<std::invoke_result_t<F&>> run_blocking(F work)
{
    using Result = std::invoke_result_t<F&>;
    std::exception_ptr failure;
    if constexpr (std::is_void_v<Result>) {
        auto done = detail::run_on_blocking_pool([&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
        });
        co_await std::move(done);
        if (failure)
            std::rethrow_exception(failure);
    } else {
        std::optional<Result> result;
        auto done = detail::run_on_blocking_pool([&] {
            try {
                result.emplace(work());
            } catch (...) {
                failure = std::current_exception();
            }
        });
        co_await std::move(done);
        if (failure)
            std::rethrow_exception(failure);
        co_return std::move(*result);
    }
}

// Runs `body` as a task and blocks the calling thread until it ends; returns its value or rethrows
// its exception. For tests and start-up code only: never call it on a worker thread.
template <class T> T block_on(asio::awaitable<T> body)
{
    std::promise<T> promise;
    std::future<T> future = promise.get_future();
    // The promise moves into the task so that it stays alive until the task has finished with it.
    spawn("block_on", [](asio::awaitable<T> inner, std::promise<T> done) -> asio::awaitable<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                done.set_value();
            } else {
                done.set_value(co_await std::move(inner));
            }
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    }(std::move(body), std::move(promise)));
    return future.get();
}

} // namespace pemola::runtime
