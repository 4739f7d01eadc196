#pragma once
// Time for code whose rules depend on it: a clock interface with the real monotonic clock and a
// manual clock for tests, sleeps that an abort interrupts, a fixed-rate interval, and the wall
// clock.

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
}

class Clock {
public:
    using Duration = std::chrono::steady_clock::duration;
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // Suspends the calling task until now() reaches `deadline`; returns at once when it already has.
    virtual asio::awaitable<void> sleep_until(TimePoint deadline) = 0;

    asio::awaitable<void> sleep_for(Duration duration);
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
    // Number of tasks sleeping on this clock.
    std::size_t sleepers() const;
    // Blocks the calling thread until at least `count` tasks sleep on this clock; false after the
    // timeout. Lets a test advance the clock only once the code under test is waiting.
    bool wait_for_sleepers(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_sleepers_changed;
    TimePoint m_now;
    // Sleepers by deadline; the sequence number keeps arrival order among equal deadlines.
    std::map<std::pair<TimePoint, std::uint64_t>, std::shared_ptr<detail::Waiter>> m_sleepers;
    std::uint64_t m_sequence = 0;
};

// A fixed-rate schedule: the first tick is due at once, then one every `period`. Ticks that fell
// due while the caller was busy are not dropped: tick() returns at once until the schedule has
// caught up.
class Interval {
public:
    Interval(Clock& clock, Clock::Duration period);

    asio::awaitable<void> tick();

private:
    Clock& m_clock;
    Clock::Duration m_period;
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
    void set_s(std::int64_t now_s) { m_now_ms.store(now_s * 1000); }

private:
    std::atomic<std::int64_t> m_now_ms;
};

} // namespace pemola::runtime
