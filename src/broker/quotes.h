#pragma once
// Quote tracking beside an every-trade feed. TWS's tick-by-tick trades carry no bid or ask, so the
// feed runs a tracker on the symbol's normal market data that keeps the latest bid, ask and the
// arrival of the latest last price in a small shared record. The feed signs trades against that
// bid and ask, and uses the last-price arrival to notice a tick-by-tick stream that went quiet while
// the market kept trading. The tracker only writes the record; the feed only reads it.

#include "runtime/clock.h"
#include "tws/client.h"
#include "tws/types.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <mutex>

namespace pemola::broker {

// 0 in a field means nothing seen yet. A field only ever takes a newer tick of its kind.
struct QuoteState {
    double bid = 0.0;
    double ask = 0.0;
    std::int64_t last_trade_ms = 0; // arrival of the latest last price, Unix ms by the wall clock
};

// The record behind its mutex, shared by one feed run and its tracker. The mutex is held for one
// update or one read, never across a wait.
struct SharedQuotes {
    mutable std::mutex mutex;
    QuoteState state;

    QuoteState read() const
    {
        std::lock_guard lock(mutex);
        return state;
    }
};

// Tick types of streaming market data that the feeds read, live and delayed.
namespace tick_type {
inline constexpr int bid = 1;
inline constexpr int ask = 2;
inline constexpr int last = 4;
inline constexpr int delayed_bid = 66;
inline constexpr int delayed_ask = 67;
inline constexpr int delayed_last = 68;
} // namespace tick_type

// Applies one price tick that arrived at `now_ms`: bids, asks and last prices above zero update
// their field; anything else changes nothing.
void apply_quote_tick(QuoteState& quotes, int tick_type, double price, std::int64_t now_ms);

// The tracker task: opens the contract's streaming market data and keeps `quotes` current until the
// stream fails or ends (silently: the values then just stop changing) or the task is aborted, which
// cancels the request at TWS.
asio::awaitable<void> track_quotes(std::shared_ptr<tws::Client> wire, tws::Contract contract,
    std::shared_ptr<SharedQuotes> quotes, const runtime::WallClock* wall_clock);

} // namespace pemola::broker
