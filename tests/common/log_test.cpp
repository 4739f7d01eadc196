/*
 * Checks the logging calls on standard error. log writes its area, a colon and the text; log_text
 * writes the text alone; log_once writes only the first call for each key. Each call must give
 * exactly one line, with control characters written as escapes, even when many threads write at
 * once.
 */
#include "common/log.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pemola::common {
namespace {

TEST(Log, OneLinePerCallWithItsArea)
{
    ::testing::internal::CaptureStderr();
    log("tws", "client task failed: broken pipe");
    log_text("no ES overnight data: TWS error 162: no data");
    // The repeat of this key prints nothing. The next two calls differ from it only in their key
    // and are both printed, so suppression goes by key alone, not by area or text.
    log_once("/x/settings.json write", "settings", "cannot write /x/settings.json: Permission denied");
    log_once("/x/settings.json write", "settings", "cannot write /x/settings.json: Permission denied");
    log_once("/x/settings.json open", "settings", "cannot open /x/settings.json: Permission denied");
    log_once("/y/settings.json write", "settings", "cannot write /y/settings.json: Permission denied");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
        "tws: client task failed: broken pipe\n"
        "no ES overnight data: TWS error 162: no data\n"
        "settings: cannot write /x/settings.json: Permission denied\n"
        "settings: cannot open /x/settings.json: Permission denied\n"
        "settings: cannot write /y/settings.json: Permission denied\n");
}

// Texts from outside (TWS's error texts, a server's answer) reach these lines: each call stays one
// line, and no control character reaches the terminal, where an escape sequence would retitle or
// clear it.
TEST(Log, TextsFromOutsideStayOnOneLineWithoutControlCharacters)
{
    ::testing::internal::CaptureStderr();
    log("update", "the server said \x1b]0;owned\x07\x1b[2J\nupdate: installed");
    log_text("tick-by-tick refused for SPY (TWS error 10189: no.\r\nruntime: worker: unhandled exception)");
    // The length of 9 keeps the NUL inside the string. In the expected lines, NUL, ESC, BEL, CR,
    // LF and DEL appear as backslash escapes, while the tab and the bytes at 0x80 and above pass
    // through unchanged.
    log_once("key", "tws", std::string("a\0b\tc \xc3\xa9\x7f", 9));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
        "update: the server said \\x1b]0;owned\\x07\\x1b[2J\\nupdate: installed\n"
        "tick-by-tick refused for SPY (TWS error 10189: no.\\r\\nruntime: worker: unhandled exception)\n"
        "tws: a\\x00b\tc \xc3\xa9\\x7f\n");
}

TEST(Log, LinesFromManyThreadsStayWhole)
{
    constexpr int threads = 8;
    constexpr int lines = 300;
    const std::string filler(200, 'x');
    ::testing::internal::CaptureStderr();
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < lines; ++i)
                log("thread " + std::to_string(t), std::to_string(i) + " " + filler);
        });
    for (auto& writer : writers)
        writer.join();
    std::istringstream out(::testing::internal::GetCapturedStderr());
    std::set<std::string> seen;
    for (std::string line; std::getline(out, line);) {
        ASSERT_TRUE(line.starts_with("thread ") && line.ends_with(filler)) << line;
        seen.insert(line);
    }
    // 8 threads times 300 lines give 2400 distinct lines. A full count, with every line starting
    // with its prefix and ending with the 200-byte filler, means no line was lost, split or merged
    // with another.
    EXPECT_EQ(seen.size(), std::size_t { threads * lines });
}

} // namespace
} // namespace pemola::common
