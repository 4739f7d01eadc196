#include "broker/ticks.h"

#include "common/exiting.h"
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace pemola::broker {
namespace {

constexpr auto patience = std::chrono::seconds(20);

TEST(TickJson, WritesTheFiveKeysInOrder)
{
    struct Case {
        const char* name;
        Tick tick;
        const char* expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        { "trade at the ask", { "ES", 1700000000000, 7725.25, 3, 1 },
            R"({"symbol":"ES","t":1700000000000,"price":7725.25,"size":3.0,"side":1})" },
        { "whole price keeps its fraction", { "ES", 1700000000000, 7725, 0, 0 },
            R"({"symbol":"ES","t":1700000000000,"price":7725.0,"size":0.0,"side":0})" },
        { "sell side is a plain negative integer", { "NQ", 5, 26900.5, 1, -1 },
            R"({"symbol":"NQ","t":5,"price":26900.5,"size":1.0,"side":-1})" },
        { "NaN price is null", { "AAPL", 1, nan, 0, 0 },
            R"({"symbol":"AAPL","t":1,"price":null,"size":0.0,"side":0})" },
        { "breadth below zero", { "AD-NYSE", 1, -1234, 0, 0 },
            R"({"symbol":"AD-NYSE","t":1,"price":-1234.0,"size":0.0,"side":0})" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tick_json(c.tick), c.expected);
    }
}

struct Collected {
    std::mutex mutex;
    std::vector<std::string> payloads;
};

runtime::TaskHandle start_forwarder(runtime::Receiver<Tick> receiver, Collected& out)
{
    return runtime::spawn("forwarder", forward_ticks(std::move(receiver), [&out](std::string payload) {
        std::lock_guard lock(out.mutex);
        out.payloads.push_back(std::move(payload));
    }));
}

TEST(ForwardTicks, EmitsEveryTickOfEverySymbolInChannelOrder)
{
    auto [ticks, receiver] = runtime::make_channel<Tick>();
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) {
        Tick tick { i % 3 == 0 ? "ES" : (i % 3 == 1 ? "NQ" : "SPY"), 1700000000000 + i, 100.0 + i, 0, 0 };
        expected.push_back(tick_json(tick));
        ASSERT_TRUE(ticks.send(std::move(tick)));
    }
    Collected out;
    runtime::TaskHandle forwarder = start_forwarder(std::move(receiver), out);
    ticks = runtime::Sender<Tick>();
    ASSERT_TRUE(forwarder.wait_finished(patience)) << "the forwarder did not end when its channel closed";
    EXPECT_EQ(out.payloads, expected);
}

TEST(ForwardTicks, OnceExitingTheNextTickIsDroppedAndLaterSendsAreRefused)
{
    auto [ticks, receiver] = runtime::make_channel<Tick>();
    Collected out;
    runtime::TaskHandle forwarder = start_forwarder(std::move(receiver), out);
    ASSERT_TRUE(ticks.send({ "ES", 1, 1, 0, 0 }));
    for (int i = 0; i < 2000; ++i) {
        std::lock_guard lock(out.mutex);
        if (!out.payloads.empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    common::set_exiting();
    ASSERT_TRUE(ticks.send({ "ES", 2, 2, 0, 0 }));
    ASSERT_TRUE(forwarder.wait_finished(patience));
    EXPECT_FALSE(ticks.send({ "ES", 3, 3, 0, 0 }));
    EXPECT_TRUE(ticks.is_closed());
    EXPECT_EQ(out.payloads, std::vector<std::string> { tick_json({ "ES", 1, 1, 0, 0 }) });
    common::exiting.store(false); // this process only
}

} // namespace
} // namespace pemola::broker
