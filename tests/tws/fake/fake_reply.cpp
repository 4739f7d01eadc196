// What the fake TWS sends: each message as a server of the connection's version writes it.

#include "tws/fake/fake_connection.h"

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <fmt/format.h>

namespace pemola::tws::fake {

namespace {

// fmt's "{}" prints the shortest form that reads back exactly: 100.0 gives "100" and 100.25 gives
// "100.25".
std::string num(double value) { return fmt::format("{}", value); }

std::string num(std::int64_t value) { return std::to_string(value); }

} // namespace

using detail::Connection;
using detail::frame;

Reply::Reply(std::shared_ptr<Connection> connection) : m_connection(std::move(connection)) { }

int Reply::server_version() const { return m_connection->server_version; }

int Reply::connection() const { return m_connection->index; }

void Reply::send(std::vector<std::string> const& fields) { m_connection->send(frame(fields)); }

void Reply::send_raw(std::string bytes) { m_connection->send(std::move(bytes)); }

// Message 4, version 2. From server version 166 on, a trailing empty field follows the text, so
// the field count matches what that server sends.
void Reply::error(std::int64_t id, int code, std::string const& text)
{
    std::vector<std::string> fields { "4", "2", num(id), std::to_string(code), text };
    if (server_version() >= 166) {
        fields.emplace_back(""); // advancedOrderRejectJson
    }
    send(fields);
}

void Reply::contract_data(std::int64_t request_id, ContractDetails const& d)
{
    auto const sv = server_version();
    auto const& c = d.contract;
    std::vector<std::string> f { "10" };
    // From server version 164 on, the version field is left out and every later field moves up one
    // place.
    if (sv < 164) {
        f.emplace_back("8"); // version
    }
    // The contract month and the trade time go in one field, separated by a space, only when a
    // trade time is set.
    auto last_date = c.last_trade_date_or_contract_month;
    if (!d.last_trade_time.empty()) {
        last_date += " " + d.last_trade_time;
    }
    for (auto const& v : { num(request_id), c.symbol, c.sec_type, last_date, num(c.strike), c.right, c.exchange,
             c.currency, c.local_symbol, d.market_name, c.trading_class, num(c.con_id), std::string("0.25") }) {
        f.push_back(v);
    }
    if (sv >= 110 && sv < 164) {
        f.emplace_back("1"); // mdSizeMultiplier
    }
    // Every field here that the details do not supply is a fixed value, the same for every
    // contract sent.
    for (auto const& v :
        { c.multiplier, std::string("ACTIVETIM,AD,LMT,MKT"), std::string("CME,QBALGO"), std::string("1"),
            std::string("11004968"), d.long_name, c.primary_exchange, std::string("202403"), std::string(""),
            std::string(""), std::string(""), d.time_zone_id, std::string("20240102:1700-20240103:1600"),
            std::string("20240103:0930-20240103:1600"), std::string(""), std::string(""), std::string("1"),
            std::string("ISIN"), std::string("US0000000000"), std::string("2147483647"), std::string("ES"),
            std::string("IND"), std::string("67,67"), d.real_expiration_date, std::string("") }) {
        f.push_back(v);
    }
    // Only version 163 gets this extra field. From 164 on, three size fields are added instead.
    if (sv == 163) {
        f.emplace_back("1"); // sizeMinTick
    }
    if (sv >= 164) {
        for (auto const& v : { "1", "1", "1" }) { // minSize, sizeIncrement, suggestedSizeIncrement
            f.emplace_back(v);
        }
    }
    send(f);
}

void Reply::contract_data_end(std::int64_t request_id) { send({ "52", "1", num(request_id) }); }

void Reply::historical_data(std::int64_t request_id, std::vector<HistoricalBar> const& bars)
{
    // The start and end dates are fixed whatever the bars hold. The count field lets the client
    // know how many bar groups of eight fields follow.
    std::vector<std::string> f { "17", num(request_id), "20240102  09:30:00", "20240103  16:00:00",
        std::to_string(bars.size()) };
    for (auto const& bar : bars) {
        for (auto const& v : { bar.time, num(bar.open), num(bar.high), num(bar.low), num(bar.close), num(bar.volume),
                 num(bar.wap), num(bar.count) }) {
            f.push_back(v);
        }
    }
    send(f);
}

void Reply::execution(std::int64_t request_id, Execution const& e)
{
    auto const& c = e.contract;
    std::vector<std::string> f { "11" };
    for (auto const& v : { num(request_id), num(e.order_id), num(c.con_id), c.symbol, c.sec_type,
             c.last_trade_date_or_contract_month, num(c.strike), c.right, c.multiplier, c.exchange, c.currency,
             c.local_symbol, c.trading_class, e.exec_id, e.time, e.account, e.exchange, e.side, num(e.shares),
             num(e.price), num(e.perm_id), num(e.client_id), std::string("0"), num(e.cum_qty), num(e.avg_price),
             e.order_ref, std::string(""), std::string(""), std::string(""), std::string("1") }) {
        f.push_back(v);
    }
    // From server version 178 on, one more field is appended after the fixed tail.
    if (server_version() >= 178) {
        f.emplace_back("0"); // pendingPriceRevision
    }
    send(f);
}

void Reply::execution_end(std::int64_t request_id) { send({ "55", "1", num(request_id) }); }

void Reply::tick_price(std::int64_t request_id, int tick_type, double price, double size)
{
    // The size tick types that go with bid (1), ask (2) and last (4) prices.
    int const size_type = tick_type == 1 ? 0 : tick_type == 2 ? 3 : tick_type == 4 ? 5 : 8;
    // Both frames are joined into one send, so the size always follows its price directly, with
    // nothing from another call between them.
    m_connection->send(frame({ "1", "6", num(request_id), std::to_string(tick_type), num(price), num(size), "0" }) +
        frame({ "2", "6", num(request_id), std::to_string(size_type), num(size) }));
}

namespace {

std::string trade_frame(std::int64_t request_id, TradeTick const& t)
{
    // Every trade goes out as message 99 with the fixed value "1" after the request id. Its price
    // and size use the same shortest round-trip formatting as `num`.
    return frame({ "99", std::to_string(request_id), "1", std::to_string(t.time_s), fmt::format("{}", t.price),
        fmt::format("{}", t.size), std::to_string(t.attributes), t.exchange, t.special_conditions });
}

} // namespace

void Reply::trade(std::int64_t request_id, TradeTick const& trade)
{
    m_connection->send(trade_frame(request_id, trade));
}

void Reply::stream_trades(std::int64_t request_id, int count, std::chrono::microseconds interval, double first_price,
    std::int64_t first_time_s)
{
    // Trade i is at time first_time_s + i and price first_price + 0.25·i. For example, i = 3 from
    // 100.0 gives 100.75.
    auto make = [=](int i) {
        TradeTick t;
        t.time_s = first_time_s + i;
        t.price = first_price + 0.25 * i;
        t.size = 1;
        t.exchange = "CME";
        return trade_frame(request_id, t);
    };
    // With a zero interval, every frame is joined into one write, so the client may read several
    // trades from one socket read.
    if (interval.count() == 0) {
        std::string bytes;
        for (int i = 0; i < count; ++i) {
            bytes += make(i);
        }
        m_connection->send(std::move(bytes));
        return;
    }
    // The coroutine holds its own copy of the shared pointer, so the connection outlives this
    // Reply while trades are still streaming.
    auto connection = m_connection;
    asio::co_spawn(
        connection->socket.get_executor(),
        [connection, count, interval, make]() -> asio::awaitable<void> {
            asio::steady_timer timer(connection->socket.get_executor());
            // Each wait targets an absolute deadline (start + k·interval), so time spent sending
            // does not add up to drift. The loop also waits once after the last trade.
            auto at = std::chrono::steady_clock::now();
            // Streaming stops early once the connection is marked closed.
            for (int i = 0; i < count && !connection->closed; ++i) {
                connection->send(make(i));
                at += interval;
                timer.expires_at(at);
                // The error is taken as a tuple instead of being thrown, so a cancelled timer does
                // not fail the task.
                co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
            }
        },
        detail::log_failure);
}

void Reply::drop() { m_connection->close(false); }

} // namespace pemola::tws::fake
