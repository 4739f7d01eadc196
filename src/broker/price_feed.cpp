#include "broker/price_feed.h"

#include "broker/quotes.h"
#include "common/log.h"
#include "market/contracts.h"
#include "market/symbols.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

namespace pemola::broker {

namespace {

// Aborts the tracker whenever the every-trade stream is left, also when the run itself is dropped.
struct AbortOnExit {
    runtime::TaskHandle task;
    ~AbortOnExit() { task.abort(); }
};

// How the every-trade stream was left: with the run's result, or to go on with the normal stream.
struct EveryTradeOutcome {
    bool fall_back = false;
    EndReason reason;
};

asio::awaitable<EveryTradeOutcome> stream_every_trade(const std::string& symbol,
    const std::shared_ptr<market::Connection>& connection, const tws::Contract& contract,
    tws::Subscription<tws::TradeTick> trades, const runtime::Sender<Tick>& feed, const PriceFeedOptions& options)
{
    auto quotes = std::make_shared<SharedQuotes>();
    AbortOnExit tracker { runtime::spawn(
        "quotes " + symbol, track_quotes(connection->wire, contract, quotes, options.wall_clock)) };

    std::int64_t last_arrival_ms = options.wall_clock->now_ms();
    bool trade_seen = false;
    // The quiet check is due at once, then every period. It is tested before every wait, so a
    // steady stream of trades cannot starve it; the wait itself is the stream's own time-limited
    // wait, which leaves an item that arrives as the time runs out in the queue, and whose one
    // timer serves every wait until the check. Both are measured on the connection's clock.
    runtime::Clock& clock = connection->wire->clock();
    auto next_check = clock.now();
    for (;;) {
        auto now = clock.now();
        if (now >= next_check) {
            next_check += options.quiet_check_period;
            if (went_quiet(quotes->read().last_trade_ms, last_arrival_ms))
                co_return EveryTradeOutcome { false, std::string(went_quiet_text) };
            continue;
        }

        auto next = trades.next_until(next_check);
        tws::StreamEvent<tws::TradeTick> event = co_await std::move(next);
        if (event) {
            trade_seen = true;
            last_arrival_ms = options.wall_clock->now_ms();
            QuoteState seen = quotes->read();
            Tick tick { symbol, event->time_s * 1000, event->price, event->size,
                trade_side(event->price, seen.bid, seen.ask) };
            if (!feed.send(std::move(tick)))
                co_return EveryTradeOutcome { false, std::nullopt };
            continue;
        }
        const tws::StreamStop& stop = event.error();
        switch (stop.reason) {
        case tws::StopReason::TimedOut:
        case tws::StopReason::Cancelled: // the run is being dropped; the next wait throws
            continue;
        case tws::StopReason::Error:
            if (!trade_seen) {
                common::log_text(
                    fmt::format("tick-by-tick refused for {} ({}); using the normal stream", symbol, stop.text));
                co_return EveryTradeOutcome { true, std::nullopt };
            }
            co_return EveryTradeOutcome { false, stop.text };
        case tws::StopReason::Ended:
            co_return EveryTradeOutcome { false, std::string(every_trade_ended_text) };
        }
    }
}

asio::awaitable<EndReason> stream_normal(const std::string& symbol,
    const std::shared_ptr<market::Connection>& connection, const tws::Contract& contract,
    const runtime::Sender<Tick>& feed, const PriceFeedOptions& options)
{
    auto requested = connection->wire->market_data(contract);
    auto subscription = co_await std::move(requested);
    if (!subscription)
        co_return subscription.error();

    NormalStreamPrices prices(symbol);
    for (;;) {
        auto next = subscription->next();
        tws::StreamEvent<tws::PriceTick> event = co_await std::move(next);
        if (event) {
            std::optional<double> price = prices.accept(event->tick_type, event->price);
            if (price && !feed.send(Tick { symbol, options.wall_clock->now_ms(), *price, 0, 0 }))
                co_return std::nullopt;
            continue;
        }
        const tws::StreamStop& stop = event.error();
        switch (stop.reason) {
        case tws::StopReason::TimedOut:
        case tws::StopReason::Cancelled:
            continue;
        case tws::StopReason::Error:
            co_return stop.text;
        case tws::StopReason::Ended:
            co_return std::string(price_feed_ended_text);
        }
    }
}

} // namespace

std::int8_t trade_side(double price, double bid, double ask)
{
    if (ask > 0 && price >= ask)
        return 1;
    if (bid > 0 && price <= bid)
        return -1;
    return 0;
}

bool went_quiet(std::int64_t last_trade_ms, std::int64_t last_trade_arrival_ms)
{
    return last_trade_ms > last_trade_arrival_ms + quiet_limit_ms;
}

NormalStreamPrices::NormalStreamPrices(std::string_view symbol)
    : m_breadth(symbol == "AD-NYSE" || symbol == "VOLD-NYSE"), m_internal(m_breadth || symbol == "TICK-NYSE")
{
}

std::optional<double> NormalStreamPrices::accept(int type, double price)
{
    if (m_breadth) {
        if (type == tick_type::bid || type == tick_type::delayed_bid)
            m_bid = price;
        else if (type == tick_type::ask || type == tick_type::delayed_ask)
            m_ask = price;
        else
            return std::nullopt;
        // Both sides must have been seen at zero or above; a negative side holds the series back.
        if (m_bid >= 0 && m_ask >= 0)
            return m_bid - m_ask;
        return std::nullopt;
    }
    if (type != tick_type::last && type != tick_type::delayed_last)
        return std::nullopt;
    if (price > 0 || (m_internal && std::isfinite(price)))
        return price;
    return std::nullopt;
}

asio::awaitable<EndReason> run_price_feed(std::string symbol, std::shared_ptr<market::Connection> connection,
    runtime::Sender<Tick> feed, Stream stream, PriceFeedOptions options)
{
    auto resolving = resolve_contract(connection, symbol);
    std::expected<tws::Contract, std::string> contract = co_await std::move(resolving);
    if (!contract)
        co_return contract.error();

    if (stream == Stream::EveryTrade && market::symbol_kind(symbol) != market::SymbolKind::Index) {
        auto requested = connection->wire->trades(*contract);
        auto trades = co_await std::move(requested);
        if (!trades) {
            common::log_text(
                fmt::format("tick-by-tick not available for {} ({}); using the normal stream", symbol, trades.error()));
        } else {
            auto streaming = stream_every_trade(symbol, connection, *contract, std::move(*trades), feed, options);
            EveryTradeOutcome outcome = co_await std::move(streaming);
            if (!outcome.fall_back)
                co_return outcome.reason;
        }
    }
    auto streaming = stream_normal(symbol, connection, *contract, feed, options);
    co_return co_await std::move(streaming);
}

} // namespace pemola::broker
