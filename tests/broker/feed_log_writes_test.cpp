// feed.log as the feeds write it: time stamps, a missing file, writers on many threads at once, and
// prices in the first-price line.

#include "broker/feed_log.h"

#include "live_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <regex>
#include <sys/resource.h>
#include <thread>

namespace pemola::broker {
namespace {

using testing::read_file;
using testing::TempFolder;

TEST(FeedLogWrites, EachLineCarriesTheLocalTimeOfItsWrite)
{
    TempFolder folder;
    auto path = folder.path() / "feed.log"; // not there yet: the first write creates it
    std::time_t before = std::time(nullptr);
    append_log(path, "TWS connection back");
    append_log(path, "NQ: every-trade feed ended; starting it again");
    std::time_t after = std::time(nullptr);

    std::string text = read_file(path);
    std::regex line(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) ([^\r\n]*)\n)");
    std::vector<std::string> messages;
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
        std::tm local {};
        ASSERT_NE(strptime((*it)[1].str().c_str(), "%Y-%m-%d %H:%M:%S", &local), nullptr);
        local.tm_isdst = -1;
        std::time_t stamp = std::mktime(&local);
        EXPECT_GE(stamp, before);
        EXPECT_LE(stamp, after);
        messages.push_back((*it)[2]);
    }
    EXPECT_EQ(messages,
        (std::vector<std::string> { "TWS connection back", "NQ: every-trade feed ended; starting it again" }));
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(FeedLogWrites, ConcurrentWritersNeverInterleaveLines)
{
    TempFolder folder;
    auto path = folder.path() / "feed.log";
    constexpr int writers = 8;
    constexpr int lines_each = 200;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&path, w] {
            for (int i = 0; i < lines_each; ++i)
                append_log(path, "writer " + std::to_string(w) + " line " + std::to_string(i) + std::string(100, '.'));
        });
    for (auto& t : threads)
        t.join();

    std::vector<int> next(writers, 0);
    auto messages = testing::log_messages(path);
    ASSERT_EQ(messages.size(), std::size_t { writers * lines_each });
    std::regex shape(R"(writer (\d) line (\d+)\.{100})");
    for (const auto& m : messages) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(m, parts, shape)) << m;
        int w = std::stoi(parts[1]);
        EXPECT_EQ(std::stoi(parts[2]), next[w]++);
    }
}

// One writer empties the log that has grown past its limit; while it makes its line, another (a
// feed of the same process, or a second copy of the application on the same folder) finds the log
// empty and appends to it. Both lines must stay, whole: the emptying writer's line goes after the
// other, not over it from the start of the file.
TEST(FeedLogWrites, LineAppendedWhileAnotherEmptiesTheLogStays)
{
    TempFolder folder;
    auto path = folder.path() / "feed.log";
    std::ofstream(path, std::ios::binary) << std::string(feed_log_limit_bytes + 1, 'x');
    // Long enough that making its line takes the emptying writer a good while after it has
    // emptied the file.
    std::string const long_message = "ES: " + std::string(20'000'000, '.');
    std::string const short_message = "TWS connection back";

    std::thread emptying([&] { append_log(path, long_message); });
    // Until the file is emptied (or, on a slow start, already holds the long line).
    while (std::filesystem::file_size(path) == feed_log_limit_bytes + 1)
        std::this_thread::yield();
    append_log(path, short_message);
    emptying.join();

    auto messages = testing::log_messages(path);
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_TRUE(std::ranges::find(messages, short_message) != messages.end()) << "the appended line is lost";
    EXPECT_TRUE(std::ranges::find(messages, long_message) != messages.end()) << "the emptying line is not whole";
}

// A disk that fills up in the middle of a line (here a file-size limit, which cuts the write at a
// known length) loses that line whole: no cut-off start stays behind for the next line to run on from.
TEST(FeedLogWrites, LineCutShortByAFailedWriteIsLostWhole)
{
    TempFolder folder;
    auto path = folder.path() / "feed.log";
    std::string const earlier = "2026-03-09 14:05:07 TWS connection lost; reconnecting\n";
    std::ofstream(path) << earlier;

    rlimit unlimited {};
    ::getrlimit(RLIMIT_FSIZE, &unlimited);
    rlimit limited = unlimited;
    limited.rlim_cur = std::min<rlim_t>(earlier.size() + 10, unlimited.rlim_max);
    auto const old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &limited);
    append_log(path, "ES: every-trade feed ended; starting it again");
    ::setrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(read_file(path), earlier);

    append_log(path, "TWS connection back");
    EXPECT_EQ(testing::log_messages(path),
        (std::vector<std::string> { "TWS connection lost; reconnecting", "TWS connection back" }));
}

// Texts from TWS reach the log inside its lines (why a feed stopped, say). Each stays on its own
// line and brings no control character with it: a newline or a carriage return would let the text
// pass for a line of its own, an escape sequence would retitle or clear the terminal of whoever
// reads the log with cat or tail.
TEST(FeedLogWrites, TextsFromOutsideStayOnTheirLineWithoutControlCharacters)
{
    struct Case {
        const char* name;
        std::string message;
        std::string logged;
    };
    const Case cases[] = {
        { "a newline that starts a made-up line",
            "SPY: TWS error 354: not subscribed.\n2026-12-16 09:31:00 ES: first price 1; starting it again",
            "SPY: TWS error 354: not subscribed.\\n2026-12-16 09:31:00 ES: first price 1; starting it again" },
        { "a carriage return that hides the start of the line", "ES: TWS error 200: x\rTWS connection back",
            "ES: TWS error 200: x\\rTWS connection back" },
        { "a terminal's title and clear-screen sequences", "ES: \x1b]0;owned\x07\x1b[2J; starting it again",
            "ES: \\x1b]0;owned\\x07\\x1b[2J; starting it again" },
        { "a NUL that TWS sent as \\u0000", std::string("ES: a\0b", 7), "ES: a\\x00b" },
        { "tabs and accents kept, the delete character not", "ES: a\tb \xc3\xa9\x7f", "ES: a\tb \xc3\xa9\\x7f" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        auto path = folder.path() / "feed.log";
        append_log(path, c.message);
        EXPECT_EQ(testing::log_messages(path), std::vector<std::string> { c.logged });
    }
}

TEST(FeedLogWrites, PricesAreShortestWithoutExponentOrWholeFraction)
{
    struct Case {
        double price;
        const char* text;
    };
    const Case cases[] = {
        { 7725.0, "7725" },
        { 7725.25, "7725.25" },
        { 0.5, "0.5" },
        { -350, "-350" },
        { 0.1 + 0.2, "0.30000000000000004" },
        { 1e-7, "0.0000001" },
        { 1e16, "10000000000000000" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(log_price(c.price), c.text) << c.text;
}

} // namespace
} // namespace pemola::broker
