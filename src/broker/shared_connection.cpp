/*
 * Gets or makes the process's one shared TWS connection and answers questions about it.
 * ensure_connection takes the connection slot first and the settings only briefly inside it, and
 * keeps the slot locked until it returns, so queued callers find either the stored connection or
 * the failure it left in LastFailure. A recorded failure answers later callers until its quiet
 * period ends. is_connected and reconnect_now only try the lock and give up at once when it is
 * held; shut_down closes a connection's wire and waits for it.
 */
#include "broker/shared_connection.h"

#include "events/events.h"
#include "market/source.h"

#include <fmt/format.h>

namespace pemola::broker {

runtime::Clock::Duration elapsed_since(runtime::Clock::TimePoint since, runtime::Clock::TimePoint now)
{
    // Example: since at 10 s and now at 7 s gives zero, so a failure stamped by a clock that later
    // ran back stays fresh instead of expiring early.
    return now > since ? now - since : runtime::Clock::Duration::zero();
}

bool failure_is_fresh(runtime::Clock::TimePoint failed_at, runtime::Clock::TimePoint now)
{
    // Example: failed at 100 s, asked at 107 s gives 7 s < 8 s, fresh; asked at 108 s it is not,
    // and a new attempt is made.
    return elapsed_since(failed_at, now) < failure_quiet_period;
}

bool may_wait_for_client_id(runtime::Clock::TimePoint started, runtime::Clock::TimePoint now)
{
    return elapsed_since(started, now) < client_id_wait;
}

std::string connected_text(std::uint16_t port) { return fmt::format("IBKR · TWS {}", port); }

asio::awaitable<std::expected<std::shared_ptr<market::Connection>, std::string>> ensure_connection(Context context)
{
    runtime::Clock& clock = *context.clock;
    LastFailure& failures = *context.last_failure;

    // Held to the end of the coroutine, through every retry and pause, which is what serialises
    // attempts.
    auto slot = co_await context.connection->lock();
    if (*slot)
        co_return *slot;

    std::optional<LastFailure::Record> previous = failures.get();
    // Within the quiet period the old text is returned without connecting or emitting anything.
    if (previous && failure_is_fresh(previous->time, clock.now()))
        co_return std::unexpected(previous->text);

    common::Settings settings;
    {
        auto current = co_await context.settings->lock();
        settings = *current;
    }
    // The caller asked before it waited for the slot: the settings may have chosen the simulated
    // prices since, and then no connection is made and nothing is announced.
    if (market::is_sim(settings))
        co_return std::unexpected(std::string(tws::not_connected_text));

    // Read again: save_settings may have cleared it while the settings were copied.
    std::optional<LastFailure::Record> latest = failures.get();
    if (latest && latest->text == login_wait_text)
        events::emit_status("connecting", login_wait_text);
    else
        events::emit_status("connecting", fmt::format("Connecting to TWS on port {}…", settings.port));

    // Taken before the first attempt, so the time spent connecting counts towards client_id_wait
    // as well as the pauses.
    const runtime::Clock::TimePoint started = clock.now();
    for (;;) {
        auto attempt = connect_tws(settings, context.tws_options);
        auto connected = co_await std::move(attempt);
        if (connected) {
            std::shared_ptr<market::Connection> connection(std::move(*connected));
            *slot = connection;
            failures.clear();
            events::emit_status("ok", connected_text(settings.port));
            co_return connection;
        }
        std::string failure = std::move(connected.error());
        // Only a busy client id retries; any other failure ends the attempt. Example: the id is
        // still busy at 19 s, so there is one more 2 s pause and attempt; still busy at 20 s, and
        // it is recorded and reported.
        if (failure.find(client_id_in_use_marker) != std::string::npos &&
            may_wait_for_client_id(started, clock.now())) {
            events::emit_status(
                "connecting", fmt::format("Waiting for Client ID {} to come free on TWS…", settings.client_id));
            auto pause = clock.sleep_for(client_id_retry_pause);
            co_await std::move(pause);
            continue;
        }
        // Stamped when the attempt ended, so the quiet period runs from here.
        failures.set(clock.now(), failure);
        // Waiting for the TWS login is shown as still connecting rather than as an error.
        events::emit_status(failure == login_wait_text ? "connecting" : "error", failure);
        co_return std::unexpected(std::move(failure));
    }
}

bool is_connected(ConnectionSlot& slot)
{
    std::shared_ptr<market::Connection> connection;
    {
        // Fails while any task holds the slot, so the answer is then false, not a wait.
        auto locked = slot.try_lock();
        if (!locked)
            return false;
        connection = **locked;
    }
    // The extra reference is dropped after the question; if it was the last, the connection closes
    // here.
    return connection && connection->is_connected();
}

void reconnect_now(ConnectionSlot& slot)
{
    std::shared_ptr<market::Connection> connection;
    {
        // Busy: an attempt is under way already.
        auto locked = slot.try_lock();
        if (!locked)
            return;
        connection = **locked;
    }
    // A missing or working connection is left alone.
    if (connection && !connection->is_connected())
        connection->wire->reconnect_now();
}

asio::awaitable<void> shut_down(std::shared_ptr<market::Connection> connection)
{
    if (!connection)
        co_return;
    auto closing = connection->wire->shutdown();
    co_await std::move(closing);
}

} // namespace pemola::broker
