#pragma once
// Small helpers for runtime tests.

#include "runtime/runtime.h"

#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>

namespace pemola::runtime::testing {

// Generous bound for "this should have happened by now"; only reached when a test fails.
inline constexpr std::chrono::seconds patience { 20 };

// Lets other work on the task's executor run before the task goes on.
inline asio::awaitable<void> yield()
{
    auto executor = co_await asio::this_coro::executor;
    auto posted = asio::post(executor, asio::use_awaitable);
    co_await std::move(posted);
}

} // namespace pemola::runtime::testing
