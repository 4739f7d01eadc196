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

asio::awaitable<void> Watchdog::look_at(std::shared_ptr<market::Connection> connection)
{
    runtime::Clock& clock = *m_context.clock;
    // Asked without any lock held, on the reference taken under the slot lock; the loss count
    // first, so that a loss between the two questions is seen as one now or at the next check.
    const std::uint64_t losses = connection->connections_lost();
    const bool up = connection->is_connected();
    const bool same_connection = m_seen.lock() == connection;
    const bool lost_meanwhile = same_connection && losses != m_losses_seen;
    m_seen = connection;
    m_losses_seen = losses;
    if (up && m_was_connected && lost_meanwhile) {
        append_log(m_context.feed_log, lost_line);
        events::emit_status("connecting", lost_text);
        m_was_connected = false;
    }
    if (up && !m_was_connected) {
        append_log(m_context.feed_log, back_line);
        std::uint16_t port = 0;
        {
            auto settings = co_await m_context.settings->lock();
            port = settings->port;
        }
        events::emit_status("ok", connected_text(port));
        m_away_since.reset();
    } else if (!up && m_was_connected) {
        append_log(m_context.feed_log, lost_line);
        events::emit_status("connecting", lost_text);
        m_away_since = clock.now();
    } else if (!up && m_away_since && away_limit_reached(*m_away_since, clock.now())) {
        {
            auto slot = co_await m_context.connection->lock();
            // Only this very connection: save_settings may have emptied or refilled the slot since.
            if (*slot == connection) {
                slot->reset();
                append_log(m_context.feed_log, away_line);
            }
            m_away_since.reset();
            m_was_connected = true;
        }
        co_return;
    }
    m_was_connected = up;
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
