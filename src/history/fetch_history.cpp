/*
 * Turns a symbol, a timeframe and a session choice into broker historical-bar requests, and
 * converts the answers to Bar lists. fetch_history first picks the contract: a continuous future
 * for futures at hour, day and week, and otherwise one resolved from the symbol. Seconds
 * timeframes then go through fetch_seconds, which makes one request and, after an empty answer, a
 * last-trade probe and a second request ending just after the probe's newest bar. Every other
 * timeframe is paged by PagedFetch, which walks back from now one page per request, keeping pages
 * newest first and joining them oldest first in take.
 */
#include "history/fetch_history.h"

#include "common/eastern_time.h"
#include "history/fetch_plan.h"
#include "history/new_york_time.h"
#include "market/contracts.h"
#include "market/symbols.h"
#include "tws/bar_time.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace pemola::history {

namespace {

constexpr std::string_view trades = "TRADES";
// The last-trade probe: hour bars over five days reach back across a long weekend.
constexpr int probe_days = 5;
constexpr std::string_view probe_bar_size = "1 hour";
constexpr std::int64_t probe_bar_s = 3600;

tws::TradingHours trading_hours(Timeframe tf, Hours hours)
{
    // A timeframe flagged regular_hours_only ignores the caller's Extended choice.
    if (timeframe_info(tf).regular_hours_only)
        return tws::TradingHours::Regular;
    return hours == Hours::Extended ? tws::TradingHours::All : tws::TradingHours::Regular;
}

std::string request_failure(std::string_view symbol, std::string_view error)
{
    return fmt::format("IBKR history for {}: {}", symbol, error);
}

using BrokerBars = std::expected<std::vector<tws::HistoricalBar>, std::string>;

// Request A; for "15s" and "30s" after an empty answer the last-trade probe and request B. The
// broker's bars of the last request made, or the failure of one.
asio::awaitable<BrokerBars> fetch_seconds(std::shared_ptr<market::Connection> connection, tws::Contract contract,
    Timeframe tf, Hours hours, const runtime::WallClock* wall_clock)
{
    auto first_request = connection->history.bars(seconds_request(contract, tf, hours, std::nullopt));
    BrokerBars first = co_await std::move(first_request);
    // A failure, a non-empty answer or the one-second timeframe ends here. Any other seconds
    // timeframe goes on to the probe.
    if (!first || !first->empty() || tf == Timeframe::Second1)
        co_return first;

    auto probe_request = connection->history.bars(last_trade_probe(contract, hours));
    BrokerBars probe = co_await std::move(probe_request);
    if (!probe)
        co_return probe;
    const std::vector<Bar> hour_bars = convert_bars(*probe);
    // No trade in the probe's five days is answered as an empty success, not as an error.
    if (hour_bars.empty())
        co_return std::vector<tws::HistoricalBar> {};

    // The second request ends one probe bar after the start of the newest hour bar, but never
    // later than now.
    const std::int64_t end_s = probe_end(hour_bars.back().time_s, wall_clock->now_s());
    auto second_request = connection->history.bars(seconds_request(contract, tf, hours, end_s));
    co_return co_await std::move(second_request);
}

} // namespace

bool uses_continuous_future(std::string_view symbol, Timeframe tf)
{
    const bool long_bars = tf == Timeframe::Hour1 || tf == Timeframe::Day || tf == Timeframe::Week;
    return long_bars && market::symbol_kind(symbol) == market::SymbolKind::Future;
}

tws::Contract continuous_future(std::string_view symbol)
{
    tws::Contract contract;
    contract.symbol = std::string(symbol);
    contract.sec_type = "CONTFUT";
    if (symbol == "YM" || symbol == "MYM")
        contract.exchange = "CBOT";
    else if (symbol == "CL")
        contract.exchange = "NYMEX";
    else if (symbol == "GC")
        contract.exchange = "COMEX";
    else
        contract.exchange = "CME";
    // Every symbol not listed above is sent with the exchange CME.
    contract.currency = "USD";
    return contract;
}

tws::HistoricalBarsRequest seconds_request(
    tws::Contract contract, Timeframe tf, Hours hours, std::optional<std::int64_t> end_s)
{
    const TimeframeInfo& info = timeframe_info(tf);
    tws::HistoricalBarsRequest request;
    request.contract = std::move(contract);
    request.end_time_s = end_s;
    request.duration = { static_cast<int>(info.span_seconds), tws::DurationUnit::Seconds };
    request.bar_size = std::string(info.bar_size);
    request.what_to_show = std::string(trades);
    request.hours = trading_hours(tf, hours);
    return request;
}

tws::HistoricalBarsRequest last_trade_probe(tws::Contract contract, Hours hours)
{
    tws::HistoricalBarsRequest request;
    request.contract = std::move(contract);
    request.duration = { probe_days, tws::DurationUnit::Days };
    request.bar_size = std::string(probe_bar_size);
    request.what_to_show = std::string(trades);
    // Unlike trading_hours, the probe follows the caller's session choice without looking at the
    // timeframe's regular_hours_only flag.
    request.hours = hours == Hours::Extended ? tws::TradingHours::All : tws::TradingHours::Regular;
    return request;
}

std::int64_t probe_end(std::int64_t newest_probe_bar_s, std::int64_t now_s)
{
    std::int64_t end_s;
    // Example: newest bar 1700000000 and now 1700010000 give an end of 1700003600. If adding the
    // hour overflows, now is used instead.
    if (__builtin_add_overflow(newest_probe_bar_s, probe_bar_s, &end_s))
        return now_s;
    return std::min(end_s, now_s);
}

