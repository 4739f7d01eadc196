/*
 * Tests forward_ticks, a task that reads ticks from a channel receiver and emits each one as a
 * "tick" event whose payload is events::tick_json of that tick. An EventRecorder captures the
 * events. One test fills the channel, then drops its only sender and expects every payload in send
 * order and the task to end. The other sets the process-wide exiting flag mid-stream and expects
 * the next tick to be dropped and the channel to be closed.
 */
#include "broker/ticks.h"

#include "common/exiting.h"
#include "runtime/runtime.h"
#include "support/event_recorder.h"

#include <gtest/gtest.h>

#include <vector>

namespace pemola::broker {
namespace {

// The forwarder's events, as their payloads.
std::vector<std::string> tick_payloads(const testing::EventRecorder& recorder)
{
    std::vector<std::string> payloads;
    for (const auto& event : recorder.events()) {
        // A wrong event name fails the test, but its payload is still collected so the order
        // comparison stays readable.
        EXPECT_EQ(event.name, "tick");
        payloads.push_back(event.payload);
    }
    return payloads;
}

TEST(ForwardTicks, EmitsEveryTickOfEverySymbolInChannelOrder)
{
    auto [ticks, receiver] = runtime::make_channel<Tick>();
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) {
        // Symbols cycle by i % 3; for example, i = 4 gives "NQ". Timestamps and prices grow with
        // i, so no two payloads are equal and any reordering shows.
        Tick tick { i % 3 == 0 ? "ES" : (i % 3 == 1 ? "NQ" : "SPY"), 1700000000000 + i, 100.0 + i, 0, 0 };
        expected.push_back(events::tick_json(tick));
        ASSERT_TRUE(ticks.send(std::move(tick)));
    }
    testing::EventRecorder recorder;
    runtime::TaskHandle forwarder = runtime::spawn("forwarder", forward_ticks(std::move(receiver)));
    // Overwriting the sender with an empty one drops the last sender, which closes the channel;
    // without this, wait_finished would time out.
    ticks = runtime::Sender<Tick>();
    ASSERT_TRUE(forwarder.wait_finished(testing::patience)) << "the forwarder did not end when its channel closed";
    EXPECT_EQ(tick_payloads(recorder), expected);
}

TEST(ForwardTicks, OnceExitingTheNextTickIsDroppedAndLaterSendsAreRefused)
{
    auto [ticks, receiver] = runtime::make_channel<Tick>();
    testing::EventRecorder recorder;
    runtime::TaskHandle forwarder = runtime::spawn("forwarder", forward_ticks(std::move(receiver)));
    ASSERT_TRUE(ticks.send({ "ES", 1, 1, 0, 0 }));
    // The first tick must be recorded before exiting is set, so it is surely forwarded.
    ASSERT_TRUE(recorder.wait_for_count(1));

    common::set_exiting();
    // The channel is still open, so this send succeeds. The forwarder then takes it, sees exiting,
    // drops it and ends, which closes the channel and makes the send below fail.
    ASSERT_TRUE(ticks.send({ "ES", 2, 2, 0, 0 }));
    ASSERT_TRUE(forwarder.wait_finished(testing::patience));
    EXPECT_FALSE(ticks.send({ "ES", 3, 3, 0, 0 }));
    EXPECT_TRUE(ticks.is_closed());
    EXPECT_EQ(tick_payloads(recorder), std::vector<std::string> { events::tick_json({ "ES", 1, 1, 0, 0 }) });
    common::exiting.store(false); // this process only
}

} // namespace
} // namespace pemola::broker
