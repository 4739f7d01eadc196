/*
 * Tests handle_window_event against a fake that turns each requested window operation into a log
 * string. FakeWindows builds a WindowOps whose lambdas capture this, so the ops must be used only
 * while that FakeWindows lives. The tests check the log and the exiting flag after each event.
 * They cover focus repainting the caption, closing a pop-out, closing the main window, and
 * matching only the exact label "main".
 */
#include "app/window_events.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pemola::app {

namespace {

// Records what the handler asks of the windows.
struct FakeWindows {
    // destroy_window erases from this list, so window_labels returns only the windows that have
    // not been destroyed yet.
    std::vector<std::string> open { "main", "pop-1", "pop-2" };
    std::vector<std::string> log;
    bool exiting = false;

    WindowOps ops()
    {
        // Every lambda captures this, so a copy of FakeWindows made after this call would not see
        // these operations.
        return WindowOps {
            .set_caption_colors =
                [this](const std::string& label, host::Caption caption) {
                    log.push_back("caption " + label + (caption == host::Caption::Focused ? " focused" : " unfocused"));
                },
            .window_labels = [this] { return open; },
            .destroy_window =
                [this](const std::string& label) {
                    log.push_back("destroy " + label);
                    std::erase(open, label);
                    return label != "pop-2"; // one destruction fails: the rest still go
                },
            .exit = [this](int code) { log.push_back("exit " + std::to_string(code)); },
            .set_exiting =
                [this] {
                    exiting = true;
                    log.push_back("exiting");
                },
        };
    }
};

} // namespace

TEST(WindowEvents, FocusChangesRepaintTheCaptionOfThatWindow)
{
    FakeWindows windows;
    auto ops = windows.ops();
    handle_window_event(ops, "main", host::WindowEvent::Unfocused);
    handle_window_event(ops, "pop-1", host::WindowEvent::Focused);
    EXPECT_EQ(windows.log, (std::vector<std::string> { "caption main unfocused", "caption pop-1 focused" }));
    EXPECT_FALSE(windows.exiting);
}

TEST(WindowEvents, ClosingAPopOutLeavesTheApplicationRunning)
{
    FakeWindows windows;
    auto ops = windows.ops();
    handle_window_event(ops, "pop-1", host::WindowEvent::CloseRequested);
    handle_window_event(ops, "pop-1", host::WindowEvent::Destroyed);
    EXPECT_TRUE(windows.log.empty());
    EXPECT_FALSE(windows.exiting);
}

TEST(WindowEvents, ClosingTheMainWindowDestroysEveryPopOutThenExitsWithZero)
{
    FakeWindows windows;
    auto ops = windows.ops();
    handle_window_event(ops, "main", host::WindowEvent::CloseRequested);
    // "exiting" must come first, but the pop-outs may be destroyed in any order, so the remaining
    // entries are sorted before they are compared.
    ASSERT_GE(windows.log.size(), 3u);
    EXPECT_EQ(windows.log[0], "exiting");
    std::vector<std::string> destroyed(windows.log.begin() + 1, windows.log.end());
    std::sort(destroyed.begin(), destroyed.end());
    EXPECT_EQ(destroyed, (std::vector<std::string> { "destroy pop-1", "destroy pop-2" }));

    // Clearing the log separates the Destroyed event, which must log "exiting" again and then
    // "exit 0".
    windows.log.clear();
    handle_window_event(ops, "main", host::WindowEvent::Destroyed);
    EXPECT_EQ(windows.log, (std::vector<std::string> { "exiting", "exit 0" }));
}

TEST(WindowEvents, OnlyTheExactLabelMainEndsTheApplication)
{
    FakeWindows windows;
    auto ops = windows.ops();
    // A change of case, a trailing space, or "main" inside a longer label each fail the exact
    // match, so no Destroyed event here may log anything.
    for (const char* label : { "Main", "main ", "pop-main" })
        handle_window_event(ops, label, host::WindowEvent::Destroyed);
    EXPECT_TRUE(windows.log.empty());
}

} // namespace pemola::app
