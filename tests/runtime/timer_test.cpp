/*
 * Checks Timer: a wait ends with true when its expiry is reached and with false when cancelled,
 * when the timer is destroyed, or when its task is aborted. ManualClock cases are turned by hand
 * through OneWait, whose private io_context is polled only in its constructor and in result(), so
 * a wake or cancel only resumes the waiting coroutine when the test asks. The clock's sleeper
 * count shows whether a pending wait is registered, and every ended wait must leave none behind. A
 * last test repeats quick expiry, cancel and abort on the steady clock.
 */
#include "runtime/clock.h"
#include "runtime/runtime.h"
#include "test_support.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace pemola::runtime {
namespace {

using namespace std::chrono_literals;
using testing::patience;

// One wait of a timer on a single-threaded io_context that the test turns by hand, so every step
// (arming, a wake, the task going on) happens exactly where the test says.
class OneWait {
public:
    // The setter runs before the coroutine is spawned so the wait sees its expiry; the poll then
    // runs the coroutine until it suspends in wait or, with an expiry already passed, to its end.
    OneWait(Clock& clock, std::function<void(Timer&)> set) : m_timer(std::make_unique<Timer>(clock))
    {
        set(*m_timer);
        asio::co_spawn(
            m_io, [](OneWait& self) -> asio::awaitable<void> { self.m_result = co_await self.m_timer->wait(); }(*this),
            asio::detached);
        m_io.poll();
    }
    // Runs what is ready; the wait's result once it has ended.
    std::optional<bool> result()
    {
        // poll never blocks: it runs only what a clock advance, cancel or destroy has already made
        // ready, so an unended wait gives nullopt.
        m_io.poll();
        return m_result;
    }
    Timer& timer() { return *m_timer; }
    // Destroys the timer while the wait on it is still pending.
    void destroy_timer() { m_timer.reset(); }

private:
    asio::io_context m_io;
    std::unique_ptr<Timer> m_timer;
    std::optional<bool> m_result;
};

TEST(Timer, OnTheManualClock)
{
    struct Case {
        const char* name;
        std::function<void(Timer&)> set;
        // How many sleepers ManualClock must hold right after OneWait is constructed.
        std::size_t sleepers; // once the wait is under way
        std::function<void(ManualClock&, OneWait&)> act;
        // nullopt means the wait has not ended yet.
        std::optional<bool> result;
    };
    // in(d) returns a setter that arms the timer with expires_after(d).
    const auto in = [](Clock::Duration d) { return [d](Timer& t) { t.expires_after(d); }; };
    const Case cases[] = {
        { "not before its expiry", in(2s), 1, [](ManualClock& c, OneWait&) { c.advance(2s - 1ns); }, std::nullopt },
        { "ends at its expiry", in(2s), 1, [](ManualClock& c, OneWait&) { c.advance(2s); }, true },
        { "an expiry already passed ends it at once", in(-1s), 0, [](ManualClock&, OneWait&) {}, true },
        { "cancel ends it early", in(2s), 1, [](ManualClock&, OneWait& w) { w.timer().cancel(); }, false },
        { "cancel after the expiry woke it changes nothing", in(2s), 1,
            [](ManualClock& c, OneWait& w) {
                // The advance wakes the wait first, so the cancel that follows finds it already
                // ended and the result stays true.
                c.advance(2s);
                w.timer().cancel();
            },
            true },
        { "without a deadline it is no sleeper and only cancel ends it",
            [](Timer& t) { t.expires_at(Clock::TimePoint::max()); }, 0,
            [](ManualClock& c, OneWait& w) {
                // With TimePoint::max there is nothing for the clock to wake, so even 1000 hours
                // leave the wait pending with no sleeper.
                c.advance(1000h);
                EXPECT_EQ(w.result(), std::nullopt);
                w.timer().cancel();
            },
            false },
        { "destroying the timer ends it", in(2s), 1, [](ManualClock&, OneWait& w) { w.destroy_timer(); }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh clock and wait for each case keeps sleepers of one case out of the next.
        ManualClock clock;
        OneWait wait(clock, c.set);
        EXPECT_EQ(clock.sleepers(), c.sleepers);
        c.act(clock, wait);
        EXPECT_EQ(wait.result(), c.result);
        // Only ended waits must have removed their sleeper; the "not before its expiry" case still
        // holds one.
        if (c.result) {
            EXPECT_EQ(clock.sleepers(), 0u) << "a finished wait left its sleeper behind";
        }
    }
}

TEST(Timer, WaitsAgainAfterACancel)
{
    ManualClock clock;
    asio::io_context io;
    Timer timer(clock);
    std::vector<bool> results;
    asio::co_spawn(
        io,
        [](Timer& timer, std::vector<bool>& results) -> asio::awaitable<void> {
            // The same timer is armed twice: the first wait is cancelled (false), the second
            // reaches its expiry (true).
            for (int i = 0; i < 2; ++i) {
                timer.expires_after(1s);
                results.push_back(co_await timer.wait());
            }
        }(timer, results),
        asio::detached);
    // The first poll arms the first wait; after the cancel, the second poll resumes it with false
    // and arms the second wait.
    io.poll();
    timer.cancel();
    io.poll();
    ASSERT_EQ(clock.sleepers(), 1u) << "the second wait";
    clock.advance(1s);
    io.poll();
    EXPECT_EQ(results, (std::vector { false, true }));
}

TEST(Timer, AnAbortEndsTheTaskAndTakesItsSleeperAway)
{
    ManualClock clock;
    // The timer lives in the coroutine frame, so the abort must end the wait and remove its
    // sleeper without the hour passing.
    TaskHandle task = spawn("timer", [](ManualClock& clock) -> asio::awaitable<void> {
        Timer timer(clock);
        timer.expires_after(1h);
        co_await timer.wait();
        ADD_FAILURE() << "the wait went on after the abort";
    }(clock));
    // The task runs on the runtime's threads, so the test waits until the wait is registered
    // before aborting.
    ASSERT_TRUE(clock.wait_for_sleepers(1, patience));
    task.abort();
    ASSERT_TRUE(task.wait_finished(patience));
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(Timer, OnTheSteadyClock)
{
    asio::io_context io;
    Timer quick(steady_clock());
    Timer slow(steady_clock());
    std::optional<bool> quick_result;
    std::optional<bool> slow_result;
    quick.expires_after(5ms);
    slow.expires_after(1h);
    asio::co_spawn(
        io,
        [](Timer& t, std::optional<bool>& r) -> asio::awaitable<void> { r = co_await t.wait(); }(quick, quick_result),
        asio::detached);
    asio::co_spawn(
        io, [](Timer& t, std::optional<bool>& r) -> asio::awaitable<void> { r = co_await t.wait(); }(slow, slow_result),
        asio::detached);
    // The quick one expires by itself; then the slow one is cut short.
    while (!quick_result && io.run_one_for(patience) > 0) { }
    // The slow timer is cancelled only after the quick one has ended, so its false comes from the
    // cancel and not from its hour.
    slow.cancel();
    io.run_for(patience);
    EXPECT_EQ(quick_result, true);
    EXPECT_EQ(slow_result, false);

    // Aborted right after spawn, whether or not the hour-long wait has begun; the task must still
    // end promptly.
    TaskHandle task = spawn("steady timer", []() -> asio::awaitable<void> {
        Timer timer(steady_clock());
        timer.expires_after(1h);
        co_await timer.wait();
    }());
    task.abort();
    EXPECT_TRUE(task.wait_finished(patience));
}

} // namespace
} // namespace pemola::runtime
