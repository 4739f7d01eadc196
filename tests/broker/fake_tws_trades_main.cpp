// A fake TWS that trades: for tests that start the real application against a broker. It listens on
// a loopback port (a free one, or the one given as its only argument), prints that port on a line of
// its own, and serves until its standard input closes; commands on standard input make it drop, go
// away, come back, freeze and thaw (fake_tws_control.h). Every market-data request gets a bid of 100
// and an ask of 100.5; every tick-by-tick request gets a trade every 20 ms, cycling through the ask
// (100.5), the bid (100) and the middle (100.25), until it is cancelled. A contract request gets one
// contract expiring in 60 days; a request for one-minute bars gets every minute of its span, each
// bar's prices a function of its time alone (minute_bar_price), so that bars fetched before and
// after a restart agree; other bar sizes get none. PEMOLA_FAKE_TWS_PACING paces historical requests
// as TWS does (fake_tws_control.h); PEMOLA_FAKE_TWS_TRADE_BID moves the trades' bid (and the ask
// and middle with it) from 100, so that a test can tell this process's trades from an earlier one's.

#include "fake_tws_control.h"
#include "tws/fake/fake_tws.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fake = pemola::tws::fake;
using pemola::tws::HistoricalBar;

namespace {

// The one price of the one-minute bar that starts at `t_s`.
double minute_bar_price(std::int64_t t_s) { return 100.0 + double((t_s / 60) % 40) * 0.25; }

std::int64_t unix_now_s()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// "YYYYMMDD-HH:MM:SS" in UTC, or now when empty.
std::int64_t end_time_s(std::string const& text)
{
    std::tm parts {};
    if (text.empty() || !strptime(text.c_str(), "%Y%m%d-%H:%M:%S", &parts))
        return unix_now_s();
    return timegm(&parts);
}

// "1800 S", "3 D", "2 W": the span in seconds.
std::int64_t span_s(std::string const& duration)
{
    std::int64_t count = std::atoll(duration.c_str());
    switch (duration.empty() ? 'S' : duration.back()) {
    case 'D':
        return count * 86'400;
    case 'W':
        return count * 7 * 86'400;
    case 'M':
        return count * 31 * 86'400;
    case 'Y':
        return count * 366 * 86'400;
    default:
        return count;
    }
}

std::string yyyymmdd(std::int64_t unix_s)
{
    std::time_t time = unix_s;
    std::tm parts {};
    gmtime_r(&time, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &parts);
    return text;
}

// The trades' bid: PEMOLA_FAKE_TWS_TRADE_BID, else 100.
double trade_bid()
{
    char const* text = std::getenv("PEMOLA_FAKE_TWS_TRADE_BID");
    char* end = nullptr;
    double const bid = text ? std::strtod(text, &end) : 0.0;
    return text && *text && end && *end == '\0' && bid > 0.0 ? bid : 100.0;
}

} // namespace

int main(int argc, char** argv)
{
    auto const port = fake::port_argument(argc, argv);
    if (!port) {
        std::fprintf(stderr, "usage: %s [port]\n", argv[0]);
        return 2;
    }
    fake::FakeTws::Options options;
    options.listen_port = *port;
    fake::FakeTws tws(options);
    fake::apply_pacing_setting(tws);
    std::mutex mutex;
    std::map<std::int64_t, std::shared_ptr<std::atomic<bool>>> running;

    tws.on(fake::request::market_data, [](fake::Request const& request, fake::Reply& reply) {
        reply.tick_price(request.request_id, 1, 100.0);
        reply.tick_price(request.request_id, 2, 100.5);
    });
    double const bid = trade_bid();
    tws.on(fake::request::tick_by_tick, [&, bid](fake::Request const& request, fake::Reply& reply) {
        auto on = std::make_shared<std::atomic<bool>>(true);
        {
            std::lock_guard lock(mutex);
            running[request.request_id] = on;
        }
        std::thread([reply, id = request.request_id, on, bid]() mutable {
            double const prices[] = { bid + 0.5, bid, bid + 0.25 };
            std::int64_t time_s = 1'700'000'000;
            for (int i = 0; on->load(); ++i) {
                reply.trade(id, pemola::tws::TradeTick { time_s + i, prices[i % 3], double(1 + i % 5) });
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }).detach();
    });
    tws.on(fake::request::contract_data, [](fake::Request const& request, fake::Reply& reply) {
        pemola::tws::ContractDetails details;
        auto& contract = details.contract;
        contract.symbol = request.field(3);
        contract.sec_type = request.field(4);
        contract.exchange = request.field(9);
        contract.currency = "USD";
        contract.trading_class = contract.symbol;
        contract.local_symbol = contract.symbol;
        contract.con_id = 1000 + static_cast<std::int64_t>(std::hash<std::string> {}(contract.symbol) % 100000);
        if (contract.sec_type == "FUT") {
            contract.last_trade_date_or_contract_month = yyyymmdd(unix_now_s() + 60 * 86'400);
            contract.multiplier = "50";
        }
        reply.contract_data(request.request_id, details);
        reply.contract_data_end(request.request_id);
    });
    tws.on(fake::request::historical_data, [](fake::Request const& request, fake::Reply& reply) {
        std::vector<HistoricalBar> bars;
        if (request.field(15) == "1 min") {
            std::int64_t const end = end_time_s(request.field(14));
            for (std::int64_t t = (end - span_s(request.field(16))) / 60 * 60; t < end; t += 60) {
                double const price = minute_bar_price(t);
                bars.push_back(HistoricalBar { std::to_string(t), price, price, price, price, 1, price, 1 });
            }
        }
        reply.historical_data(request.request_id, bars);
    });
    tws.on(fake::request::cancel_tick_by_tick, [&](fake::Request const& request, fake::Reply&) {
        std::lock_guard lock(mutex);
        if (auto it = running.find(request.request_id); it != running.end())
            it->second->store(false);
    });

    std::printf("%u\n", static_cast<unsigned>(tws.port()));
    std::fflush(stdout);
    fake::serve_commands(tws);
    // The trading threads may still be sending: end without running destructors under them.
    std::_Exit(0);
}
