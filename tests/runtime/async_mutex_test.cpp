#include "runtime/async_mutex.h"
#include "runtime/clock.h"
#include "runtime/runtime.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace pemola::runtime {
namespace {

using testing::patience;

struct Counter {
    bool inside = false;
    long count = 0;
    std::atomic<int> overlaps = 0;
};

// Takes the lock `rounds` times, yielding inside the critical section so that other tasks run.
// `progress` counts the rounds done where it can be read without the lock.
asio::awaitable<void> hammer(AsyncMutex<Counter>& mutex, int rounds, std::atomic<long>& progress)
{
    for (int i = 0; i < rounds; ++i) {
        auto counter = co_await mutex.lock();
        if (counter->inside)
            ++counter->overlaps;
        counter->inside = true;
        co_await testing::yield();
        ++counter->count;
        ++progress;
        counter->inside = false;
    }
}

// Waits for every task for as long as rounds go on being done: the fault looked for is a lock that
// is never handed on, which shows as no round done in `patience`. A bound on the whole run would
// instead fail a slow machine (the 32,000 hand-overs across threads take 10-18 s under
// ThreadSanitizer on two busy cores).
bool finished_while_progressing(const std::vector<TaskHandle>& tasks, const std::atomic<long>& progress)
{
    long seen = -1;
    for (const auto& task : tasks) {
        while (!task.wait_finished(patience)) {
            long const now = progress.load();
            if (now == seen)
                return false;
            seen = now;
        }
    }
    return true;
}

using pemola::testing::eventually;

TEST(AsyncMutex, ExcludesUnderContention)
{
    AsyncMutex<Counter> mutex;
    std::atomic<long> progress = 0;
    std::vector<TaskHandle> tasks;
    testing::JoinOnExit join(tasks);
    for (int i = 0; i < 16; ++i)
        tasks.push_back(spawn("hammer", hammer(mutex, 2000, progress)));
    ASSERT_TRUE(finished_while_progressing(tasks, progress));
    auto counter = mutex.try_lock();
    ASSERT_TRUE(counter);
    EXPECT_EQ((*counter)->count, 16 * 2000);
    EXPECT_EQ((*counter)->overlaps, 0);
}

TEST(AsyncMutex, WaitersGetTheLockInArrivalOrder)
{
    AsyncMutex<std::vector<int>> mutex;
    auto held = mutex.try_lock();
    ASSERT_TRUE(held);
    EXPECT_FALSE(mutex.try_lock());
    std::vector<TaskHandle> tasks;
    testing::JoinOnExit join(tasks);
    for (int i = 0; i < 10; ++i) {
        tasks.push_back(spawn("waiter", [](AsyncMutex<std::vector<int>>& mutex, int i) -> asio::awaitable<void> {
            auto order = co_await mutex.lock();
            order->push_back(i);
        }(mutex, i)));
        ASSERT_TRUE(eventually([&] { return mutex.waiting() == static_cast<std::size_t>(i + 1); }));
    }
    held->unlock();
    for (auto& task : tasks)
        ASSERT_TRUE(task.wait_finished(patience));
    auto order = mutex.try_lock();
    ASSERT_TRUE(order);
    EXPECT_EQ(**order, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }));
}

TEST(AsyncMutex, UnlockHandsTheLockToTheFirstWaiterSoTryLockCannotOvertake)
{
    AsyncMutex<> mutex;
    ManualClock clock;
    auto held = mutex.try_lock();
    ASSERT_TRUE(held);
    TaskHandle waiter = spawn("waiter", [](AsyncMutex<>& mutex, ManualClock& clock) -> asio::awaitable<void> {
        auto lock = co_await mutex.lock();
        co_await clock.sleep_for(std::chrono::seconds(1));
    }(mutex, clock));
    ASSERT_TRUE(eventually([&] { return mutex.waiting() == 1; }));
    held->unlock();
    EXPECT_FALSE(mutex.try_lock()) << "try_lock overtook a queued waiter";
    ASSERT_TRUE(clock.wait_for_sleepers(1, patience));
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(waiter.wait_finished(patience));
    EXPECT_TRUE(mutex.try_lock());
}

TEST(AsyncMutex, AnAbortedWaiterLeavesTheQueueAndIsNeverGrantedTheLock)
{
    AsyncMutex<int> mutex;
    auto held = mutex.try_lock();
    ASSERT_TRUE(held);
    std::atomic<bool> got_it = false;
    TaskHandle waiter = spawn("waiter", [](AsyncMutex<int>& mutex, std::atomic<bool>& got) -> asio::awaitable<void> {
        auto lock = co_await mutex.lock();
        got = true;
    }(mutex, got_it));
    ASSERT_TRUE(eventually([&] { return mutex.waiting() == 1; }));
    waiter.abort();
    ASSERT_TRUE(waiter.wait_finished(patience));
    EXPECT_EQ(mutex.waiting(), 0u);
    held->unlock();
    EXPECT_FALSE(got_it);
    EXPECT_TRUE(mutex.try_lock()) << "the lock leaked to the aborted waiter";
}

TEST(AsyncMutex, AbortsRacingGrantsNeverLeakTheLock)
{
    // Tasks take and release the lock in a loop while another thread aborts them at random moments,
    // including while the lock is being handed to them. Afterwards the lock must be free.
    AsyncMutex<Counter> mutex;
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        std::atomic<long> progress = 0;
        std::vector<TaskHandle> tasks;
        testing::JoinOnExit join(tasks);
        for (int i = 0; i < 40; ++i)
            tasks.push_back(spawn("hammer", hammer(mutex, 50, progress)));
        std::thread aborter([&, seed = random()] {
            std::mt19937 local(seed);
            for (int k = 0; k < 30; ++k) {
                for (int spin = static_cast<int>(local() % 2000); spin > 0; --spin)
                    std::atomic_signal_fence(std::memory_order_seq_cst);
                tasks[local() % tasks.size()].abort();
            }
        });
        aborter.join();
        for (auto& task : tasks)
            ASSERT_TRUE(task.wait_finished(patience));
        ASSERT_EQ(mutex.waiting(), 0u);
        auto counter = mutex.try_lock();
        ASSERT_TRUE(counter) << "round " << round << ": the lock leaked";
        ASSERT_EQ((*counter)->overlaps, 0);
        (*counter)->inside = false; // an aborted task may have stopped inside its critical section
    }
}

TEST(AsyncMutex, LockMovesBetweenOwnersAndReleasesOnce)
{
    AsyncMutex<> mutex;
    auto first = mutex.try_lock();
    ASSERT_TRUE(first);
    AsyncLock<> moved = std::move(*first);
    first.reset();
    EXPECT_TRUE(moved.owns_lock());
    EXPECT_FALSE(mutex.try_lock());
    moved.unlock();
    moved.unlock();
    auto again = mutex.try_lock();
    EXPECT_TRUE(again);
}

} // namespace
} // namespace pemola::runtime
