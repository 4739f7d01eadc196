#pragma once
// Waiting in tests for what the code under test does on its own threads.

#include <chrono>
#include <thread>

namespace pemola::testing {

// Generous bound for "this should have happened by now"; only reached when a test fails.
inline constexpr std::chrono::seconds patience { 20 };

// Polls a condition until it holds; false once `timeout` has passed.
template <class Condition> bool eventually(Condition condition, std::chrono::milliseconds timeout = patience)
{
    auto const until = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace pemola::testing
