// The window facility's query of the open windows, answered from the host's own records: no GTK
// window is made, since the query reads only the records.

#include "host/host_internal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pemola::host::detail {
namespace {

struct Answer {
    bool ok = false;
    std::string body;
};

// Runs one window command for `caller` with no argument object.
Answer run(const std::string& caller, const std::string& command)
{
    Answer answer;
    Reply reply([&](bool ok, std::string body) { answer = { ok, std::move(body) }; });
    HostWindow* window = find_window(caller);
    HostWindow stranger { caller };
    EXPECT_TRUE(window_command(window ? *window : stranger, command, std::nullopt, reply));
    return answer;
}

class OpenWindows : public testing::Test {
protected:
    void add(const std::string& label, bool closing)
    {
        auto window = std::make_unique<HostWindow>();
        window->label = label;
        window->closing = closing;
        state().windows.emplace(label, std::move(window));
    }
    void TearDown() override { state().windows.clear(); }
};

TEST_F(OpenWindows, AreEveryWindowButThoseClosingAskedFromAnyWindowOfTheApp)
{
    // A window whose page has not started yet is open; one waiting for its page's clean-up is not.
    add("main", false);
    add("pop-still-loading", false);
    add("pop-closed-by-hand", true);
    add("pop-shown", false);
    for (const std::string caller : { "main", "pop-shown" }) {
        SCOPED_TRACE(caller);
        auto answer = run(caller, "plugin:window|labels");
        EXPECT_TRUE(answer.ok);
        EXPECT_EQ(answer.body, R"(["main","pop-shown","pop-still-loading"])");
    }
    auto stranger = run("help", "plugin:window|labels");
    EXPECT_FALSE(stranger.ok);
    EXPECT_EQ(stranger.body, "plugin:window|labels not allowed");
}

} // namespace
} // namespace pemola::host::detail
