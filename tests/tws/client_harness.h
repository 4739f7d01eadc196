#pragma once
// Runs the client under test on its own io_context (two threads, so the client's strand is really
// shared) against a fake TWS, on the real clock or, for tests that move time by hand, on a manual
// clock.

#include "runtime/clock.h"
#include "support/waiting.h"
#include "tws/client.h"
#include "tws/fake/fake_tws.h"

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace pemola::tws::testing {

using namespace std::chrono_literals;

// Quick reconnection; time limits that a fake TWS on loopback meets even on a loaded machine
// under the thread sanitizer.
inline Options fast_options()
{
    Options options;
    options.connect_timeout = 5s;
    options.request_timeout = 5s;
    options.reconnect_first_delay = 20ms;
    options.reconnect_max_delay = 100ms;
    return options;
}

class ClientHarness {
public:
    ClientHarness() : m_work(asio::make_work_guard(m_io))
    {
        for (int i = 0; i < 2; ++i) {
            m_threads.push_back(std::async(std::launch::async, [this] { m_io.run(); }));
        }
    }

    // The clients a test dropped have posted their release: the io_context runs until their tasks
    // have ended, so none is left suspended on the manual clock, holding its client, once the
    // io_context is gone. Stopped regardless after `patience`.
    ~ClientHarness()
    {
        m_work.reset();
        auto const until = std::chrono::steady_clock::now() + pemola::testing::patience;
        for (auto& thread : m_threads) {
            thread.wait_until(until);
        }
        m_io.stop();
        for (auto& thread : m_threads) {
            thread.wait();
        }
    }

    asio::any_io_executor executor() { return m_io.get_executor(); }

    // `options` with every pause, deadline and time limit on `clock`.
    Options on_manual_clock(Options options = fast_options())
    {
        options.clock = &clock;
        return options;
    }

    // For the tests of the time limits themselves, which move the clock past them: fractions of a
    // second, as the failure texts show them.
    Options short_limits()
    {
        Options options = on_manual_clock();
        options.connect_timeout = 500ms;
        options.request_timeout = 300ms;
        return options;
    }

    // Waits for `pending`, which must end when the manual clock reaches `limit` from now: once
    // `sleepers` tasks wait on the clock (the limit's timer among them), moves it to 1 ms short of
    // the limit, where they all must still wait, and then onto it.
    template <class T> T run_to_limit(std::future<T> pending, std::size_t sleepers, runtime::Clock::Duration limit)
    {
        if (!clock.wait_for_sleepers(sleepers, pemola::testing::patience)) {
            throw std::runtime_error("fewer tasks than expected wait on the clock");
        }
        clock.advance(limit - 1ms);
        if (clock.sleepers() != sleepers) {
            throw std::runtime_error("a wait ended before the limit");
        }
        clock.advance(1ms);
        if (pending.wait_for(pemola::testing::patience) != std::future_status::ready) {
            throw std::runtime_error("the task outlived its limit");
        }
        return pending.get();
    }

    // Runs `task` on the client's io_context and waits for its result.
    template <class T> T run(asio::awaitable<T> task, std::chrono::milliseconds timeout = 10s)
    {
        auto future = asio::co_spawn(m_io, std::move(task), asio::use_future);
        if (future.wait_for(timeout) != std::future_status::ready) {
            throw std::runtime_error("the task did not finish in time");
        }
        return future.get();
    }

    // Starts `task` on the client's io_context; the test thread goes on (to move the clock, say).
    template <class T> std::future<T> start(asio::awaitable<T> task)
    {
        return asio::co_spawn(m_io, std::move(task), asio::use_future);
    }

    void run(asio::awaitable<void> task, std::chrono::milliseconds timeout = 10s)
    {
        auto future = asio::co_spawn(m_io, std::move(task), asio::use_future);
        if (future.wait_for(timeout) != std::future_status::ready) {
            throw std::runtime_error("the task did not finish in time");
        }
        future.get();
    }

    std::expected<std::shared_ptr<Client>, std::string> connect(
        std::string const& address, int client_id = 17, Options options = fast_options())
    {
        return run(Client::connect(executor(), address, client_id, options));
    }

    // Connects and fails the test when that does not work.
    std::shared_ptr<Client> connected(fake::FakeTws const& tws, Options options = fast_options())
    {
        auto client = connect(tws.address(), 17, options);
        if (!client) {
            throw std::runtime_error("connect failed: " + client.error());
        }
        return *client;
    }

    // Outlives the io_context, whose clients may still hold timers on it.
    runtime::ManualClock clock;

private:
    asio::io_context m_io;
    asio::executor_work_guard<asio::io_context::executor_type> m_work;
    std::vector<std::future<void>> m_threads;
};

using pemola::testing::eventually;
using pemola::testing::patience;

inline Contract es_future()
{
    Contract c;
    c.symbol = "ES";
    c.sec_type = "FUT";
    c.exchange = "CME";
    c.currency = "USD";
    return c;
}

} // namespace pemola::tws::testing
