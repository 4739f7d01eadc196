#pragma once
// Feed supervision for a broker-fed symbol: the supervisor keeps the symbol's price feed running,
// starting it again with back-off whenever it ends, and its relay passes the feed's prices on to the
// tick channel. The two meet only through the feed channel and the shared `was_down` flag.
//
// A run ended by the loss of the connection is not the feed's fault: it neither counts towards
// "keep stopping" nor grows the back-off, and the next run starts as soon as the connection is
// back (the connection's own status events tell the user about the loss).
//
// Aborting the supervisor (last subscriber gone, upgrade, downgrade, restart, new settings) drops
// its price feed and every sender of the feed channel; the relay then delivers what is still queued
// and ends by itself, so no price that reached the channel is lost to the abort.

#include "broker/stream.h"
#include "common/tick.h"
#include "runtime/channel.h"
#include "runtime/clock.h"

#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pemola::broker {

using common::Tick;

// Why a run of the price feed ended, or nothing when its feed channel has no receiver any more.
using EndReason = std::optional<std::string>;

// The back-off between runs: 2 s after a long run or at the start, then doubled up to 30 s.
inline constexpr std::chrono::seconds first_backoff { 2 };
inline constexpr std::chrono::seconds max_backoff { 30 };
// A run shorter than this counts as short; three short runs in a row turn the status to "error".
inline constexpr std::chrono::seconds long_run { 61 };
inline constexpr int short_runs_for_status = 3;

// The next wait after `backoff`: doubled, capped at max_backoff.
std::chrono::seconds next_backoff(std::chrono::seconds backoff);

// The shared connection as the supervisor sees it, answered without waiting (nothing stored while
// another task holds the slot).
struct LinkState {
    bool stored = false;
    bool up = false;
    std::uint64_t losses = 0; // the stored connection's connections_lost()
};

// Whether a run that began with `before` and ended with `after` was ended by the connection's
// loss: the stored connection is down, or it was lost (and perhaps made good) during the run.
bool connection_dropped(LinkState before, LinkState after);

struct SupervisorServices {
    // One run: get the connection (its failure text is the end reason) and pump the price feed
    // into `feed` until it ends.
    std::function<asio::awaitable<EndReason>(runtime::Sender<Tick> feed)> run;
    std::function<LinkState()> link;
    // Measures runs and paces the back-off.
    runtime::Clock* clock = &runtime::steady_clock();
};

// The supervisor task. A feed that replaces one the page asked to restart (FeedStart::Restart)
// reports "live" with its first price.
asio::awaitable<void> feed_supervisor(SupervisorServices services, std::filesystem::path log_path, std::string symbol,
    runtime::Sender<Tick> ticks, FeedStart how);

// The relay task, started by its supervisor: every Tick of `feed` goes on to `ticks`. The first one
// is logged; the first after a stop (was_down set) emits `feed` "live". Ends when `feed` is closed
// and drained, or when `ticks` refuses a Tick.
asio::awaitable<void> relay_prices(std::string symbol, std::filesystem::path log_path, runtime::Receiver<Tick> feed,
    std::shared_ptr<std::atomic<bool>> was_down, runtime::Sender<Tick> ticks);

} // namespace pemola::broker
