#pragma once
// The two choices every live feed is started with.

namespace pemola::broker {

// The stream a feed asks TWS for: its streaming market data, or every trade (tick by tick), which a
// chart wants for its delta and big-trade analytics.
enum class Stream { Normal, EveryTrade };

// Whether a feed starts fresh or replaces one the page asked to restart; the first price of a
// restarted feed reports it "live".
enum class FeedStart { Fresh, Restart };

} // namespace pemola::broker
