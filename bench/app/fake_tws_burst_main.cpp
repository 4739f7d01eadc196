// A fake TWS for the application benchmark's trade burst (bench/app): it listens on a free loopback
// port, prints that port on a line of its own, and answers what four futures charts need: the
// contract list of a root (one contract, far from expiry), historical bars over the asked span,
// quotes (bid and ask once), no executions, and tick-by-tick subscriptions, which stay silent
// until a burst. A line "burst RATE SECONDS SYM,SYM,..." on standard input sends RATE trades a
// second in all over those symbols' subscriptions, in turn, for SECONDS; then one line of JSON
// goes to standard output: {"sent":{"ES":[wall-clock ms of each trade, in order], ...}}.
// It serves until its standard input closes. Not part of the product.

#include "paced.h"
#include "tws/fake/fake_tws.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fake = pemola::tws::fake;

namespace {

constexpr std::int64_t day_s = 86400;
// The newest bars of an answer, at most: a week of minutes.
constexpr std::size_t max_bars = 7 * 1440;

// Field positions after the message id.
constexpr std::size_t contract_symbol_at = 3; // contract data: version, request id, conId, symbol
constexpr std::size_t trades_symbol_at = 2;   // tick by tick: request id, conId, symbol
constexpr std::size_t history_symbol_at = 2;  // historical data: request id, conId, symbol, ...
constexpr std::size_t history_end_at = 14;    // ... include expired, then end, bar size, duration

double base_price(const std::string& symbol)
{
    static const std::map<std::string, double> bases { { "ES", 7725 }, { "NQ", 26900 }, { "YM", 46700 },
        { "RTY", 2450 } };
    auto it = bases.find(symbol);
    return it == bases.end() ? 500 : it->second;
}

// A slow wave in quarter points, the same for history and trades.
double price_at(const std::string& symbol, double t_s)
{
    const double base = base_price(symbol);
    const double wave = base * 0.004 * std::sin(t_s / 5400.0) + base * 0.001 * std::sin(t_s / 300.0);
    return std::round((base + wave) * 4) / 4;
}

std::int64_t bar_seconds(const std::string& bar_size)
{
    std::istringstream in(bar_size);
    std::int64_t count = 1;
    std::string unit;
    in >> count >> unit;
    if (unit.starts_with("sec"))
        return count;
    if (unit.starts_with("min"))
        return count * 60;
    if (unit.starts_with("hour"))
        return count * 3600;
    if (unit.starts_with("day"))
        return count * day_s;
    return count * 7 * day_s;
}

std::int64_t duration_seconds(const std::string& duration)
{
    std::istringstream in(duration);
    std::int64_t count = 1;
    char unit = 'D';
    in >> count >> unit;
    switch (unit) {
    case 'S':
        return count;
    case 'W':
        return count * 7 * day_s;
    case 'M':
        return count * 31 * day_s;
    case 'Y':
        return count * 365 * day_s;
    default:
        return count * day_s;
    }
}

// "YYYYMMDD-HH:MM:SS" in UTC, or now when empty.
std::int64_t end_time(const std::string& text)
{
    std::tm tm {};
    if (text.size() < 17 || !strptime(text.c_str(), "%Y%m%d-%H:%M:%S", &tm))
        return static_cast<std::int64_t>(std::time(nullptr));
    return static_cast<std::int64_t>(timegm(&tm));
}

std::vector<pemola::tws::HistoricalBar> span_bars(const fake::Request& request)
{
    const std::string symbol = request.field(history_symbol_at);
    const std::int64_t end = end_time(request.field(history_end_at));
    const std::int64_t step = bar_seconds(request.field(history_end_at + 1));
    const std::int64_t span = duration_seconds(request.field(history_end_at + 2));
    std::int64_t first = (end - span) / step * step;
    first = std::max(first, (end / step - static_cast<std::int64_t>(max_bars) + 1) * step);
    std::vector<pemola::tws::HistoricalBar> bars;
    for (std::int64_t t = first; t <= end; t += step) {
        pemola::tws::HistoricalBar bar;
        if (step >= day_s) {
            std::time_t at = static_cast<std::time_t>(t);
            std::tm tm {};
            gmtime_r(&at, &tm);
            bar.time = fmt::format("{:04}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
        } else {
            bar.time = std::to_string(t);
        }
        bar.open = price_at(symbol, static_cast<double>(t));
        bar.close = price_at(symbol, static_cast<double>(t + step));
        bar.high = std::max(bar.open, bar.close) + 0.25 * static_cast<double>(t / step % 5);
        bar.low = std::min(bar.open, bar.close) - 0.25 * static_cast<double>(t / step % 4);
        bar.volume = static_cast<double>(100 + t / step % 900);
        bars.push_back(std::move(bar));
    }
    return bars;
}

pemola::tws::ContractDetails front_contract(const std::string& symbol, std::int64_t con_id)
{
    pemola::tws::ContractDetails details;
    auto& c = details.contract;
    c.symbol = symbol;
    c.sec_type = "FUT";
    c.exchange = symbol == "YM" ? "CBOT" : "CME";
    c.currency = "USD";
    c.trading_class = symbol;
    c.local_symbol = symbol + "Z9";
    c.con_id = con_id;
    c.multiplier = "50";
    std::time_t later = std::time(nullptr) + 90 * day_s;
    std::tm tm {};
    gmtime_r(&later, &tm);
    c.last_trade_date_or_contract_month = fmt::format("{:04}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return details;
}

struct Subscriptions {
    std::mutex mutex;
    std::map<std::string, std::pair<std::int64_t, fake::Reply>> by_symbol;
};

void burst(Subscriptions& subscriptions, double rate, double seconds, const std::vector<std::string>& symbols)
{
    std::vector<std::pair<std::int64_t, fake::Reply>> streams;
    {
        std::lock_guard lock(subscriptions.mutex);
        for (const auto& symbol : symbols) {
            auto it = subscriptions.by_symbol.find(symbol);
            if (it == subscriptions.by_symbol.end()) {
                std::fprintf(stderr, "no trade subscription for %s\n", symbol.c_str());
                return;
            }
            streams.push_back(it->second);
        }
    }
    std::vector<std::vector<double>> sent(symbols.size());
    pemola::bench::send_paced(static_cast<std::int64_t>(rate * seconds), rate, [&](std::int64_t i) {
        const auto k = static_cast<std::size_t>(i) % streams.size();
        const double now_ms = pemola::bench::unix_ms();
        pemola::tws::TradeTick trade;
        trade.time_s = static_cast<std::int64_t>(now_ms / 1000);
        trade.price = price_at(symbols[k], now_ms / 1000) + 0.25 * static_cast<double>(i / 7 % 5);
        trade.size = static_cast<double>(1 + i % 5);
        trade.exchange = "CME";
        streams[k].second.trade(streams[k].first, trade);
        sent[k].push_back(now_ms);
    });
    nlohmann::json out;
    for (std::size_t k = 0; k < symbols.size(); ++k)
        out["sent"][symbols[k]] = sent[k];
    std::string line = out.dump() + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

} // namespace

int main()
{
    fake::FakeTws tws;
    Subscriptions subscriptions;
    std::int64_t next_con_id = 1000;
    std::mutex con_id_mutex;

    tws.on(fake::request::contract_data, [&](const fake::Request& request, fake::Reply& reply) {
        std::int64_t con_id;
        {
            std::lock_guard lock(con_id_mutex);
            con_id = next_con_id++;
        }
        reply.contract_data(request.request_id, front_contract(request.field(contract_symbol_at), con_id));
        reply.contract_data_end(request.request_id);
    });
    tws.on(fake::request::historical_data, [](const fake::Request& request, fake::Reply& reply) {
        reply.historical_data(request.request_id, span_bars(request));
    });
    tws.on(fake::request::market_data, [](const fake::Request& request, fake::Reply& reply) {
        reply.tick_price(request.request_id, 1, 100.0);
        reply.tick_price(request.request_id, 2, 100.25);
    });
    tws.on(fake::request::executions,
        [](const fake::Request& request, fake::Reply& reply) { reply.execution_end(request.request_id); });
    tws.on(fake::request::tick_by_tick, [&](const fake::Request& request, fake::Reply& reply) {
        std::lock_guard lock(subscriptions.mutex);
        subscriptions.by_symbol.insert_or_assign(
            request.field(trades_symbol_at), std::pair { request.request_id, reply });
    });
    tws.on(fake::request::cancel_tick_by_tick, [&](const fake::Request& request, fake::Reply&) {
        std::lock_guard lock(subscriptions.mutex);
        std::erase_if(
            subscriptions.by_symbol, [&](const auto& entry) { return entry.second.first == request.request_id; });
    });

    std::printf("%u\n", static_cast<unsigned>(tws.port()));
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string word, symbols_text;
        double rate = 0, seconds = 0;
        if (!(in >> word >> rate >> seconds >> symbols_text) || word != "burst")
            continue;
        std::vector<std::string> symbols;
        std::istringstream list(symbols_text);
        for (std::string symbol; std::getline(list, symbol, ',');)
            symbols.push_back(symbol);
        std::thread([&subscriptions, rate, seconds, symbols] {
            burst(subscriptions, rate, seconds, symbols);
        }).detach();
    }
    // A burst may still be sending: end without running destructors under it.
    std::_Exit(0);
}
