#include "broker/quotes.h"

namespace pemola::broker {

void apply_quote_tick(QuoteState& quotes, int type, double price, std::int64_t now_ms)
{
    // A price of zero or below is TWS saying "no quote"; NaN fails the test as well.
    if (!(price > 0))
        return;
    switch (type) {
    case tick_type::bid:
    case tick_type::delayed_bid:
        quotes.bid = price;
        break;
    case tick_type::ask:
    case tick_type::delayed_ask:
        quotes.ask = price;
        break;
    case tick_type::last:
    case tick_type::delayed_last:
        quotes.last_trade_ms = now_ms;
        break;
    default:
        break;
    }
}

asio::awaitable<void> track_quotes(std::shared_ptr<tws::Client> wire, tws::Contract contract,
    std::shared_ptr<SharedQuotes> quotes, const runtime::WallClock* wall_clock)
{
    auto requested = wire->market_data(contract);
    auto subscription = co_await std::move(requested);
    if (!subscription)
        co_return;
    for (;;) {
        auto next = subscription->next();
        tws::StreamEvent<tws::PriceTick> event = co_await std::move(next);
        if (!event) {
            if (event.error().stream_over())
                co_return;
            // A cancelled wait means this task is being aborted; the next wait throws.
            continue;
        }
        bool last = event->tick_type == tick_type::last || event->tick_type == tick_type::delayed_last;
        std::int64_t now = last ? wall_clock->now_ms() : 0;
        std::lock_guard lock(quotes->mutex);
        apply_quote_tick(quotes->state, event->tick_type, event->price, now);
    }
}

} // namespace pemola::broker
