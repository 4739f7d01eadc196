// A fake TWS that trades: for tests that start the real application against a broker. It listens on
// a free loopback port, prints that port on a line of its own, and serves until its standard input
// closes. Every market-data request gets a bid of 100 and an ask of 100.5; every tick-by-tick
// request gets a trade every 20 ms, cycling through the ask (100.5), the bid (100) and the middle
// (100.25), until it is cancelled.

#include "tws/fake/fake_tws.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace fake = pemola::tws::fake;

int main()
{
    fake::FakeTws tws;
    std::mutex mutex;
    std::map<std::int64_t, std::shared_ptr<std::atomic<bool>>> running;

    tws.on(fake::request::market_data, [](fake::Request const& request, fake::Reply& reply) {
        reply.tick_price(request.request_id, 1, 100.0);
        reply.tick_price(request.request_id, 2, 100.5);
    });
    tws.on(fake::request::tick_by_tick, [&](fake::Request const& request, fake::Reply& reply) {
        auto on = std::make_shared<std::atomic<bool>>(true);
        {
            std::lock_guard lock(mutex);
            running[request.request_id] = on;
        }
        std::thread([reply, id = request.request_id, on]() mutable {
            constexpr double prices[] = { 100.5, 100.0, 100.25 };
            std::int64_t time_s = 1'700'000'000;
            for (int i = 0; on->load(); ++i) {
                reply.trade(id, pemola::tws::TradeTick { time_s + i, prices[i % 3], double(1 + i % 5) });
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }).detach();
    });
    tws.on(fake::request::cancel_tick_by_tick, [&](fake::Request const& request, fake::Reply&) {
        std::lock_guard lock(mutex);
        if (auto it = running.find(request.request_id); it != running.end())
            it->second->store(false);
    });

    std::printf("%u\n", static_cast<unsigned>(tws.port()));
    std::fflush(stdout);
    while (std::cin.get() != std::char_traits<char>::eof()) { }
    // The trading threads may still be sending: end without running destructors under them.
    std::_Exit(0);
}
