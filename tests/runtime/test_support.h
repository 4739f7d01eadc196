#pragma once
// Small helpers for runtime tests.

#include "runtime/runtime.h"
#include "support/waiting.h"

#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>

namespace pemola::runtime::testing {

using pemola::testing::patience;

// Lets other work on the task's executor run before the task goes on.
inline asio::awaitable<void> yield()
{
    auto executor = co_await asio::this_coro::executor;
    auto posted = asio::post(executor, asio::use_awaitable);
    co_await std::move(posted);
}

} // namespace pemola::runtime::testing