// days below 1 are raised to 1, so at least one page is requested. m_first_s starts at the
// maximum, so add_page drops nothing from the first page.
PagedFetch::PagedFetch(Timeframe tf, std::int32_t days, std::int64_t now_s, PageEnds ends)
    : m_tf(tf),
      m_ends(ends),
      m_remaining(std::max(days, 1)),
      m_now_s(now_s),
      m_first_s(std::numeric_limits<std::int64_t>::max())
{
    m_page_days = page_days(m_tf, m_remaining);
}

tws::HistoricalBarsRequest PagedFetch::next_request(const tws::Contract& contract, Hours hours) const
{
    const RequestDuration duration = request_duration(m_page_days);
    tws::HistoricalBarsRequest request;
    request.contract = contract;
    // On the first page m_end_s is empty, so the request carries no end time.
    request.end_time_s = m_end_s;
    request.duration = { duration.count, duration.unit == 'Y' ? tws::DurationUnit::Years : tws::DurationUnit::Days };
    request.bar_size = std::string(timeframe_info(m_tf).bar_size);
    request.what_to_show = std::string(trades);
    request.hours = trading_hours(m_tf, hours);
    return request;
}

void PagedFetch::add_page(std::vector<Bar> page)
{
    // Where the span of this page began: the next page ends there at the latest.
    const std::int64_t span_start_s =
        saturating_sub(m_end_s.value_or(m_now_s), static_cast<std::int64_t>(m_page_days) * day_s);
    if (page.empty()) {
        // An empty page moves the end back by its whole span, so the walk continues past a stretch
        // with no trading.
        m_end_s = span_start_s;
    } else {
        // A page whose span began where nothing traded (a weekend, a night) starts late: ending the
        // next one at its first bar would leave the older end of the asked days uncovered.
        m_end_s = m_ends == PageEnds::CoverDays ? std::min(page.front().time_s, span_start_s) : page.front().time_s;
        // Bars at or after the oldest time already kept overlap an earlier page and are dropped,
        // so the joined list has no duplicates.
        std::erase_if(page, [&](const Bar& bar) { return bar.time_s >= m_first_s; });
        if (!page.empty()) {
            // Pages come newest first and each is ascending, so m_first_s only ever decreases.
            m_first_s = page.front().time_s;
            m_pages.push_back(std::move(page));
        }
    }
    // m_remaining can reach zero or below; page_days is recomputed only while at least one day
    // remains.
    m_remaining -= m_page_days;
    if (m_remaining >= 1)
        m_page_days = page_days(m_tf, m_remaining);
}

std::vector<Bar> PagedFetch::take()
{
    std::size_t count = 0;
    for (const auto& page : m_pages)
        count += page.size();
    std::vector<Bar> bars;
    bars.reserve(count);
    // Walked in reverse because the first page stored is the newest, which makes the result oldest
    // first.
    for (auto it = m_pages.rbegin(); it != m_pages.rend(); ++it)
        bars.insert(bars.end(), it->begin(), it->end());
    m_pages.clear();
    return bars;
}

std::optional<std::int64_t> ib_bar_time(std::string_view time)
{
    auto parsed = tws::bar_time(time);
    if (!parsed)
        return std::nullopt;
    if (parsed->kind == tws::BarTime::Kind::Instant)
        return parsed->unix_s;
    // A date-only broker time becomes 00:00 New York of that day.
    return common::et_to_unix(common::Date(parsed->year, parsed->month, parsed->day), 0, 0);
}

std::vector<Bar> convert_bars(std::span<const tws::HistoricalBar> bars)
{
    std::vector<Bar> out;
    out.reserve(bars.size());
    for (const tws::HistoricalBar& bar : bars) {
        auto t = ib_bar_time(bar.time);
        if (!t)
            continue;
        // Bars whose time does not parse were skipped above. A volume that is not positive is
        // stored as 0.
        out.push_back({ *t, bar.open, bar.high, bar.low, bar.close, bar.volume > 0 ? bar.volume : 0.0 });
    }
    return out;
}

asio::awaitable<std::expected<std::vector<Bar>, std::string>> fetch_history(
    std::shared_ptr<market::Connection> connection, std::string symbol, std::int32_t days, Timeframe tf, Hours hours,
    const runtime::WallClock* wall_clock, ReceivedPages* received, PageEnds ends)
{
    tws::Contract contract;
    if (uses_continuous_future(symbol, tf)) {
        contract = continuous_future(symbol);
    } else {
        auto resolving = market::resolve_contract(connection, symbol, wall_clock);
        auto resolved = co_await std::move(resolving);
        // A contract resolution error is returned as it is, without the request_failure prefix.
        if (!resolved)
            co_return std::unexpected(std::move(resolved.error()));
        contract = std::move(*resolved);
    }

    if (is_seconds_timeframe(tf)) {
        auto fetching = fetch_seconds(connection, std::move(contract), tf, hours, wall_clock);
        BrokerBars answer = co_await std::move(fetching);
        if (!answer)
            co_return std::unexpected(request_failure(symbol, answer.error()));
        co_return convert_bars(*answer);
    }

    // The clock is read once, so every page measures back from the same now.
    PagedFetch pages(tf, days, wall_clock->now_s(), ends);
    while (!pages.done()) {
        auto request = connection->history.bars(pages.next_request(contract, hours));
        auto answer = co_await std::move(request);
        if (!answer) {
            // Before the error is returned, the pages already received are handed back through
            // received, together with the time they cover from, or now when covered_from_s has no
            // value.
            if (received)
                *received = { pages.take(), pages.covered_from_s().value_or(wall_clock->now_s()) };
            co_return std::unexpected(request_failure(symbol, answer.error()));
        }
        pages.add_page(convert_bars(*answer));
    }
    co_return pages.take();
}

} // namespace pemola::history
