/*
 * Implements the clocks declared in the header: the real steady clock on Asio timers, the manual
 * test clock, Timer, Interval and the wall clocks. A wait is built with detail::suspend from two
 * callbacks: the first arms a clock with the task's waiter and answers false when there is no need
 * to wait, and the second takes the waiter back. Each clock keeps its armed waiters in a table
 * under its own mutex. Whichever side removes a waiter from that table (the expiry, disarm or
 * cancel) is the one that wakes it, so a race between an expiry and a disarm wakes the waiter
 * once.
 */
#include "runtime/clock.h"

#include "runtime/runtime.h"
#include "runtime/waiter.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <unordered_map>
#include <vector>

namespace pemola::runtime {

namespace detail {

// Carries the waiting task's executor, so that SteadyClock runs its alarm timer there. ManualClock
// ignores it.
struct AlarmExecutor {
    asio::any_io_executor executor;
};

} // namespace detail

// A zero or negative duration gives a deadline that is not after now(), which each clock's
// sleep_until treats as already reached.
asio::awaitable<void> Clock::sleep_for(Duration duration) { co_await sleep_until(now() + duration); }

namespace {

class SteadyClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }

    asio::awaitable<void> sleep_until(TimePoint deadline) override
    {
        // The timer lives in this coroutine frame and runs on the caller's executor. A deadline
        // already past completes the wait at once.
        auto executor = co_await asio::this_coro::executor;
        asio::steady_timer timer(executor, deadline);
        auto expired = timer.async_wait(asio::use_awaitable);
        co_await std::move(expired);
    }

private:
    bool arm(TimePoint deadline, const detail::WaiterPtr& waiter, const detail::AlarmExecutor& executor) override
    {
        // False tells suspend not to wait, and nothing is stored for a deadline that has already
        // come.
        if (deadline <= now())
            return false;
        auto timer = std::make_shared<asio::steady_timer>(executor.executor, deadline);
        {
            std::lock_guard lock(m_mutex);
            // Keyed by the waiter's address, so disarm can find the timer from the waiter alone.
            m_alarms.emplace(waiter.get(), timer);
        }
        timer->async_wait([this, waiter](std::error_code error) {
            if (error)
                return;
            {
                std::lock_guard lock(m_mutex);
                // Zero erased means disarm took the waiter first and will resume it, so the expiry
                // must not wake it as well.
                if (m_alarms.erase(waiter.get()) == 0)
                    return;
            }
            waiter->wake();
        });
        return true;
    }

    bool disarm(const detail::WaiterPtr& waiter) override
    {
        std::shared_ptr<asio::steady_timer> timer;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_alarms.find(waiter.get());
            if (it == m_alarms.end())
                return false;
            timer = std::move(it->second);
            m_alarms.erase(it);
        }
        // Cancelled after unlocking. The handler then sees an error, or finds no entry, and
        // returns.
        timer->cancel();
        return true;
    }

    // The armed waiters' timers; a waiter taken out of here is resumed by whoever took it.
    std::mutex m_mutex;
    std::unordered_map<detail::Waiter*, std::shared_ptr<asio::steady_timer>> m_alarms;
};

} // namespace

Clock& steady_clock()
{
    // Never destroyed, like the workers: a timer may still be armed on it as the process ends.
    static SteadyClock* clock = new SteadyClock;
    return *clock;
}

asio::awaitable<void> sleep_for(Clock::Duration duration) { co_await steady_clock().sleep_for(duration); }

ManualClock::ManualClock(TimePoint start) : m_now(start) { }

Clock::TimePoint ManualClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

asio::awaitable<void> ManualClock::sleep_until(TimePoint deadline)
{
    auto due = detail::suspend([this, deadline](const detail::WaiterPtr& waiter) { return arm(deadline, waiter, {}); },
        [this](const detail::WaiterPtr& waiter) { return disarm(waiter); });
    co_await std::move(due);
}

bool ManualClock::arm(TimePoint deadline, const detail::WaiterPtr& waiter, const detail::AlarmExecutor&)
{
    std::lock_guard lock(m_mutex);
    if (deadline <= m_now)
        return false;
    // The sequence orders equal deadlines. For example, two sleepers at T that get sequence 5 and
    // 6 are woken 5 first. The notify lets wait_for_sleepers see the new count.
    m_sleepers.emplace(std::pair(deadline, m_sequence++), waiter);
    m_sleepers_changed.notify_all();
    return true;
}

