#include "broker/supervisor.h"

#include "broker/feed_log.h"
#include "events/events.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

namespace pemola::broker {

using namespace std::chrono_literals;

std::chrono::seconds next_backoff(std::chrono::seconds backoff)
{
    // Example: 2 s, 4 s, 8 s, 16 s, then 32 s is capped to 30 s, and it stays at 30 s.
    return backoff * 2 < max_backoff ? backoff * 2 : max_backoff;
}

bool connection_dropped(LinkState before, LinkState after)
{
    // Nothing stored (absent, or the slot was busy) is never taken as a drop.
    if (!after.stored)
        return false;
    // With nothing stored before, the count starts from zero. Example: before {stored, up, 3} and
    // after {stored, up, 4} is a drop even though the link is up again.
    const std::uint64_t losses_before = before.stored ? before.losses : 0;
    return !after.up || after.losses != losses_before;
}

asio::awaitable<void> relay_prices(std::string symbol, std::filesystem::path log_path, runtime::Receiver<Tick> feed,
    std::shared_ptr<std::atomic<bool>> was_down, runtime::Sender<Tick> ticks)
{
    bool first_price = true;
    for (;;) {
        auto next = feed.receive();
        std::optional<Tick> tick = co_await std::move(next);
        if (!tick)
            co_return;
        if (first_price) {
            first_price = false;
            append_log(log_path, fmt::format("{}: first price {}", symbol, log_price(tick->price)));
        }
        // The exchange clears the flag, so only the first tick after each stop announces "live".
        if (was_down->exchange(false))
            events::emit_feed(symbol, "live", "Prices flowing again");
        if (!ticks.send(std::move(*tick)))
            co_return;
    }
}

asio::awaitable<void> feed_supervisor(SupervisorServices services, std::filesystem::path log_path, std::string symbol,
    runtime::Sender<Tick> ticks, FeedStart how)
{
    runtime::Clock& clock = *services.clock;
    // A restarted feed starts as if it had been down, so its first price reports "live".
    auto was_down = std::make_shared<std::atomic<bool>>(how == FeedStart::Restart);
    auto [feed, feed_receiver] = runtime::make_channel<Tick>();

    append_log(log_path, fmt::format("{}: asking IBKR for live prices", symbol));
    // Not aborted when this task is: the relay must outlive an aborted supervisor to drain the feed
    // channel, and ends by itself once the last sender is gone.
    runtime::TaskHandle relay = runtime::spawn(
        "relay " + symbol, relay_prices(symbol, log_path, std::move(feed_receiver), was_down, std::move(ticks)));

    std::chrono::seconds backoff = first_backoff;
    int short_runs = 0;
    for (;;) {
        // Read before the run, so the run's length includes getting the connection.
        runtime::Clock::TimePoint started = clock.now();
        const LinkState before = services.link();
        auto run = services.run(feed);
        EndReason reason = co_await std::move(run);
        // No reason means the feed channel has no receiver; a closed feed also means nobody wants
        // the prices.
        if (!reason || feed.is_closed())
            break;

        append_log(log_path, fmt::format("{}: {}; starting it again", symbol, *reason));
        events::emit_feed(symbol, "down", *reason);
        was_down->store(true);

        if (connection_dropped(before, services.link())) {
            // Polls once a second while a stored connection is down; the back-off and the
            // short-run count are left alone. With nothing stored the loop ends at once.
            for (LinkState link = services.link(); link.stored && !link.up; link = services.link()) {
                auto step = clock.sleep_for(1s);
                co_await std::move(step);
            }
            continue;
        }

        // Example: a run of 70 s (at least 61 s) resets the back-off to 2 s and the count to zero.
        if (std::chrono::duration_cast<std::chrono::seconds>(clock.now() - started) >= long_run) {
            backoff = first_backoff;
            short_runs = 0;
        } else if (++short_runs == short_runs_for_status) {
            events::emit_status("error", fmt::format("Live prices for {} keep stopping: {}", symbol, *reason));
        }

        // A connection that comes back during the wait ends it early, but only when the wait began
        // without one: with the connection up, the feed itself is what keeps failing.
        bool began_disconnected = !services.link().up;
        // One-second steps let a returning connection cut the wait short.
        for (auto waited = 0s; waited < backoff;) {
            auto step = clock.sleep_for(1s);
            co_await std::move(step);
            waited += 1s;
            if (began_disconnected && services.link().up)
                break;
        }
        backoff = next_backoff(backoff);
    }
    // Reached only when the loop breaks; an abort of this task never gets here, and the relay then
    // drains on its own.
    relay.abort();
}

} // namespace pemola::broker
