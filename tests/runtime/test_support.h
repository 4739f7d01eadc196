#pragma once
// Small helpers for runtime tests.

#include "runtime/runtime.h"
#include "support/waiting.h"

#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <vector>

namespace pemola::runtime::testing {

using pemola::testing::patience;

// Lets other work on the task's executor run before the task goes on.
inline asio::awaitable<void> yield()
{
    auto executor = co_await asio::this_coro::executor;
    auto posted = asio::post(executor, asio::use_awaitable);
    co_await std::move(posted);
}

// Tasks that a test starts over objects of its own: when the test leaves, early too (a failed
// ASSERT), the tasks still running are aborted and waited for, so none outlives what it uses.
class JoinOnExit {
public:
    explicit JoinOnExit(const std::vector<TaskHandle>& tasks) : m_tasks(tasks) { }
    JoinOnExit(const JoinOnExit&) = delete;
    JoinOnExit& operator=(const JoinOnExit&) = delete;
    ~JoinOnExit()
    {
        for (const auto& task : m_tasks)
            task.abort();
        for (const auto& task : m_tasks)
            task.wait_finished(patience);
    }

private:
    const std::vector<TaskHandle>& m_tasks;
};

} // namespace pemola::runtime::testing
