/*
 * Carries out the subscribe, unsubscribe and restart commands on a per-symbol registry. Each
 * command cleans its symbol and takes the registry lock through clean_and_lock, keeps that lock
 * until it returns, then changes the entry's counts and, when needed, starts, replaces or aborts
 * its task. Tasks come from start_feed. It picks the simulated ticker, or a supervisor whose every
 * run first makes sure of the shared connection and then runs the price feed on it. replace_task
 * swaps a running task for a new one when the stream changes or on a restart.
 */
#include "broker/feeds.h"

#include "broker/feed_log.h"
#include "broker/price_feed.h"
#include "broker/shared_connection.h"
#include "broker/sim_ticker.h"
#include "broker/supervisor.h"
#include "market/source.h"
#include "market/symbols.h"

#include <fmt/format.h>

namespace pemola::broker {

namespace {

// Stops at zero, so an unsubscribe without a matching subscribe leaves the count at 0 instead of
// wrapping round to the largest size_t.
std::size_t decrement(std::size_t count) { return count > 0 ? count - 1 : 0; }

// A command's symbol, cleaned; the registry, locked for the rest of the command; and the symbol's
// entry in it (or the end).
struct Locked {
    std::string symbol;
    runtime::AsyncLock<FeedRegistry> registry;
    FeedRegistry::iterator entry;
};

// The symbol is cleaned before the lock is awaited, so a bad symbol returns its error without
// waiting on the registry. The lock travels inside the result and is held until the caller's
// Locked goes out of scope.
asio::awaitable<std::expected<Locked, std::string>> clean_and_lock(
    runtime::AsyncMutex<FeedRegistry>& feeds, std::string raw_symbol)
{
    auto symbol = market::clean_symbol(raw_symbol);
    if (!symbol)
        co_return std::unexpected(std::move(symbol.error()));
    auto locking = feeds.lock();
    auto registry = co_await std::move(locking);
    auto entry = registry->find(*symbol);
    co_return Locked { std::move(*symbol), std::move(registry), entry };
}

// Starts a task of `stream` for the entry's symbol and puts it in place of the entry's task, which
// it then stops. The new task starts first, so that the symbol's prices never pause; for a moment
// both may deliver.
asio::awaitable<void> replace_task(
    const StartFeed& start, const std::string& symbol, Feed& feed, Stream stream, FeedStart how)
{
    auto starting = start(symbol, stream, how);
    runtime::TaskHandle fresh = co_await std::move(starting);
    // std::exchange leaves the new handle in the entry and the old one here, so the entry holds a
    // started task at every point.
    runtime::TaskHandle old = std::exchange(feed.task, std::move(fresh));
    old.abort();
    feed.stream = stream;
}

// Only tries the slot's lock, so it never waits. A busy slot or an empty one gives a default
// LinkState. The connection pointer is copied out, so link() is read after the lock is released.
LinkState link_state(ConnectionSlot& slot)
{
    std::shared_ptr<market::Connection> connection;
    {
        auto locked = slot.try_lock();
        if (!locked)
            return {};
        connection = **locked;
    }
    if (!connection)
        return {};
    const tws::Link link = connection->link();
    return LinkState { true, link.up, link.losses };
}

// One supervised run: the connection (made when needed), then the price feed on it.
asio::awaitable<EndReason> run_on_connection(
    Context context, std::string symbol, runtime::Sender<Tick> feed, Stream stream)
{
    auto connecting = ensure_connection(context);
    std::expected<std::shared_ptr<market::Connection>, std::string> connection = co_await std::move(connecting);
    // A connection failure ends this run with the failure text as its end reason.
    if (!connection)
        co_return connection.error();
    auto running = run_price_feed(std::move(symbol), std::move(*connection), std::move(feed), stream);
    co_return co_await std::move(running);
}

} // namespace

asio::awaitable<runtime::TaskHandle> start_feed(Context context, std::string symbol, Stream stream, FeedStart how)
{
    runtime::Sender<Tick> ticks = context.ticks;
    // The source is asked once per start, so a change of source reaches a symbol only when its
    // task is started again.
    auto asking = market::is_sim(*context.settings);
    if (co_await std::move(asking))
        co_return runtime::spawn("sim feed " + symbol, sim_feed(symbol, stream, std::move(ticks)));

    // The closures hold copies of the context, symbol and stream, so the supervisor can call
    // run_on_connection for each new run long after this command has returned.
    SupervisorServices services {
        .run = [context, symbol, stream](
                   runtime::Sender<Tick> feed) { return run_on_connection(context, symbol, std::move(feed), stream); },
        .link = [slot = context.connection] { return link_state(*slot); },
    };
    co_return runtime::spawn("feed supervisor " + symbol,
        feed_supervisor(std::move(services), context.feed_log, symbol, std::move(ticks), how));
}

StartFeed feed_starter(Context context)
{
    return [context](std::string symbol, Stream stream, FeedStart how) {
        return start_feed(context, std::move(symbol), stream, how);
    };
}

asio::awaitable<FeedCommandResult> subscribe(
    runtime::AsyncMutex<FeedRegistry>& feeds, StartFeed start, std::string raw_symbol, bool chart)
{
    auto locking = clean_and_lock(feeds, std::move(raw_symbol));
    auto locked = co_await std::move(locking);
    if (!locked)
        co_return std::unexpected(std::move(locked.error()));
    auto& [symbol, registry, entry] = *locked;
    // For example, a chart on a non-index symbol gets EveryTrade, a chart on an index gets Normal,
    // and a subscriber that is not a chart always gets Normal.
    const Stream stream =
        chart && market::symbol_kind(symbol) != market::SymbolKind::Index ? Stream::EveryTrade : Stream::Normal;

    if (entry != registry->end()) {
        Feed& feed = entry->second;
        feed.subscribers += 1;
        if (!chart)
            co_return FeedCommandResult {};
        feed.chart_subscribers += 1;
        // No upgrade is needed when this chart can only use the normal stream (an index) or when
        // the feed already streams every trade.
        if (stream == Stream::Normal || feed.stream == Stream::EveryTrade)
            co_return FeedCommandResult {};
        auto upgrading = replace_task(start, symbol, feed, Stream::EveryTrade, FeedStart::Fresh);
        co_await std::move(upgrading);
        co_return FeedCommandResult {};
    }

    auto started = start(symbol, stream, FeedStart::Fresh);
    runtime::TaskHandle task = co_await std::move(started);
    // A new entry starts with one subscriber, plus one chart subscriber when the caller is a
    // chart.
    registry->emplace(symbol, Feed { std::move(task), 1, chart ? 1u : 0u, stream });
    co_return FeedCommandResult {};
}

asio::awaitable<FeedCommandResult> unsubscribe(
    runtime::AsyncMutex<FeedRegistry>& feeds, StartFeed start, std::string raw_symbol, bool chart)
{
    auto locking = clean_and_lock(feeds, std::move(raw_symbol));
    auto locked = co_await std::move(locking);
    if (!locked)
        co_return std::unexpected(std::move(locked.error()));
    auto& [symbol, registry, entry] = *locked;
    if (entry == registry->end())
        co_return FeedCommandResult {};
    Feed& feed = entry->second;
    feed.subscribers = decrement(feed.subscribers);
    if (chart)
        feed.chart_subscribers = decrement(feed.chart_subscribers);

    // The handle is moved out before the erase, so the entry is gone from the registry before its
    // task is aborted.
    if (feed.subscribers == 0) {
        runtime::TaskHandle task = std::move(feed.task);
        registry->erase(entry);
        task.abort();
    } else if (feed.chart_subscribers == 0 && feed.stream == Stream::EveryTrade) {
        auto downgrading = replace_task(start, symbol, feed, Stream::Normal, FeedStart::Fresh);
        co_await std::move(downgrading);
    }
    co_return FeedCommandResult {};
}

asio::awaitable<FeedCommandResult> restart_feed(runtime::AsyncMutex<FeedRegistry>& feeds, StartFeed start,
    std::filesystem::path log_path, std::string raw_symbol, std::string why)
{
    auto locking = clean_and_lock(feeds, std::move(raw_symbol));
    auto locked = co_await std::move(locking);
    if (!locked)
        co_return std::unexpected(std::move(locked.error()));
    auto& [symbol, registry, entry] = *locked;
    // A restart of an unknown symbol is still logged, with its reason, before the error is
    // returned.
    if (entry == registry->end()) {
        append_log(log_path, fmt::format("{}: {}; it wasn't running", symbol, why));
        co_return std::unexpected(fmt::format("{} isn't running", symbol));
    }
    append_log(log_path, fmt::format("{}: {}; starting it again", symbol, why));
    // The entry's current stream and counts are kept; only the task changes, started with
    // FeedStart::Restart.
    auto restarting = replace_task(start, symbol, entry->second, entry->second.stream, FeedStart::Restart);
    co_await std::move(restarting);
    co_return FeedCommandResult {};
}

} // namespace pemola::broker
