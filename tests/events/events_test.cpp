// The events: their payloads, the one sink, and silence once the application is closing.

#include "events/events.h"

#include "common/exiting.h"
#include "support/event_recorder.h"

#include <gtest/gtest.h>

#include <limits>

namespace pemola::events {
namespace {

using common::Tick;
using testing::EventRecorder;
using testing::RecordedEvent;
using testing::status_event;

// While an EventRecorder is alive, it receives each emitted event as a name and a JSON payload.
// Quotes, backslashes and newlines in texts come out escaped. A tick's size is written as a float,
// so 3 becomes 3.0, while its side stays an integer. emit passes its payload through unchanged.
TEST(Events, PayloadsAreCompactJsonInFieldOrder)
{
    EventRecorder recorder;
    emit_status("connecting", "Connecting to TWS on port 7496…");
    emit_status("error", "Live prices for ES keep stopping: \"x\" \\ y");
    emit_feed("ES", "down", "TWS said \"no\" at C:\\Jts\n");
    emit_feed("BRK.B", "live", "Prices flowing again");
    emit_tick({ "ES", 1700000000000, 7725.25, 3, 1 });
    emit("custom", "[1]");
    EXPECT_EQ(recorder.events(),
        (std::vector<RecordedEvent> {
            { "status", R"({"state":"connecting","text":"Connecting to TWS on port 7496…"})" },
            { "status", R"({"state":"error","text":"Live prices for ES keep stopping: \"x\" \\ y"})" },
            { "feed", R"({"symbol":"ES","state":"down","text":"TWS said \"no\" at C:\\Jts\n"})" },
            { "feed", R"({"symbol":"BRK.B","state":"live","text":"Prices flowing again"})" },
            { "tick", R"({"symbol":"ES","t":1700000000000,"price":7725.25,"size":3.0,"side":1})" },
            { "custom", "[1]" },
        }));
}

// tick_json writes symbol, t, price, size and side in that order. A whole price keeps ".0", a NaN
// price becomes null, and negative values stay plain numbers.
TEST(Events, TickPayloadsWriteTheFiveKeysInOrder)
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

// The first recorder is destroyed at the end of its block, so the following status has no sink and
// is dropped. It must not appear in the second recorder either.
TEST(Events, WithoutASinkEventsGoNowhere)
{
    {
        EventRecorder recorder;
    }
    emit_status("ok", "nobody listens");
    EventRecorder recorder;
    emit_status("ok", "heard");
    EXPECT_EQ(recorder.events(), (std::vector { status_event("ok", "heard") }));
}

// Once set_exiting has been called, all four kinds of emit are dropped even though the recorder is
// still listening. Only the status sent before the call is recorded.
TEST(Events, NothingOnceTheApplicationIsClosing)
{
    EventRecorder recorder;
    emit_status("ok", "before");
    common::set_exiting();
    emit_status("ok", "after");
    emit_feed("ES", "down", "after");
    emit_tick({ "ES", 1, 1, 0, 0 });
    emit("feed", "{}");
    // The flag is never cleared in the application; this test process puts it back for the rest.
    common::exiting.store(false);
    EXPECT_EQ(recorder.events(), (std::vector { status_event("ok", "before") }));
}

} // namespace
} // namespace pemola::events
