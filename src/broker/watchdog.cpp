#include "broker/watchdog.h"

#include "broker/feed_log.h"
#include "events/events.h"
#include "market/source.h"

namespace pemola::broker {

namespace {

constexpr std::string_view lost_line = "TWS connection lost; reconnecting";
constexpr std::string_view back_line = "TWS connection back";
constexpr std::string_view away_line = "TWS away for 10 minutes; starting a new connection";
constexpr std::string_view reachable_line = "TWS reachable again";
constexpr std::string_view lost_text = "Lost TWS. Reconnecting…";

} // namespace

bool is_connect_check(std::uint64_t count) { return count % watchdog_connect_every == 0; }

bool away_limit_reached(runtime::Clock::TimePoint since, runtime::Clock::TimePoint now)
{
    if (now <= since)
        return false;
    return std::chrono::duration_cast<std::chrono::seconds>(now - since) > away_limit;
}

asio::awaitable<void> Watchdog::check()
{
    ++m_checks;
    auto sim = market::is_sim(*m_context.settings);
    if (co_await std::move(sim))
        co_return;

    std::shared_ptr<market::Connection> connection;
    {
        auto slot = co_await m_context.connection->lock();
        connection = *slot;
    }
    if (!connection) {
        auto connecting = connect_for_waiting_feeds();
        co_await std::move(connecting);
        co_return;
    }
    auto looking = look_at(std::move(connection));
    co_await std::move(looking);
}

asio::awaitable<void> Watchdog::connect_for_waiting_feeds()
{
    if (!is_connect_check(m_checks))
        co_return;
    // The registry lock is released before the slot is taken: the two are never held together.
    bool feeds_wait = false;
    {
        auto feeds = co_await m_context.feeds->lock();
        feeds_wait = !feeds->empty();
    }
    if (!feeds_wait)
        co_return;

    auto slot = co_await m_context.connection->lock();
    if (*slot)
        co_return;
    common::Settings settings;
    {
        auto current = co_await m_context.settings->lock();
        settings = *current;
    }
    // The check asked before it waited for the slot; simulated prices may have been chosen since.
    if (market::is_sim(settings))
        co_return;
    auto attempt = connect_tws(settings, m_context.tws_options);
    auto connected = co_await std::move(attempt);
    // A failure stays quiet: the callers of ensure_connection report connection trouble.
    if (!connected)
        co_return;
    *slot = std::shared_ptr<market::Connection>(std::move(*connected));
    m_context.last_failure->clear();
    append_log(m_context.feed_log, reachable_line);
    events::emit_status("ok", connected_text(settings.port));
}

void Watchdog::report_lost()
{
    append_log(m_context.feed_log, lost_line);
    events::emit_status("connecting", lost_text);
    m_was_connected = false;
    m_away_since = m_context.clock->now();
}

asio::awaitable<void> Watchdog::report_back()
{
    append_log(m_context.feed_log, back_line);
    std::uint16_t port = 0;
    {
        auto settings = co_await m_context.settings->lock();
        port = settings->port;
    }
    events::emit_status("ok", connected_text(port));
    m_was_connected = true;
    m_away_since.reset();
}

asio::awaitable<void> Watchdog::look_at(std::shared_ptr<market::Connection> connection)
{
    // Asked without any lock held, on the reference taken under the slot lock.
    const tws::Link link = connection->link();
    const bool same_connection = m_seen.lock() == connection;
    const std::uint64_t lost_meanwhile =
        same_connection && link.losses > m_losses_seen ? link.losses - m_losses_seen : 0;
    m_seen = connection;
    m_losses_seen = link.losses;
    // Only a ready connection's loss is counted, so each loss since the last look followed a
    // return: one that went again before this look is reported all the same.
    for (std::uint64_t i = 0; i < lost_meanwhile; ++i) {
        if (!m_was_connected) {
            auto reporting = report_back();
            co_await std::move(reporting);
        }
        report_lost();
    }
    if (link.up && !m_was_connected) {
        auto reporting = report_back();
        co_await std::move(reporting);
    } else if (!link.up && m_was_connected) {
        report_lost();
    } else if (!link.up && m_away_since && away_limit_reached(*m_away_since, m_context.clock->now())) {
        auto slot = co_await m_context.connection->lock();
        // Only this very connection: save_settings may have emptied or refilled the slot since.
        if (*slot == connection) {
            slot->reset();
            append_log(m_context.feed_log, away_line);
        }
        m_away_since.reset();
        m_was_connected = true;
    }
}

asio::awaitable<void> tws_watchdog(Context context)
{
    Watchdog watchdog(context);
    runtime::Interval schedule(*context.clock, watchdog_period);
    for (;;) {
        auto tick = schedule.tick();
        co_await std::move(tick);
        auto checking = watchdog.check();
        co_await std::move(checking);
    }
}

runtime::TaskHandle start_watchdog(Context context)
{
    return runtime::spawn("tws_watchdog", tws_watchdog(std::move(context)));
}

} // namespace pemola::broker
