#include "host/host.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace pemola::host {

namespace {

// Turns this thread's default main context, as the event loop does, until `done` holds; false when
// it still does not after a few seconds.
template <class Condition> bool turn_main_context_until(Condition done)
{
    auto const give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::yield();
    }
    return true;
}

} // namespace

// No event loop runs before start-up and after the loop has ended; a command's reply that comes
// then must still wait for the main thread rather than touch WebKit on the worker that answered.
TEST(RunOnMain, WorkHandedOverWhileNoLoopRunsWaitsForTheMainThread)
{
    std::mutex mutex;
    std::optional<std::thread::id> ran_on;
    std::thread([&] {
        run_on_main([&] {
            std::lock_guard lock(mutex);
            ran_on = std::this_thread::get_id();
        });
    }).join();
    ASSERT_TRUE(turn_main_context_until([&] {
        std::lock_guard lock(mutex);
        return ran_on.has_value();
    })) << "the work never ran";
    std::lock_guard lock(mutex);
    EXPECT_EQ(*ran_on, std::this_thread::get_id()) << "the work ran on the thread that handed it over";
}

// A restart hands over its arguments and then the request to end: the two must run in that order.
TEST(RunOnMain, WorkFromOneThreadRunsInTheOrderItWasHandedOver)
{
    constexpr int count = 100;
    std::mutex mutex;
    std::vector<int> order;
    std::thread([&] {
        for (int i = 0; i < count; ++i)
            run_on_main([&, i] {
                std::lock_guard lock(mutex);
                order.push_back(i);
            });
    }).join();
    ASSERT_TRUE(turn_main_context_until([&] {
        std::lock_guard lock(mutex);
        return order.size() == count;
    }));
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(order[i], i);
}

} // namespace pemola::host
