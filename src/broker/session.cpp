/*
 * Brings up the one shared TWS connection on demand and binds the broker hooks to the App.
 * ensure_connection holds the connection slot's lock for its whole run. Concurrent callers
 * therefore wait, then get the connection the first caller stored. A failure is kept in
 * LastFailure and handed back without a new attempt while it is fresh. app_session points a
 * session at the App's settings and connection. install_broker_hooks gives the App closures that
 * check, close or reconnect the connection and clear the kept failure.
 */
#include "broker/session.h"

#include "app/state.h"
#include "broker/feed_log.h"
#include "events/events.h"

#include <fmt/format.h>

namespace pemola::broker {

// Clamps to zero when now is not after since, so a time point in the future never gives a negative
// duration.
runtime::Clock::Duration elapsed_since(runtime::Clock::TimePoint since, runtime::Clock::TimePoint now)
{
    return now > since ? now - since : runtime::Clock::Duration::zero();
}

bool failure_is_fresh(runtime::Clock::TimePoint failed_at, runtime::Clock::TimePoint now)
{
    return elapsed_since(failed_at, now) < failure_quiet_period;
}

bool may_wait_for_client_id(runtime::Clock::TimePoint started, runtime::Clock::TimePoint now)
{
    return elapsed_since(started, now) < client_id_wait;
}

std::string connected_text(std::uint16_t port) { return fmt::format("IBKR · TWS {}", port); }

asio::awaitable<std::expected<std::shared_ptr<market::Connection>, std::string>> ensure_connection(Session session)
{
    runtime::Clock& clock = *session.clock;
    LastFailure& failures = *session.last_failure;

    // The lock is held across the whole connect, retries included, so a second caller waits here
    // and then returns the connection that was stored.
    auto slot = co_await session.connection->lock();
    if (*slot)
        co_return *slot;

    std::optional<LastFailure::Record> previous = failures.get();
    // A fresh failure is returned as it is, with no status event and no new attempt.
    if (previous && failure_is_fresh(previous->time, clock.now()))
        co_return std::unexpected(previous->text);

    common::Settings settings;
    {
        // The settings are copied and their lock is released before connecting. Here the
        // connection lock is taken before the settings lock.
        auto current = co_await session.settings->lock();
        settings = *current;
    }

    // Read again: save_settings may have cleared it while the settings were copied.
    std::optional<LastFailure::Record> latest = failures.get();
    if (latest && latest->text == login_wait_text)
        events::emit_status("connecting", login_wait_text);
    else
        events::emit_status("connecting", fmt::format("Connecting to TWS on port {}…", settings.port));

    const runtime::Clock::TimePoint started = clock.now();
    for (;;) {
        auto attempt = connect_tws(settings, session.tws_options);
        auto connected = co_await std::move(attempt);
        if (connected) {
            std::shared_ptr<market::Connection> connection(std::move(*connected));
            *slot = connection;
            failures.clear();
            events::emit_status("ok", connected_text(settings.port));
            co_return connection;
        }
        std::string failure = std::move(connected.error());
        // While Client ID in use is reported and client_id_wait has not passed since the first
        // attempt, the code pauses and tries again. Any other failure, or this one once the wait
        // is over, is recorded and returned.
        if (failure.find(client_id_in_use_marker) != std::string::npos && may_wait_for_client_id(started, clock.now())) {
            events::emit_status("connecting",
                fmt::format("Waiting for Client ID {} to come free on TWS…", settings.client_id));
            auto pause = clock.sleep_for(client_id_retry_pause);
            co_await std::move(pause);
            continue;
        }
        failures.set(clock.now(), failure);
        // The login wait keeps the page's state at connecting rather than error.
        events::emit_status(failure == login_wait_text ? "connecting" : "error", failure);
        co_return std::unexpected(std::move(failure));
    }
}

namespace {

// A free coroutine, so the frame holds the pointer itself rather than a capture of a closure that
// may be gone by the time it runs.
asio::awaitable<bool> registry_has_feeds(app::App* app)
{
    auto feeds = co_await app->feeds.lock();
    co_return !feeds->empty();
}

asio::awaitable<void> shut_down(std::shared_ptr<market::Connection> connection)
{
    if (!connection)
        co_return;
    auto closing = connection->wire->shutdown();
    co_await std::move(closing);
}

asio::awaitable<void> reconnect(app::App* app)
{
    // Each reconnect builds a fresh session from the App.
    auto connecting = ensure_connection(app_session(*app));
    // The outcome reaches the page through the status events alone.
    (void)co_await std::move(connecting);
}

} // namespace

Session app_session(app::App& app)
{
    Session session;
    session.settings = &app.settings;
    session.connection = &app.connection;
    // The closure holds only the App pointer; the coroutine it returns keeps its own copy.
    session.has_feeds = [app = &app] { return registry_has_feeds(app); };
    session.feed_log = feed_log_path(app.settings_path);
    return session;
}

void install_broker_hooks(app::App& app)
{
    app.broker.is_connected = [](const market::Connection& connection) { return connection.is_connected(); };
    app.broker.shut_down_client = [](std::shared_ptr<market::Connection> connection) { return shut_down(std::move(connection)); };
    // Clears the kept failure, so the next ensure_connection tries to connect again at once.
    app.broker.clear_last_failure = [] { last_failure().clear(); };
    app.broker.reconnect = [app = &app] { return reconnect(app); };
}

} // namespace pemola::broker