bool ManualClock::disarm(const detail::WaiterPtr& waiter)
{
    std::lock_guard lock(m_mutex);
    // A linear scan, because the map is keyed by deadline and not by waiter.
    for (auto it = m_sleepers.begin(); it != m_sleepers.end(); ++it) {
        if (it->second == waiter) {
            m_sleepers.erase(it);
            m_sleepers_changed.notify_all();
            return true;
        }
    }
    return false;
}

void ManualClock::advance(Duration duration) { set_now(now() + duration); }

void ManualClock::set_now(TimePoint time)
{
    std::vector<detail::WaiterPtr> due;
    {
        std::lock_guard lock(m_mutex);
        m_now = time;
        // Example: the clock moves to 10s with sleepers at 5s, 10s and 12s. The first two are due
        // and 12s stays. Moving backwards wakes nobody.
        while (!m_sleepers.empty() && m_sleepers.begin()->first.first <= m_now) {
            due.push_back(std::move(m_sleepers.begin()->second));
            m_sleepers.erase(m_sleepers.begin());
        }
        if (!due.empty())
            m_sleepers_changed.notify_all();
    }
    // Woken only after unlocking, as ChannelCore::wake is.
    for (auto& waiter : due)
        waiter->wake();
}

std::size_t ManualClock::sleepers() const
{
    std::lock_guard lock(m_mutex);
    return m_sleepers.size();
}

bool ManualClock::wait_for_sleepers(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_sleepers_changed.wait_for(lock, timeout, [&] { return m_sleepers.size() >= count; });
}

// Shared with the wait, which may outlive the timer. Touched on the timer's strand only.
struct Timer::State {
    detail::WaiterPtr waiter; // the wait under way (or one its expiry already woke)
    bool armed = false;       // with the clock, which then wakes it at the expiry
    bool cancelled = false;   // the wait under way was ended by cancel()
};

Timer::Timer(Clock& clock) : m_clock(clock), m_state(std::make_shared<State>()) { }

Timer::~Timer() { cancel(); }

asio::awaitable<bool> Timer::wait()
{
    auto executor = co_await asio::this_coro::executor;
    Clock* clock = &m_clock;
    // Copied when the wait starts, so an expires_at call during the wait leaves that wait's
    // deadline alone.
    const Clock::TimePoint deadline = m_expiry;
    std::shared_ptr<State> state = m_state;
    state->cancelled = false;
    auto resumed = detail::suspend(
        [clock, deadline, state, executor](const detail::WaiterPtr& waiter) {
            // With no deadline nothing is armed. The stored waiter is then ended only by cancel or
            // an abort.
            state->armed = deadline != Clock::TimePoint::max();
            if (state->armed && !clock->arm(deadline, waiter, detail::AlarmExecutor { executor }))
                return false;
            state->waiter = waiter;
            return true;
        },
        [clock, state](const detail::WaiterPtr& waiter) {
            // A different waiter here means cancel already took this one and resumes it.
            if (state->waiter != waiter)
                return false;
            state->waiter.reset();
            return !state->armed || clock->disarm(waiter);
        });
    co_await std::move(resumed);
    co_return !state->cancelled;
}

void Timer::cancel()
{
    // Clearing it first makes the abort callback at 418 answer false. A failed disarm means the
    // expiry has already woken the wait.
    detail::WaiterPtr waiter = std::exchange(m_state->waiter, nullptr);
    if (waiter && (!m_state->armed || m_clock.disarm(waiter))) {
        m_state->cancelled = true;
        waiter->wake();
    }
}

Interval::Interval(Clock& clock, Clock::Duration period, MissedTicks missed)
    : m_clock(clock), m_period(period), m_missed(missed), m_next(clock.now())
{
}

asio::awaitable<void> Interval::tick()
{
    const Clock::TimePoint due = m_next;
    if (m_clock.now() < due)
        co_await m_clock.sleep_until(due);
    m_next = due + m_period;
    // Measured after the wait too: a process held still wakes late out of it.
    const Clock::TimePoint now = m_clock.now();
    // Example: period 10, due 100, now 135 after the wait. m_next becomes 110, and Skip adds
    // ((135-110)/10+1)*10 = 30, giving 140. CatchUp keeps 110, so the next tick returns at once.
    if (m_missed == MissedTicks::Skip && m_next <= now)
        m_next += ((now - m_next) / m_period + 1) * m_period;
}

std::int64_t WallClock::now_s() const
{
    std::int64_t ms = now_ms();
    // Rounds down for negatives too: -1500 ms gives -1-1 = -2, while 1500 ms gives 1.
    return ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
}

namespace {

class SystemWallClock final : public WallClock {
public:
    std::int64_t now_ms() const override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
};

} // namespace

const WallClock& system_wall_clock()
{
    static const SystemWallClock clock;
    return clock;
}

} // namespace pemola::runtime
