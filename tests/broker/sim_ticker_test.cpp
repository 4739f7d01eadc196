#include "broker/sim_ticker.h"

#include "market/sim_price.h"
#include "runtime/runtime.h"
#include "support/waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <utility>

namespace pemola::broker {
namespace {

using namespace std::chrono_literals;
using testing::patience;

TEST(SimTick, PriceIsTheSecondsCurveWithASmallJitter)
{
    struct Case {
        const char* name;
        std::int64_t t_ms;
    };
    const Case cases[] = {
        { "start of a second", 1700000000000 },
        { "inside a second", 1700000000750 },
        { "before 1970 the second truncates toward zero", -1500 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tick tick = sim_tick("ES", c.t_ms, Stream::Normal);
        double base = market::sim_price("ES", c.t_ms / 1000);
        double jitter = ((double(c.t_ms % 997) / 997) - 0.5) * 0.00004 + 1;
        EXPECT_EQ(tick.price, base * jitter); // bit for bit
        if (c.t_ms >= 0) {
            EXPECT_LE(std::abs(tick.price / base - 1), 0.00002);
        }
        EXPECT_EQ(tick.symbol, "ES");
        EXPECT_EQ(tick.t_ms, c.t_ms);
        EXPECT_EQ(tick.side, 0);
        // A feed of every trade prices alike, and its made-up trades take no side either.
        Tick every_trade = sim_tick("ES", c.t_ms, Stream::EveryTrade);
        EXPECT_EQ(every_trade.price, tick.price);
        EXPECT_EQ(every_trade.side, 0);
    }
}

TEST(SimTick, SizesAreSmallUnlessEveryTradeMakesOneInFortyBig)
{
    int big = 0;
    constexpr int samples = 40000;
    for (int i = 0; i < samples; ++i) {
        std::int64_t t_ms = 1700000000000 + std::int64_t { i } * 250;
        double normal = sim_tick("NQ", t_ms, Stream::Normal).size;
        EXPECT_TRUE(normal >= 1 && normal <= 9 && normal == std::floor(normal)) << normal;
        double every = sim_tick("NQ", t_ms, Stream::EveryTrade).size;
        if (every >= 50) {
            ++big;
            EXPECT_LE(every, 242);
            EXPECT_EQ(std::fmod(every - 50, 8), 0);
        } else {
            EXPECT_EQ(every, normal);
        }
    }
    EXPECT_NEAR(double(big) / samples, 1.0 / 40, 0.005);
    // A slot whose product with the multiplier wraps past 2^63 still gives a size in range.
    Tick wrapped = sim_tick("ES", std::int64_t { 1 } << 60, Stream::EveryTrade);
    EXPECT_GE(wrapped.size, 1);
    EXPECT_LE(wrapped.size, 242);
}

// The made-up ES feed on a manual clock, its ticks stamped from a wall clock the test sets.
class SimFeed : public ::testing::Test {
protected:
    // A quarter second passes on both clocks: no tick before its end, one at it.
    std::optional<Tick> next_quarter_second()
    {
        wall_clock.set_ms(wall_clock.now_ms() + 250);
        clock.advance(249ms);
        EXPECT_FALSE(receiver.try_receive()) << "a tick came before its time";
        clock.advance(1ms);
        return runtime::block_on(receiver.receive());
    }

    // The forwarder goes: the next tick is refused and the ticker ends.
    void expect_end_when_the_channel_closes()
    {
        {
            auto gone = std::move(receiver);
        }
        clock.advance(250ms);
        EXPECT_TRUE(feed.wait_finished(patience));
    }

    runtime::ManualClock clock;
    runtime::PinnedWallClock wall_clock { 1700000000000 };
    std::pair<runtime::Sender<Tick>, runtime::Receiver<Tick>> channel = runtime::make_channel<Tick>();
    runtime::Receiver<Tick>& receiver = channel.second;
    runtime::TaskHandle feed =
        runtime::spawn("sim feed", sim_feed("ES", Stream::Normal, std::move(channel.first), clock, wall_clock));
};

TEST_F(SimFeed, TicksAtOnceThenEveryQuarterSecondAndStopsWhenTheChannelCloses)
{
    auto first = runtime::block_on(receiver.receive());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->t_ms, 1700000000000);
    ASSERT_TRUE(clock.wait_for_sleepers(1, patience));
    EXPECT_FALSE(receiver.try_receive()) << "a second tick came before its time";

    for (int i = 1; i <= 3; ++i) {
        auto next = next_quarter_second();
        ASSERT_TRUE(next);
        Tick expected = sim_tick("ES", wall_clock.now_ms(), Stream::Normal);
        EXPECT_EQ(next->t_ms, expected.t_ms);
        EXPECT_EQ(next->price, expected.price);
        EXPECT_EQ(next->size, expected.size);
        ASSERT_TRUE(clock.wait_for_sleepers(1, patience));
    }

    expect_end_when_the_channel_closes();
}

TEST_F(SimFeed, AProcessHeldStillForMinutesWakesToOneTickNotOnePerMissedQuarterSecond)
{
    // Every tick is stamped with the wall clock when it is sent, so ticks caught up after a pause
    // would all be the same trade at the same moment, each adding its size to the bar's volume.
    ASSERT_TRUE(runtime::block_on(receiver.receive()));
    ASSERT_TRUE(clock.wait_for_sleepers(1, patience));

    wall_clock.set_ms(wall_clock.now_ms() + 180'000);
    clock.advance(180s);
    auto woken = runtime::block_on(receiver.receive());
    ASSERT_TRUE(woken);
    EXPECT_EQ(woken->t_ms, 1700000180000);
    ASSERT_TRUE(clock.wait_for_sleepers(1, patience));
    int caught_up = 0;
    while (receiver.try_receive())
        ++caught_up;
    EXPECT_EQ(caught_up, 0) << "ticks sent again for the quarter seconds the process missed";

    // Then one tick a quarter second again.
    auto next = next_quarter_second();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->t_ms, 1700000180250);

    expect_end_when_the_channel_closes();
}

TEST(SimFeedOfEveryTrade, SendsTheBigTradesOfThatStream)
{
    // The first quarter second from a round time whose made-up trade is a big one.
    std::int64_t t_ms = 1700000000000;
    while (sim_tick("ES", t_ms, Stream::EveryTrade).size < 50)
        t_ms += 250;
    runtime::ManualClock clock;
    runtime::PinnedWallClock wall_clock { t_ms };
    auto [ticks, receiver] = runtime::make_channel<Tick>();
    runtime::TaskHandle feed =
        runtime::spawn("sim feed", sim_feed("ES", Stream::EveryTrade, std::move(ticks), clock, wall_clock));
    auto first = runtime::block_on(receiver.receive());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->t_ms, t_ms);
    EXPECT_EQ(first->size, sim_tick("ES", t_ms, Stream::EveryTrade).size);
    {
        auto gone = std::move(receiver);
    }
    clock.advance(250ms);
    EXPECT_TRUE(feed.wait_finished(patience));
}

} // namespace
} // namespace pemola::broker
