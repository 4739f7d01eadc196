#include "runtime/clock.h"

#include "runtime/runtime.h"
#include "runtime/waiter.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <vector>

namespace pemola::runtime {

asio::awaitable<void> Clock::sleep_for(Duration duration) { co_await sleep_until(now() + duration); }

namespace {

class SteadyClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }

    asio::awaitable<void> sleep_until(TimePoint deadline) override
    {
        auto executor = co_await asio::this_coro::executor;
        asio::steady_timer timer(executor, deadline);
        auto expired = timer.async_wait(asio::use_awaitable);
        co_await std::move(expired);
    }
};

} // namespace

Clock& steady_clock()
{
    static SteadyClock clock;
    return clock;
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
    auto due = detail::suspend(
        [this, deadline](const detail::WaiterPtr& waiter) {
            std::lock_guard lock(m_mutex);
            if (deadline <= m_now)
                return false;
            m_sleepers.emplace(std::pair(deadline, m_sequence++), waiter);
            m_sleepers_changed.notify_all();
            return true;
        },
        [this](const detail::WaiterPtr& waiter) {
            std::lock_guard lock(m_mutex);
            for (auto it = m_sleepers.begin(); it != m_sleepers.end(); ++it) {
                if (it->second == waiter) {
                    m_sleepers.erase(it);
                    m_sleepers_changed.notify_all();
                    return true;
                }
            }
            return false;
        });
    co_await std::move(due);
}

void ManualClock::advance(Duration duration) { set_now(now() + duration); }

void ManualClock::set_now(TimePoint time)
{
    std::vector<detail::WaiterPtr> due;
    {
        std::lock_guard lock(m_mutex);
        m_now = time;
        while (!m_sleepers.empty() && m_sleepers.begin()->first.first <= m_now) {
            due.push_back(std::move(m_sleepers.begin()->second));
            m_sleepers.erase(m_sleepers.begin());
        }
        if (!due.empty())
            m_sleepers_changed.notify_all();
    }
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

Interval::Interval(Clock& clock, Clock::Duration period) : m_clock(clock), m_period(period), m_next(clock.now()) { }

asio::awaitable<void> Interval::tick()
{
    Clock::TimePoint due = m_next;
    m_next += m_period;
    if (m_clock.now() < due)
        co_await m_clock.sleep_until(due);
}

std::int64_t WallClock::now_s() const
{
    std::int64_t ms = now_ms();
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
