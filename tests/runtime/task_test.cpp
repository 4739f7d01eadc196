/*
 * Checks how tasks started with spawn end: an exception is logged to stderr with the task's name,
 * an abort stops the body at its next wait and logs nothing, and an abort holds even when the body
 * catches it. A TaskHandle's wait_finished, bounded by patience, is how each test waits for the
 * runtime's threads, and CaptureStderr around each test is how "logs nothing" is checked. A final
 * test shows run_blocking running a function off the awaiting thread and handing back its value or
 * exception through block_on.
 */
#include "runtime/clock.h"
#include "runtime/runtime.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace pemola::runtime {
namespace {

using testing::patience;

TEST(Task, AnExceptionEndingATaskIsLoggedWithItsName)
{
    ::testing::internal::CaptureStderr();
    // The yield suspends the body once, so the throw comes from a resumed coroutine and not from
    // the first stretch of the body.
    TaskHandle task = spawn("doomed feed", []() -> asio::awaitable<void> {
        co_await testing::yield();
        throw std::runtime_error("contract not found");
    }());
    ASSERT_TRUE(task.wait_finished(patience));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "runtime: task doomed feed failed: contract not found\n");
}

TEST(Task, AbortStopsTheTaskAtItsNextWaitAndLogsNothing)
{
    ManualClock clock;
    std::atomic<bool> passed_the_wait = false;
    ::testing::internal::CaptureStderr();
    // Clock and flag are passed as parameters, not captured: parameters are kept in the coroutine
    // frame, while a coroutine lambda's captures die with the temporary lambda object once the
    // call returns.
    TaskHandle task = spawn("sleeper", [](ManualClock& clock, std::atomic<bool>& passed) -> asio::awaitable<void> {
        co_await clock.sleep_for(std::chrono::hours(1));
        passed = true;
    }(clock, passed_the_wait));
    // Waiting for one sleeper makes the abort land while the body is suspended in sleep_for, not
    // before it reached it.
    ASSERT_TRUE(clock.wait_for_sleepers(1, patience));
    EXPECT_FALSE(task.is_finished());
    task.abort();
    ASSERT_TRUE(task.wait_finished(patience));
    EXPECT_FALSE(passed_the_wait);
    // The aborted sleep must also have taken itself off the clock.
    EXPECT_EQ(clock.sleepers(), 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(Task, AbortIsStickyAcrossCaughtExceptions)
{
    // A body that swallows the first abort still stops at its next wait.
    ManualClock clock;
    // Atomic because the body runs on the runtime's threads while the test reads the count.
    std::atomic<int> waits_survived = 0;
    TaskHandle task = spawn("stubborn", [](ManualClock& clock, std::atomic<int>& survived) -> asio::awaitable<void> {
        try {
            co_await clock.sleep_for(std::chrono::hours(1));
        } catch (...) {
        }
        // Trace: the first abort is caught and the count becomes 1; the second sleep is stopped by
        // the same abort, so the second increment never runs.
        ++survived;
        co_await clock.sleep_for(std::chrono::hours(1));
        ++survived;
    }(clock, waits_survived));
    ASSERT_TRUE(clock.wait_for_sleepers(1, patience));
    task.abort();
    ASSERT_TRUE(task.wait_finished(patience));
    EXPECT_EQ(waits_survived, 1);
}

TEST(Task, AbortAtAnyMomentEndsEveryTask)
{
    // Aborts racing the start, the middle and the end of short tasks.
    ::testing::internal::CaptureStderr();
    std::vector<TaskHandle> tasks;
    for (int i = 0; i < 2000; ++i) {
        // i % 7 gives 0 to 6 yields, so aborts meet tasks that have not started, are between
        // yields, or have already ended.
        tasks.push_back(spawn("short", [](int steps) -> asio::awaitable<void> {
            for (int k = 0; k < steps; ++k)
                co_await testing::yield();
        }(i % 7)));
        // Tasks with i % 3 equal to 0 or 1 are aborted right after spawn; the rest run to their
        // end and are only aborted by the loop below.
        if (i % 3 != 2)
            tasks.back().abort();
    }
    for (auto& task : tasks)
        ASSERT_TRUE(task.wait_finished(patience));
    for (auto& task : tasks)
        task.abort(); // after the end: harmless
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(Task, RunBlockingHandsBackValuesAndExceptionsFromThePool)
{
    // block_on runs the coroutine to its end from the test's thread and returns its co_return
    // value.
    auto worker_and_pool_threads = block_on([]() -> asio::awaitable<std::pair<std::thread::id, std::thread::id>> {
        std::thread::id here = std::this_thread::get_id();
        auto on_pool = run_blocking([] { return std::this_thread::get_id(); });
        std::thread::id there = co_await std::move(on_pool);
        co_return std::pair(here, there);
    }());
    // Different ids show the function ran on a thread other than the one the coroutine was on.
    EXPECT_NE(worker_and_pool_threads.first, worker_and_pool_threads.second);

    EXPECT_EQ(block_on(run_blocking([] { return std::string("tasklist"); })), "tasklist");
    // The exception thrown inside the pooled function comes back out of block_on.
    EXPECT_THROW(block_on(run_blocking([]() -> int { throw std::runtime_error("probe failed"); })), std::runtime_error);
    int side_effect = 0;
    block_on(run_blocking([&] { side_effect = 7; }));
    EXPECT_EQ(side_effect, 7);
}

} // namespace
} // namespace pemola::runtime
