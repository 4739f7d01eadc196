#pragma once
// Historical bars from TWS. The request fields come from pure functions (tested without a broker);
// fetch_history makes the requests one after another and turns the answers into Bars.
//
// The seconds timeframes make one request ending now; when "15s" or "30s" comes back empty, an
// hour-bar probe finds when the instrument last traded and the request is made once more, ending
// an hour after that. The minute and longer timeframes page backwards from now, each request ending
// where the one before began, until the asked days are covered.

#include "history/bar.h"
#include "history/timeframe.h"
#include "market/connection.h"
#include "runtime/clock.h"
#include "tws/types.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pemola::history {

// ---- request fields -------------------------------------------------------------------------

// Futures at "60", "D" and "W" are asked for as a continuous future, which TWS rolls itself.
bool uses_continuous_future(std::string_view symbol, Timeframe tf);
// {symbol, "CONTFUT", exchange of the symbol's venue (CBOT, NYMEX, COMEX or CME), "USD"}.
tws::Contract continuous_future(std::string_view symbol);

// The one request of a seconds timeframe: its span in seconds, ending at `end_s` (none: now).
tws::HistoricalBarsRequest seconds_request(
    tws::Contract contract, Timeframe tf, Hours hours, std::optional<std::int64_t> end_s);
// Hour bars of the last five days, to find when a quiet instrument last traded.
tws::HistoricalBarsRequest last_trade_probe(tws::Contract contract, Hours hours);
// The end of the second seconds request: an hour after the newest probe bar began, at most now.
std::int64_t probe_end(std::int64_t newest_probe_bar_s, std::int64_t now_s);

// Where the next page ends after a page with bars.
enum class PageEnds {
    FirstBar,  // at the page's first bar
    CoverDays, // at its first bar, or where its span began when that is earlier: the pages then
               // reach back over all the days asked for, also when a page's span began where
               // nothing traded and its first bar is days into it (the cache's incremental fetch,
               // which must reach its newest bar)
};

// Pages of the minute and longer timeframes, newest first. Pure: it is handed each answer and
// says what to ask next.
class PagedFetch {
public:
    // `days` below 1 asks for one day. `now_s` places the end of a page that follows an empty one.
    PagedFetch(Timeframe tf, std::int32_t days, std::int64_t now_s, PageEnds ends = PageEnds::FirstBar);

    bool done() const { return m_remaining < 1; }
    // The next request; only while !done().
    tws::HistoricalBarsRequest next_request(const tws::Contract& contract, Hours hours) const;
    // The converted bars of the answer to next_request(). Bars at or after the oldest bar already
    // collected overlap the later pages and are dropped. The next page ends as PageEnds says. An
    // empty page means no trading in its span (a weekend, a holiday), not the end of the data: the
    // next page ends where it began, so the result has no hole that a later incremental fetch
    // would never fill.
    void add_page(std::vector<Bar> page);
    // The collected bars, oldest first.
    std::vector<Bar> take();
    // The start of the span the collected pages cover: the end of the next request.
    std::optional<std::int64_t> covered_from_s() const { return m_end_s; }

private:
    Timeframe m_tf;
    PageEnds m_ends;
    std::int32_t m_remaining;
    std::int32_t m_page_days = 0;
    std::optional<std::int64_t> m_end_s; // none: the broker's present
    std::int64_t m_now_s;
    std::int64_t m_first_s;                // oldest collected bar, or the largest value
    std::vector<std::vector<Bar>> m_pages; // newest first
};

// ---- answers --------------------------------------------------------------------------------

// Unix seconds of a broker bar's time: an instant as given, a date at 00:00 New York; nothing when
// the text is neither.
std::optional<std::int64_t> ib_bar_time(std::string_view time);

// Broker bars to Bars, in their order. Volume below zero or NaN becomes 0; a bar whose time cannot
// be read is left out rather than drawn at 1970.
std::vector<Bar> convert_bars(std::span<const tws::HistoricalBar> bars);

// ---- the requests ---------------------------------------------------------------------------

// The pages a paged fetch had received when a later page failed: their bars, oldest first, and the
// start of the span they cover.
struct ReceivedPages {
    std::vector<Bar> bars;
    std::int64_t covered_from_s = 0;
};

// The bars of `symbol` (canonical) at timeframe `tf`, oldest first: `days` calendar days back from
// now for the minute and longer timeframes (ignored by the seconds ones). Failures: the contract
// resolution's own text, or "IBKR history for {symbol}: {error}" for a failed request, with nothing
// gathered before; when `received` is given, a failed page leaves the pages before it there.
// `ends` places the end of each page after the first (PagedFetch).
asio::awaitable<std::expected<std::vector<Bar>, std::string>> fetch_history(
    std::shared_ptr<market::Connection> connection, std::string symbol, std::int32_t days, Timeframe tf, Hours hours,
    const runtime::WallClock* wall_clock, ReceivedPages* received = nullptr, PageEnds ends = PageEnds::FirstBar);

} // namespace pemola::history
