#pragma once
// The live-feed registry and the subscribe, unsubscribe and restart_feed command bodies.
//
// The page does not count its own subscriptions (charts, watchlist, comparison lines, the market
// strip and alerts each subscribe on their own), so the registry counts them per symbol: the first
// subscriber starts the symbol's one feed, the last one to leave stops it. A chart subscriber asks
// for the every-trade stream (which the page's delta and big-trade analytics need) unless the
// symbol is an index; when the last chart subscriber leaves, the feed goes back to the normal
// stream. Replacing a feed starts the new task before aborting the old one, so prices never pause.
//
// Each command holds the registry lock for its whole body, so changes for all symbols are
// serialised. Starting a feed may take the settings lock (feeds before settings), never the
// connection slot's.

#include "broker/context.h"
#include "runtime/async_mutex.h"
#include "runtime/runtime.h"

#include <asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace pemola::broker {

// The registry (context.h): cleaned symbol -> Feed {task, subscribers, chart_subscribers,
// stream}. An entry exists exactly while `subscribers` is at least 1 and always holds a
// started task.

// Starts the feed task for a cleaned symbol and hands back its handle: start_feed with its context
// bound, or a stand-in in tests.
using StartFeed = std::function<asio::awaitable<runtime::TaskHandle>(std::string symbol, Stream stream, FeedStart how)>;

// A command's answer: nothing, or the error text for the page.
using FeedCommandResult = std::expected<void, std::string>;

asio::awaitable<FeedCommandResult> subscribe(
    runtime::AsyncMutex<FeedRegistry>& feeds, StartFeed start, std::string raw_symbol, bool chart);
asio::awaitable<FeedCommandResult> unsubscribe(
    runtime::AsyncMutex<FeedRegistry>& feeds, StartFeed start, std::string raw_symbol, bool chart);
// Replaces a registered symbol's task with a fresh one of the same kind, keeping its counts, and logs
// why; "{symbol} isn't running" when the symbol has no entry.
asio::awaitable<FeedCommandResult> restart_feed(runtime::AsyncMutex<FeedRegistry>& feeds, StartFeed start,
    std::filesystem::path log_path, std::string raw_symbol, std::string why);

// Starts the feed task for `symbol` and hands back its handle, never awaited: the simulated ticker
// when the simulated source is chosen (asked under the settings lock, which the caller may take
// while it holds the registry lock), else the feed supervisor on the shared connection. The task
// keeps the source chosen now until it is aborted.
asio::awaitable<runtime::TaskHandle> start_feed(Context context, std::string symbol, Stream stream, FeedStart how);

// start_feed bound to `context`, for the commands.
StartFeed feed_starter(Context context);

} // namespace pemola::broker
