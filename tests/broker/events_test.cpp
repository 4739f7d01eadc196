// The status and feed events: their payloads, and silence once the application is closing.

#include "connection_test_support.h"

#include "common/exiting.h"

namespace pemola::broker::testing {
namespace {

TEST(Events, PayloadsAreCompactJsonInFieldOrder)
{
    EmitRecorder recorder;
    emit_status_text("connecting", "Connecting to TWS on port 7496…");
    emit_status(StatusEvent { "ok", "IBKR · TWS 7497" });
    emit_feed(FeedEvent { "ES", "down", "TWS said \"no\" at C:\\Jts\n" });
    emit_feed(FeedEvent { "BRK.B", "live", "Prices flowing again" });
    EXPECT_EQ(recorder.events(),
        (std::vector<Emitted> {
            { "status", "{\"state\":\"connecting\",\"text\":\"Connecting to TWS on port 7496…\"}" },
            { "status", "{\"state\":\"ok\",\"text\":\"IBKR · TWS 7497\"}" },
            { "feed", "{\"symbol\":\"ES\",\"state\":\"down\",\"text\":\"TWS said \\\"no\\\" at C:\\\\Jts\\n\"}" },
            { "feed", "{\"symbol\":\"BRK.B\",\"state\":\"live\",\"text\":\"Prices flowing again\"}" },
        }));
}

TEST(Events, NothingOnceTheApplicationIsClosing)
{
    EmitRecorder recorder;
    emit_status_text("ok", "before");
    common::set_exiting();
    emit_status_text("ok", "after");
    emit_status(StatusEvent { "error", "after" });
    emit_feed(FeedEvent { "ES", "down", "after" });
    // The flag is never cleared in the application; this test process puts it back for the rest.
    common::exiting.store(false);
    EXPECT_EQ(recorder.events(), (std::vector { status("ok", "before") }));
}

} // namespace
} // namespace pemola::broker::testing
