/*
 * Connects the broker feed registry to the dispatcher and starts the tick forwarder. The feed
 * bodies wrap each broker result so that success replies with JSON null. These bodies are queued
 * by the dispatcher's ordered runner, so they run one at a time in call order.
 */
#include "app/live_prices.h"

#include "app/app.h"
#include "app/dispatcher.h"
#include "broker/feed_log.h"
#include "broker/feeds.h"
#include "broker/ticks.h"
#include "runtime/runtime.h"

namespace pemola::app {

namespace {

// Turns a feed result into a reply: the broker's error text, or "null" on success.
asio::awaitable<CommandResult> reply_of(asio::awaitable<broker::FeedCommandResult> command)
{
    broker::FeedCommandResult done = co_await std::move(command);
    if (!done)
        co_return std::unexpected(std::move(done.error()));
    co_return std::string("null");
}

} // namespace

void start_tick_forwarder(runtime::Receiver<common::Tick> ticks)
{
    // Spawned and not awaited; the forwarder owns the receiver from here.
    runtime::spawn("tick forwarder", broker::forward_ticks(std::move(ticks)));
}

void register_feed_commands()
{
    CommandBodies& bodies = command_bodies();
    // Each call builds a new feed starter from the current broker context and works on app.feeds.
    bodies.subscribe = [](SubscribeArgs args, CommandCall) {
        App& app = app_state();
        return reply_of(broker::subscribe(
            app.feeds, broker::feed_starter(broker_context(app)), std::move(args.symbol), args.chart));
    };
    bodies.unsubscribe = [](SubscribeArgs args, CommandCall) {
        App& app = app_state();
        return reply_of(broker::unsubscribe(
            app.feeds, broker::feed_starter(broker_context(app)), std::move(args.symbol), args.chart));
    };
    bodies.restart_feed = [](RestartFeedArgs args, CommandCall) {
        App& app = app_state();
        return reply_of(broker::restart_feed(app.feeds, broker::feed_starter(broker_context(app)),
            broker::feed_log_path(app.settings_path), std::move(args.symbol), std::move(args.why)));
    };
}

} // namespace pemola::app
