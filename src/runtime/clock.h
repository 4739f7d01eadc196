#pragma once
// Time for code whose rules depend on it: a clock interface with the real monotonic clock and a
// manual clock for tests, sleeps that an abort interrupts, a timer that can be cut short, a
// fixed-rate interval, and the wall clock.

#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace pemola::runtime {

namespace detail {
class Waiter;
struct AlarmExecutor; // where a real alarm runs (clock.cpp)
} // namespace detail

class Clock {
public:
    using Duration = std::chrono::steady_clock::duration;
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // Suspends the calling task until now() reaches `deadline`; returns at once when it already has.
    virtual asio::awaitable<void> sleep_until(TimePoint deadline) = 0;

    asio::awaitable<void> sleep_for(Duration duration);

private:
    friend class Timer;
    // Wakes `waiter` once now() reaches `deadline`; false, arming nothing, when it already has.
    virtual bool arm(
        TimePoint deadline, const std::shared_ptr<detail::Waiter>& waiter, const detail::AlarmExecutor& executor) = 0;
    // Takes back a waiter that was armed and has not been woken: true when it did.
    virtual bool disarm(const std::shared_ptr<detail::Waiter>& waiter) = 0;
};

// The real monotonic clock, with Asio timers.
Clock& steady_clock();

// A sleep on the real clock.
asio::awaitable<void> sleep_for(Clock::Duration duration);

// A clock that moves only when told. Sleepers wake when advance() or set_now() reaches their
// deadline. Sleepers woken by one advance run concurrently, like tasks woken by a real timer.
class ManualClock final : public Clock {
public:
    explicit ManualClock(TimePoint start = TimePoint {} + std::chrono::hours(24));

    TimePoint now() const override;
    asio::awaitable<void> sleep_until(TimePoint deadline) override;

    void advance(Duration duration);
    // Moves the clock to `time`, also backwards.
    void set_now(TimePoint time);
    // Number of tasks sleeping on this clock (timers' waits included).
    std::size_t sleepers() const;
    // Blocks the calling thread until at least `count` tasks sleep on this clock; false after the
    // timeout. Lets a test advance the clock only once the code under test is waiting.
    bool wait_for_sleepers(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    bool arm(TimePoint deadline, const std::shared_ptr<detail::Waiter>& waiter,
        const detail::AlarmExecutor& executor) override;
    bool disarm(const std::shared_ptr<detail::Waiter>& waiter) override;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_sleepers_changed;
    TimePoint m_now;
    // Sleepers by deadline; the sequence number keeps arrival order among equal deadlines.
    std::map<std::pair<TimePoint, std::uint64_t>, std::shared_ptr<detail::Waiter>> m_sleepers;
    std::uint64_t m_sequence = 0;
};

// A one-shot timer on a clock, for a wait that something else may end early (a pause that a
// reconnect request cuts short, a deadline that an answer makes moot). One wait at a time; the
// wait, cancel() and the setters run on one strand (or one thread).
class Timer {
public:
    explicit Timer(Clock& clock);
    // Ends a wait under way, as cancel() does.
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    Clock& clock() const { return m_clock; }
    // For the next wait; a wait under way keeps its own deadline. TimePoint::max(): no deadline,
    // only cancel() ends the wait.
    void expires_at(Clock::TimePoint deadline) { m_expiry = deadline; }
    void expires_after(Clock::Duration duration) { m_expiry = m_clock.now() + duration; }
    Clock::TimePoint expiry() const { return m_expiry; }

    // Until the expiry: true when it came, false when cancel() ended the wait first. An abort of
    // the task ends the wait as it ends a sleep. The timer may be destroyed during a wait, which
    // then ends with false and touches nothing of it.
    asio::awaitable<bool> wait();
    // Ends the wait under way with false; does nothing when none is, or when its expiry has already
    // woken it.
    void cancel();

private:
    struct State;

    Clock& m_clock;
    Clock::TimePoint m_expiry = Clock::TimePoint::max();
    std::shared_ptr<State> m_state;
};

// What an Interval does with ticks that fell due while its caller was busy or the process was held
// still: deliver each of them at once until the schedule has caught up, or deliver one and go on
// from the next tick of the schedule that still lies ahead.
enum class MissedTicks { CatchUp, Skip };

// A fixed-rate schedule: the first tick is due at once, then one every `period`, on the grid of
// the first tick.
class Interval {
public:
    Interval(Clock& clock, Clock::Duration period, MissedTicks missed = MissedTicks::CatchUp);

    asio::awaitable<void> tick();

private:
    Clock& m_clock;
    Clock::Duration m_period;
    MissedTicks m_missed;
    Clock::TimePoint m_next;
};

// The wall clock: Unix time now. Tick stamps, quote arrivals and the "now" of history, levels, fills
// and futures rolls read it; tests pin it. Measuring time and waiting use Clock instead.
class WallClock {
public:
    virtual ~WallClock() = default;
    virtual std::int64_t now_ms() const = 0;
    // Whole seconds, rounded down.
    std::int64_t now_s() const;
};

// The system's.
const WallClock& system_wall_clock();

// A wall clock that shows what it is set to. Any thread.
class PinnedWallClock : public WallClock {
public:
    explicit PinnedWallClock(std::int64_t now_ms = 0) : m_now_ms(now_ms) { }

    std::int64_t now_ms() const override { return m_now_ms.load(); }
    void set_ms(std::int64_t now_ms) { m_now_ms.store(now_ms); }

private:
    std::atomic<std::int64_t> m_now_ms;
};

} // namespace pemola::runtime
