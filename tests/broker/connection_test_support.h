#pragma once
// Shared by the broker connection tests: a Context on state of its own with a manual clock, and
// ways to run its coroutines from the test thread.

#include "broker/connect.h"
#include "broker/shared_connection.h"
#include "runtime/async_mutex.h"
#include "runtime/clock.h"
#include "runtime/runtime.h"

#include "live_test_support.h"
#include "support/event_recorder.h"

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace pemola::broker::testing {

using namespace std::chrono_literals;

using pemola::testing::EventRecorder;
using pemola::testing::RecordedEvent;
using pemola::testing::status_event;

// A loopback port with nothing listening on it.
inline std::uint16_t closed_port()
{
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

// Short time-outs for the wire client, so a failing attempt ends quickly on a loaded machine too.
inline tws::Options fast_options()
{
    tws::Options options;
    options.connect_timeout = 3s;
    options.request_timeout = 3s;
    options.reconnect_first_delay = 20ms;
    options.reconnect_max_delay = 100ms;
    return options;
}

// The application's broker state, owned by the test.
struct BrokerState {
    explicit BrokerState(std::uint16_t port, std::filesystem::path feed_log = {})
        : settings(settings_on(port)), m_feed_log(std::move(feed_log))
    {
    }

    Context context()
    {
        Context context;
        context.settings = &settings;
        context.connection = &connection;
        context.feeds = &feeds;
        context.feed_log = m_feed_log;
        context.clock = &clock;
        context.last_failure = &failures;
        context.tws_options = fast_options();
        return context;
    }

    // An entry in the feed registry: a feed waits for prices.
    void register_feed()
    {
        auto registry = feeds.try_lock();
        ASSERT_TRUE(registry.has_value());
        (**registry)["ES"] = Feed { runtime::TaskHandle(), 1, 0, Stream::Normal };
    }

    std::shared_ptr<market::Connection> stored()
    {
        auto slot = connection.try_lock();
        EXPECT_TRUE(slot.has_value()) << "the connection slot is locked";
        return slot ? **slot : nullptr;
    }
    void store(std::shared_ptr<market::Connection> next)
    {
        auto slot = connection.try_lock();
        ASSERT_TRUE(slot.has_value());
        **slot = std::move(next);
    }
    void set_port(std::uint16_t port)
    {
        auto current = settings.try_lock();
        ASSERT_TRUE(current.has_value());
        (*current)->port = port;
    }

    runtime::AsyncMutex<common::Settings> settings;
    ConnectionSlot connection;
    runtime::AsyncMutex<FeedRegistry> feeds;
    runtime::ManualClock clock;
    LastFailure failures;

private:
    static common::Settings settings_on(std::uint16_t port)
    {
        common::Settings settings;
        settings.port = port;
        return settings;
    }

    std::filesystem::path m_feed_log;
};

// Runs `body` on the workers and waits for it.
template <class T> T run(asio::awaitable<T> body) { return runtime::block_on(std::move(body)); }

// Starts `body` on the workers; the test thread goes on (to move a manual clock, say).
template <class T> std::future<T> start(asio::awaitable<T> body)
{
    return std::async(
        std::launch::async, [body = std::move(body)]() mutable { return runtime::block_on(std::move(body)); });
}

using pemola::testing::eventually;

} // namespace pemola::broker::testing
