/*
 * Drives ManualClock, whose time moves only when advance is called, Interval built on it, and the
 * steady sleep_for. Sleeping tasks register with the clock, and wait_for_sleepers lets a test wait
 * until they are actually asleep before advancing, so that no advance happens before the sleep
 * begins. Wake-ups and ticks are reported through a channel and read with try_receive or block_on.
 * The tests check wake order, deadlines already reached, aborted sleepers, catch-up and skipped
 * ticks staying on their grid, and ending a long real sleep by abort.
 */
#include "runtime/channel.h"
#include "runtime/clock.h"
#include "runtime/runtime.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace pemola::runtime {
namespace {

using namespace std::chrono_literals;
using testing::patience;

TEST(ManualClock, WakesSleepersInDeadlineOrderAsTimeAdvances)
{
    ManualClock clock;
    auto [sender, woken] = make_channel<int>();
    std::vector<TaskHandle> tasks;
    // Spawned in the order 3, 1, 2, so tasks[1] sleeps one second and tasks[2] two.
    for (int seconds : { 3, 1, 2 })
        tasks.push_back(spawn("sleeper", [](ManualClock& clock, Sender<int> out, int seconds) -> asio::awaitable<void> {
            co_await clock.sleep_for(std::chrono::seconds(seconds));
            out.send(seconds);
        }(clock, sender, seconds)));
    // Dropping the test's Sender lets the channel end once every sleeper has sent.
    sender = Sender<int>();
    ASSERT_TRUE(clock.wait_for_sleepers(3, patience));

    // At 1.5 s only the one-second deadline has passed.
    clock.advance(1500ms);
    ASSERT_TRUE(tasks[1].wait_finished(patience));
    EXPECT_EQ(woken.try_receive(), 1);
    EXPECT_EQ(clock.sleepers(), 2u);

    // Now at 2.5 s the two-second sleeper wakes, while the three-second one still sleeps.
    clock.advance(1s);
    ASSERT_TRUE(tasks[2].wait_finished(patience));
    EXPECT_EQ(woken.try_receive(), 2);
    EXPECT_FALSE(tasks[0].is_finished());

    clock.advance(10s);
    EXPECT_EQ(block_on(woken.receive()), 3);
    // Every sleeper has finished and dropped its Sender, so the channel reports its end.
    EXPECT_EQ(block_on(woken.receive()), std::nullopt);
}

TEST(ManualClock, ADeadlineAlreadyReachedDoesNotWait)
{
    ManualClock clock;
    // The clock never advances here, so these would hang if a deadline at or before now waited at
    // all.
    block_on(clock.sleep_until(clock.now()));
    block_on(clock.sleep_for(-5s));
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(ManualClock, AbortRemovesTheSleeper)
{
    ManualClock clock;
    TaskHandle sleeper =
        spawn("sleeper", [](ManualClock& clock) -> asio::awaitable<void> { co_await clock.sleep_for(1h); }(clock));
    ASSERT_TRUE(clock.wait_for_sleepers(1, patience));
    // Aborting while asleep must take the sleeper out of the clock's count.
    sleeper.abort();
    ASSERT_TRUE(sleeper.wait_finished(patience));
    EXPECT_EQ(clock.sleepers(), 0u);
}

// A task that sends the clock's time at each of the first `count` ticks of a 2 s Interval.
TaskHandle record_ticks(ManualClock& clock, Sender<Clock::TimePoint> out, MissedTicks missed, int count)
{
    // The ticker sends clock.now() rather than the deadline, so ticks delivered late show the time
    // they were delivered at.
    return spawn("ticker",
        [](ManualClock& clock, Sender<Clock::TimePoint> out, MissedTicks missed, int count) -> asio::awaitable<void> {
            // The Interval is made inside the task, so its grid starts at the clock's time when
            // the task runs.
            Interval interval(clock, 2s, missed);
            for (int i = 0; i < count; ++i) {
                co_await interval.tick();
                out.send(clock.now());
            }
        }(clock, std::move(out), missed, count));
}

TEST(Interval, FirstTickAtOnceThenOnePerPeriodCatchingUpLateTicks)
{
    ManualClock clock;
    const auto start = clock.now();
    auto [sender, ticks] = make_channel<Clock::TimePoint>();
    TaskHandle ticker = record_ticks(clock, std::move(sender), MissedTicks::CatchUp, 6);

    EXPECT_EQ(block_on(ticks.receive()), start);
    // Waiting for the ticker to be asleep before each advance keeps the advance from happening
    // before its sleep starts.
    ASSERT_TRUE(clock.wait_for_sleepers(1, patience));
    clock.advance(2s);
    EXPECT_EQ(block_on(ticks.receive()), start + 2s);
    // Three periods pass at once: the three ticks due come one after another without waiting.
    ASSERT_TRUE(clock.wait_for_sleepers(1, patience));
    // Time jumps from 2 s to 9 s, so the ticks due at 4, 6 and 8 s are all overdue.
    clock.advance(7s);
    EXPECT_EQ(block_on(ticks.receive()), start + 9s);
    EXPECT_EQ(block_on(ticks.receive()), start + 9s);
    EXPECT_EQ(block_on(ticks.receive()), start + 9s);
    // The schedule stays on its grid: the next tick is due at 10 s, not 9 s + 2 s.
    ASSERT_TRUE(clock.wait_for_sleepers(1, patience));
    // 9 s plus 1 s reaches the 10 s grid point.
    clock.advance(1s);
    EXPECT_EQ(block_on(ticks.receive()), start + 10s);
    ASSERT_TRUE(ticker.wait_finished(patience));
}

TEST(Interval, SkippingLateTicksDeliversOneAndStaysOnTheGrid)
{
    ManualClock clock;
    const auto start = clock.now();
    auto [sender, ticks] = make_channel<Clock::TimePoint>();
    TaskHandle ticker = record_ticks(clock, std::move(sender), MissedTicks::Skip, 4);

    EXPECT_EQ(block_on(ticks.receive()), start);
    ASSERT_TRUE(clock.wait_for_sleepers(1, patience));
    clock.advance(2s);
    EXPECT_EQ(block_on(ticks.receive()), start + 2s);
    // Three periods and a half pass at once, off the grid: one tick, then the next at 10 s.
    ASSERT_TRUE(clock.wait_for_sleepers(1, patience));
    // The jump from 2 s to 9.5 s misses the 4, 6 and 8 s ticks; Skip delivers a single tick for
    // them.
    clock.advance(7500ms);
    EXPECT_EQ(block_on(ticks.receive()), start + 9500ms);
    ASSERT_TRUE(clock.wait_for_sleepers(1, patience));
    EXPECT_FALSE(ticks.try_receive());
    // At 9.999 s the 10 s tick is not yet due.
    clock.advance(499ms);
    EXPECT_FALSE(ticks.try_receive());
    clock.advance(1ms);
    EXPECT_EQ(block_on(ticks.receive()), start + 10s);
    ASSERT_TRUE(ticker.wait_finished(patience));
}

TEST(SteadyClock, ShortSleepEndsAndALongOneEndsOnAbort)
{
    // A real 5 ms sleep on the steady clock must end on its own.
    block_on(sleep_for(5ms));
    // An hour-long sleep can only finish within patience because the abort ends it.
    TaskHandle sleeper = spawn("long sleep", sleep_for(1h));
    sleeper.abort();
    EXPECT_TRUE(sleeper.wait_finished(patience));
}

} // namespace
} // namespace pemola::runtime
