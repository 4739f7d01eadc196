#include "runtime/runtime.h"

#include "common/log.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace pemola::runtime {

namespace {

// Blocking calls may wait a long time (the folder dialog waits for the user), so the pool is wider
// than the machine: short blocking work must not queue behind a long one.
constexpr unsigned blocking_threads = 16;

// The concurrency hint 1 keeps a handler's follow-ups on its own thread: what a worker posts or
// defers runs there once the handler returns, and the thread that took an event from the reactor
// does not hand the reactor to another one first. The workers' handlers are short (blocking and long
// work goes to the blocking pool), so waking a second thread for each costs more than running them
// in turn: a socket read and the hand-overs it starts (stream, feed, relay, forwarder) wake nobody.
// Work posted from other threads (the main thread, the blocking pool) still wakes an idle worker.
// Locking stays on: the hint is not asio's unsafe one.
constexpr int workers_concurrency_hint = 1;

struct Workers {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> keep_running;

    explicit Workers(unsigned threads) : io(workers_concurrency_hint), keep_running(io.get_executor())
    {
        for (unsigned i = 0; i < threads; ++i)
            std::thread([this] { run(); }).detach();
    }

    void run()
    {
        for (;;) {
            try {
                io.run();
                return;
            } catch (const std::exception& e) {
                common::log("runtime", std::string("worker: unhandled exception: ") + e.what());
            } catch (...) {
                common::log("runtime", "worker: unhandled exception");
            }
        }
    }
};

} // namespace

asio::io_context& workers()
{
    // Never destroyed: the process ends with its worker threads still parked in the io_context.
    static Workers* instance = new Workers(std::max(1u, std::thread::hardware_concurrency()));
    return instance->io;
}

asio::thread_pool& blocking_pool()
{
    static asio::thread_pool* pool = new asio::thread_pool(blocking_threads);
    return *pool;
}

struct TaskHandle::State {
    std::string name;
    // The task's coroutine, its cancellation slot and the abort all run on this strand, which is
    // what makes emitting the cancellation signal safe.
    asio::strand<asio::io_context::executor_type> strand;
    asio::cancellation_signal signal;
    std::atomic<bool> aborted { false };
    bool finished_on_strand = false;

    mutable std::mutex finish_mutex;
    mutable std::condition_variable finish_changed;
    bool finished = false;

    State(std::string task_name, asio::io_context& io) : name(std::move(task_name)), strand(asio::make_strand(io)) { }

    void finish(std::exception_ptr failure)
    {
        finished_on_strand = true;
        if (failure)
            report(failure);
        std::lock_guard lock(finish_mutex);
        finished = true;
        finish_changed.notify_all();
    }

    void report(std::exception_ptr failure) const
    {
        try {
            std::rethrow_exception(failure);
        } catch (const std::system_error& e) {
            if (aborted.load() && e.code() == asio::error::operation_aborted)
                return;
            common::log("runtime", "task " + name + " failed: " + e.what());
        } catch (const std::exception& e) {
            common::log("runtime", "task " + name + " failed: " + e.what());
        } catch (...) {
            common::log("runtime", "task " + name + " failed with an unknown exception");
        }
    }
};

void TaskHandle::abort() const
{
    if (!m_state)
        return;
    m_state->aborted.store(true);
    asio::post(m_state->strand, [state = m_state] {
        // After the end the slot may hold handlers of operations that no longer exist.
        if (!state->finished_on_strand)
            state->signal.emit(asio::cancellation_type::terminal);
    });
}

bool TaskHandle::is_finished() const
{
    if (!m_state)
        return true;
    std::lock_guard lock(m_state->finish_mutex);
    return m_state->finished;
}

bool TaskHandle::wait_finished(std::chrono::milliseconds timeout) const
{
    if (!m_state)
        return true;
    std::unique_lock lock(m_state->finish_mutex);
    return m_state->finish_changed.wait_for(lock, timeout, [&] { return m_state->finished; });
}

TaskHandle spawn(std::string name, asio::awaitable<void> body)
{
    auto state = std::make_shared<TaskHandle::State>(std::move(name), workers());
    asio::co_spawn(state->strand, std::move(body),
        asio::bind_cancellation_slot(
            state->signal.slot(), [state](std::exception_ptr failure) { state->finish(failure); }));
    return TaskHandle(state);
}

namespace detail {

asio::awaitable<void> run_on_blocking_pool(std::move_only_function<void()> work)
{
    auto done = asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [&work](auto handler) {
            asio::post(blocking_pool(), [work = std::move(work), handler = std::move(handler)]() mutable {
                work();
                auto executor = asio::get_associated_executor(handler);
                asio::post(executor, std::move(handler));
            });
        },
        asio::use_awaitable);
    co_await std::move(done);
}

asio::awaitable<void> check_point() { co_return; }

} // namespace detail

} // namespace pemola::runtime
