#pragma once
// The live price feed of one broker-fed symbol: one run opens one stream at TWS, turns what it
// delivers into Ticks on the supervisor's feed channel, and returns why it stopped.
//
// - The every-trade stream (a chart wants every trade, and the symbol is not an index): TWS's
//   tick-by-tick trades, each signed +1 at or above the ask and -1 at or below the bid from a quote
//   tracker beside it. When the tracker keeps seeing last prices but no trade has come for more
//   than 15 s, the stream has gone quiet and the run ends, so that the supervisor asks again.
//   If TWS refuses tick-by-tick data up front, or with an error before the first trade, the run
//   says so on standard error and goes on with the normal stream.
// - The normal stream: TWS's streaming market data; the last price, or for the NYSE breadth
//   series the bid minus the ask, as price-only Ticks stamped with their arrival.

#include "broker/connect.h"
#include "broker/stream.h"
#include "broker/supervisor.h"
#include "broker/ticks.h"
#include "common/tick.h"
#include "runtime/channel.h"
#include "runtime/clock.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pemola::broker {

// How often an every-trade stream looks for the quiet rule, and how far the tracker's last price
// may run ahead of the last trade before the stream counts as quiet.
inline constexpr std::chrono::seconds quiet_check_period { 5 };
inline constexpr std::int64_t quiet_limit_ms = 15000;

// The end reasons that are the feed's own.
inline constexpr std::string_view went_quiet_text = "every-trade feed went quiet while the price kept moving";
inline constexpr std::string_view every_trade_ended_text = "every-trade feed ended";
inline constexpr std::string_view price_feed_ended_text = "price feed ended";

// +1 at or above a known ask, else -1 at or below a known bid, else 0. The ask is tested first, so
// crossed quotes sign a trade at the ask as a buy.
std::int8_t trade_side(double price, double bid, double ask);

// Whether the tracker's last price (`last_trade_ms`, 0 when none) is more than quiet_limit_ms past
// the last trade's arrival.
bool went_quiet(std::int64_t last_trade_ms, std::int64_t last_trade_arrival_ms);

// What the normal stream passes on for one symbol; state for one run.
class NormalStreamPrices {
public:
    explicit NormalStreamPrices(std::string_view symbol);

    // The price to send for this price tick, if any.
    std::optional<double> accept(int tick_type, double price);

private:
    bool m_breadth;  // AD-NYSE, VOLD-NYSE: bid minus ask
    bool m_internal; // AD-NYSE, TICK-NYSE, VOLD-NYSE: zero and below are real values
    double m_bid = NAN;
    double m_ask = NAN;
};

struct PriceFeedOptions {
    const runtime::WallClock* wall_clock = &runtime::system_wall_clock();
    std::chrono::steady_clock::duration quiet_check_period = broker::quiet_check_period;
};

// One run. The result is the end reason, or nothing when the feed channel has no receiver any more.
// Dropping the run (its task aborted) cancels its requests at TWS and aborts its tracker.
asio::awaitable<EndReason> run_price_feed(std::string symbol, std::shared_ptr<market::Connection> connection,
    runtime::Sender<Tick> feed, Stream stream, PriceFeedOptions options = {});

} // namespace pemola::broker
