/*
 * Tests the settings file and the save_settings command: the exact written form, a strict JSON
 * reader, the start-up load that rewrites two gateway ports, whole-file replacement, and a save's
 * effects on the running App. The reader expects std::nullopt for anything outside the two
 * accepted forms: an object with the four keys, or an array of the four values in source, host,
 * port, client id order. The SaveSettings fixture builds an App aimed at a fake TWS and plants a
 * fresh last failure. TearDown clears that failure so it cannot reach other tests.
 */
#include "app/settings.h"

#include "app/app.h"
#include "broker/connect.h"
#include "broker/shared_connection.h"
#include "dispatcher_support.h"
#include "runtime/clock.h"
#include "support/event_recorder.h"
#include "support/fake_tws_connection.h"
#include "support/temp_folder.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/resource.h>

namespace pemola::app {
namespace {

namespace fs = std::filesystem;

// Field order is source, host, port, client id, the same order the array form uses.
Settings make_settings(std::string source, std::string host, std::uint16_t port, std::int32_t client_id)
{
    return Settings { std::move(source), std::move(host), port, client_id };
}

std::string read_file(const fs::path& path)
{
    // Binary mode lets the comparisons see the exact bytes, line ends included.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

using pemola::testing::TempFolder;

TEST(SettingsFile, WrittenFormIsExact)
{
    // Defaults are written with a two-space indent and one key per line, in source, host, port,
    // client_id order, with no trailing newline.
    EXPECT_EQ(settings_json(Settings {}),
        "{\n  \"source\": \"ibkr\",\n  \"host\": \"127.0.0.1\",\n  \"port\": 7496,\n  \"client_id\": 21\n}");
    // Quotes, backslash and newline in the host are escaped. -2147483647 - 1 spells the smallest
    // int32 as an int expression.
    EXPECT_EQ(settings_json(make_settings("sim", "tws \"box\"\\\n", 0, -2147483647 - 1)),
        "{\n  \"source\": \"sim\",\n  \"host\": \"tws \\\"box\\\"\\\\\\n\",\n  \"port\": 0,\n  \"client_id\": -2147483648\n}");
    // The reply form is compact and passes non-ASCII bytes through unescaped.
    EXPECT_EQ(settings_reply_json(make_settings("sim", "h\xC3\xA9", 65535, -1)),
        R"({"source":"sim","host":"h)"
        "\xC3\xA9"
        R"(","port":65535,"client_id":-1})");
}

TEST(SettingsFile, Reading)
{
    const Settings defaults;
    struct Case {
        const char* name;
        std::string text;
        std::optional<Settings> expected;
    };
    // Accepted: keys in any order; unknown keys with any value; the four-value array; space, tab,
    // CR and LF around; an empty host; the full u16 port and i32 client id ranges. Refused:
    // numbers out of range or not written as integers, duplicate keys (unknown ones too), null or
    // mistyped fields, trailing text even after NULs, a second value, a byte-order mark, invalid
    // UTF-8, comments, arrays of the wrong length, and form feed as a blank.
    const Case cases[] = {
        { "the written form", settings_json(make_settings("sim", "10.1.1.1", 7497, 3)),
            make_settings("sim", "10.1.1.1", 7497, 3) },
        { "keys in any order", R"({"client_id":9,"port":4002,"host":"h","source":"ibkr"})",
            make_settings("ibkr", "h", 4002, 9) },
        { "other keys skipped whatever their value",
            R"({"source":"ibkr","theme":{"dark":[1,{"x":null}]},"host":"h","port":1,"client_id":2})",
            make_settings("ibkr", "h", 1, 2) },
        { "array of the four values", R"(["sim","h",7497,-7])", make_settings("sim", "h", 7497, -7) },
        { "blanks, tabs and line ends around",
            " \t\r\n{\"source\":\"a\",\"host\":\"b\",\"port\":0,\"client_id\":0}\n\n", make_settings("a", "b", 0, 0) },
        { "source kept as written", R"({"source":"SIM","host":"","port":65535,"client_id":2147483647})",
            make_settings("SIM", "", 65535, 2147483647) },
        { "smallest client id", R"({"source":"a","host":"b","port":1,"client_id":-2147483648})",
            make_settings("a", "b", 1, -2147483647 - 1) },
        { "port 65536", R"({"source":"a","host":"b","port":65536,"client_id":1})", std::nullopt },
        { "port with a fraction", R"({"source":"a","host":"b","port":7496.0,"client_id":1})", std::nullopt },
        { "port with an exponent", R"({"source":"a","host":"b","port":7.496e3,"client_id":1})", std::nullopt },
        { "port as a string", R"({"source":"a","host":"b","port":"7496","client_id":1})", std::nullopt },
        { "negative port", R"({"source":"a","host":"b","port":-1,"client_id":1})", std::nullopt },
        { "client id too large", R"({"source":"a","host":"b","port":1,"client_id":2147483648})", std::nullopt },
        { "client id too small", R"({"source":"a","host":"b","port":1,"client_id":-2147483649})", std::nullopt },
        { "host given twice", R"({"source":"a","host":"b","host":"c","port":1,"client_id":1})", std::nullopt },
        { "other key given twice", R"({"source":"a","x":1,"host":"b","port":1,"client_id":1,"x":2})", std::nullopt },
        { "missing key", R"({"source":"a","host":"b","port":1})", std::nullopt },
        { "null host", R"({"source":"a","host":null,"port":1,"client_id":1})", std::nullopt },
        { "number source", R"({"source":1,"host":"b","port":1,"client_id":1})", std::nullopt },
        { "stray text after the object", R"({"source":"a","host":"b","port":1,"client_id":1} x)", std::nullopt },
        { "stray text after a NUL byte",
            std::string(R"({"source":"a","host":"b","port":1,"client_id":1})") + std::string(2, '\0') + " x",
            std::nullopt },
        { "two values", R"({"source":"a","host":"b","port":1,"client_id":1}{})", std::nullopt },
        { "byte-order mark", "\xEF\xBB\xBF{\"source\":\"a\",\"host\":\"b\",\"port\":1,\"client_id\":1}", std::nullopt },
        { "not UTF-8", "{\"source\":\"\xFF\",\"host\":\"b\",\"port\":1,\"client_id\":1}", std::nullopt },
        { "comment", "{\"source\":\"a\",\"host\":\"b\",\"port\":1,\"client_id\":1} // note", std::nullopt },
        { "array of three", R"(["sim","h",7497])", std::nullopt },
        { "array of five", R"(["sim","h",7497,1,2])", std::nullopt },
        { "a string", R"("ibkr")", std::nullopt },
        { "empty", "", std::nullopt },
        { "only blanks", "  \n", std::nullopt },
        { "form feed is not a blank", "\f{\"source\":\"a\",\"host\":\"b\",\"port\":1,\"client_id\":1}", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is compared as an optional, so a refusal must be nullopt, not the defaults.
        EXPECT_EQ(parse_settings_file(c.text), c.expected);
    }
}

// A hand-edited or damaged file may nest a skipped value very deeply; reading it must neither
// exhaust the stack nor let the nesting change what the four fields read as.
TEST(SettingsFile, DeepNestingInsideTheValue)
{
    // 200000 levels, each of arrays and of objects, deep enough that any per-level recursion would
    // put the stack at risk.
    const std::size_t depth = 200000;
    const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
    std::string objects;
    for (std::size_t i = 0; i < depth; ++i)
        objects += R"({"a":)";
    objects += "1" + std::string(depth, '}');
    const std::string fields = R"("source":"a","host":"h","port":1,"client_id":2)";

    // A deep unknown value before or after the fields leaves the four fields reading the same.
    EXPECT_EQ(parse_settings_file("{\"x\":" + arrays + "," + fields + "}"), make_settings("a", "h", 1, 2));
    EXPECT_EQ(parse_settings_file("{\"x\":" + objects + "," + fields + "}"), make_settings("a", "h", 1, 2));
    EXPECT_EQ(parse_settings_file("{" + fields + ",\"x\":" + objects + "}"), make_settings("a", "h", 1, 2));
    // Nesting in place of a field is still refused, in both forms.
    EXPECT_EQ(parse_settings_file(R"({"source":"a","host":)" + arrays + R"(,"port":1,"client_id":2})"), std::nullopt);
    // In the array form each element must be the plain value of its field. A nested array or
    // object in the first place is refused, as is a five-element array.
    EXPECT_EQ(parse_settings_file("[" + arrays + R"(,"h",1,2])"), std::nullopt);
    EXPECT_EQ(parse_settings_file(R"([[["a"]],"h",1,2])"), std::nullopt);
    EXPECT_EQ(parse_settings_file(R"([{"s":{"t":1}},"a","h",1,2])"), std::nullopt);
}

TEST(SettingsFile, LoadingAtStartRewritesGatewayPortsOnly)
{
    // Written compactly, so the untouched case can show the file was not reformatted.
    const std::string compact_7497 = R"({"source":"ibkr","host":"h","port":7497,"client_id":5})";
    struct Case {
        const char* name;
        std::optional<std::string> file; // none: no file
        Settings expected;
        std::optional<std::string> file_after; // none: no file
    };
    // 4001 becomes 7496 and 4002 becomes 7497, and only then is the file rewritten, in the
    // settings_json form. Invalid or empty files give the defaults and are left as they were. A
    // missing file is not created.
    const Case cases[] = {
        { "no file: defaults, none created", std::nullopt, Settings {}, std::nullopt },
        { "IB Gateway live port", R"({"source":"ibkr","host":"h","port":4001,"client_id":5})",
            make_settings("ibkr", "h", 7496, 5), settings_json(make_settings("ibkr", "h", 7496, 5)) },
        { "IB Gateway paper port", R"(["sim","h",4002,5])", make_settings("sim", "h", 7497, 5),
            settings_json(make_settings("sim", "h", 7497, 5)) },
        { "any other port: file untouched", compact_7497, make_settings("ibkr", "h", 7497, 5), compact_7497 },
        { "invalid: defaults, file untouched", R"({"source":"ibkr","host":"h","port":70000,"client_id":5})",
            Settings {}, R"({"source":"ibkr","host":"h","port":70000,"client_id":5})" },
        { "empty: defaults, file untouched", "", Settings {}, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case, so no file carries over from the case before.
        TempFolder folder;
        fs::path path = folder.path() / "settings.json";
        if (c.file)
            write_file(path, *c.file);
        EXPECT_EQ(load_settings(path), c.expected);
        if (c.file_after)
            EXPECT_EQ(read_file(path), *c.file_after);
        else
            EXPECT_FALSE(fs::exists(path));
        // Nothing but the settings file is left in the folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), c.file_after ? 1 : 0);
    }
}

TEST(SettingsFile, AGatewayPortIsCorrectedForThisRunEvenWhenTheFileCannotBeRewritten)
{
    TempFolder folder;
    fs::path path = folder.path() / "settings.json";
    const std::string stored = R"({"source":"ibkr","host":"h","port":4002,"client_id":5})";
    write_file(path, stored);
    // A file-size limit below the file's length: the rewrite fails even for root.
    rlimit unlimited {};
    ::getrlimit(RLIMIT_FSIZE, &unlimited);
    rlimit limited = unlimited;
    // A soft limit may not exceed the hard one, so 16 bytes is capped at rlim_max.
    limited.rlim_cur = std::min<rlim_t>(16, unlimited.rlim_max);
    // Writing past the limit raises SIGXFSZ, which by default ends the process; ignored, the write
    // fails with an error instead.
    auto const old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &limited);
    Settings loaded = load_settings(path);
    ::setrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, old_handler);
    // The loaded port is still corrected, 4002 to 7497, even though the rewrite failed.
    EXPECT_EQ(loaded, make_settings("ibkr", "h", 7497, 5));
    EXPECT_EQ(read_file(path), stored) << "the old file stays whole";
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1) << "no copy left";
}

TEST(SettingsFile, WriteReplacesTheWholeFile)
{
    TempFolder folder;
    fs::path path = folder.path() / "settings.json";
    write_file(path, std::string(5000, 'x'));
    ASSERT_TRUE(write_settings_file(path, Settings {}));
    EXPECT_EQ(read_file(path), settings_json(Settings {}));
    // A path inside a folder that does not exist makes the write fail with the system's error
    // text, not an exception.
    auto failed = write_settings_file(folder.path() / "missing" / "settings.json", Settings {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "No such file or directory");
}

// What save_settings does to the connection, the feeds, the last failure and the events, with a
// fake TWS to connect to.
class SaveSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings file goes in a conf folder that is not yet there, and the port is the fake
        // TWS's, so a reconnect reaches it.
        m_app = std::make_shared<App>(m_folder.path() / "conf" / "settings.json", m_folder.path() / "bars",
            runtime::Sender<Tick>(), make_settings("ibkr", "127.0.0.1", m_tws.port(), 21));
        manage(m_app);
        // A failure fresh enough to answer every caller, unless it is forgotten.
        broker::last_failure().set(runtime::steady_clock().now(), "Waiting for TWS login…");
    }
    void TearDown() override { broker::last_failure().clear(); }

    // Puts a connection to the fake TWS into the slot and a sleeping feed task into the registry.
    std::pair<std::shared_ptr<market::Connection>, runtime::TaskHandle> add_connection_and_feed()
    {
        auto connection = pemola::testing::connect_to_fake(m_tws, 5);
        *m_app->connection.try_lock().value() = connection;
        // Nothing advances m_clock in these tests, so this task sleeps until it is aborted.
        runtime::TaskHandle feed = runtime::spawn("feed", [](runtime::ManualClock& clock) -> asio::awaitable<void> {
            co_await clock.sleep_for(std::chrono::hours(1));
        }(m_clock));
        (*m_app->feeds.try_lock().value())["ES"] = broker::Feed { feed, 2, 1, broker::Stream::EveryTrade };
        return { connection, feed };
    }

    TempFolder m_folder;
    tws::fake::FakeTws m_tws;
    runtime::ManualClock m_clock;
    std::shared_ptr<App> m_app;
    // Collects the status events sent during the test, compared below against status_event values.
    pemola::testing::EventRecorder m_events;
};

TEST_F(SaveSettings, SimulatedSourceDropsTheConnectionAndFeedsAndAnnouncesItself)
{
    auto [connection, feed] = add_connection_and_feed();
    Settings next = make_settings("sim", "127.0.0.1", 7497, 4);
    EXPECT_EQ(runtime::block_on(save_settings(*m_app, next)), CommandResult("null"));

    // A sim source writes the file, replaces the settings, empties the connection slot, shuts the
    // old connection down and clears the feeds.
    EXPECT_EQ(read_file(m_app->settings_path), settings_json(next));
    EXPECT_EQ(*m_app->settings.try_lock().value(), next);
    EXPECT_EQ(*m_app->connection.try_lock().value(), nullptr);
    EXPECT_FALSE(connection->is_connected()) << "the old connection was not shut down";
    EXPECT_TRUE(m_app->feeds.try_lock().value()->empty());
    // The feed sleeps on a clock that is never advanced, so its finishing shows that the save
    // aborted it.
    EXPECT_TRUE(feed.wait_finished(std::chrono::seconds(20)));
    EXPECT_FALSE(broker::last_failure().get()) << "the last failure was not forgotten";
    EXPECT_EQ(m_events.events(), (std::vector { pemola::testing::status_event("ok", "Sim prices (made up)") }));
}

TEST_F(SaveSettings, BrokerSourceForgetsTheLastFailureAndConnectsAgain)
{
    // Source "SIM" in capitals is not taken as the simulated source: the events show a connection
    // to the fake TWS.
    Settings next = make_settings("SIM", "127.0.0.1", m_tws.port(), 21);
    EXPECT_EQ(runtime::block_on(save_settings(*m_app, next)), CommandResult("null"));
    EXPECT_EQ(m_events.events(),
        (std::vector {
            pemola::testing::status_event("connecting", fmt::format("Connecting to TWS on port {}…", m_tws.port())),
            pemola::testing::status_event("ok", broker::connected_text(m_tws.port())) }));
    // After the save the slot holds a new connection, and that connection is connected.
    auto reconnected = *m_app->connection.try_lock().value();
    ASSERT_NE(reconnected, nullptr);
    EXPECT_TRUE(reconnected->is_connected());
}

TEST_F(SaveSettings, AFolderThatCannotBeCreatedChangesNothing)
{
    // The settings folder's place is taken by a file.
    write_file(m_app->settings_path.parent_path(), "not a folder");
    auto [connection, feed] = add_connection_and_feed();
    CommandResult result = runtime::block_on(save_settings(*m_app, make_settings("sim", "h", 1, 1)));
    ASSERT_FALSE(result);
    // The reply is the system message for ENOTDIR, from trying to create the settings folder where
    // a file stands.
    EXPECT_EQ(result.error(), std::error_code(ENOTDIR, std::system_category()).message());
    // get_settings still answers the old values, and the connection, the feed, the last failure
    // and the events are all unchanged.
    EXPECT_EQ(testing::call("get_settings", "{}"),
        testing::Answer::success(
            fmt::format(R"({{"source":"ibkr","host":"127.0.0.1","port":{},"client_id":21}})", m_tws.port())));
    EXPECT_EQ(*m_app->connection.try_lock().value(), connection);
    EXPECT_TRUE(connection->is_connected());
    EXPECT_EQ(m_app->feeds.try_lock().value()->size(), 1u);
    EXPECT_TRUE(broker::last_failure().get());
    EXPECT_TRUE(m_events.events().empty());
    // The feed sleeps on the fixture's clock: it must be gone before the fixture is.
    feed.abort();
    EXPECT_TRUE(feed.wait_finished(std::chrono::seconds(20)));
}

TEST_F(SaveSettings, ThroughTheDispatcherThenReadBack)
{
    // This fixture has no SavedBodies member, so the test holds one itself around its dispatcher
    // calls.
    testing::SavedBodies saved;
    EXPECT_EQ(testing::call("save_settings", R"({"settings":["sim","h",7497,8]})"), testing::Answer::success("null"));
    EXPECT_EQ(testing::call("get_settings", "{}"),
        testing::Answer::success(R"({"source":"sim","host":"h","port":7497,"client_id":8})"));
    // Reading the file back shows the dispatcher path wrote the file, not only the App's copy of
    // the settings.
    EXPECT_EQ(load_settings(m_app->settings_path), make_settings("sim", "h", 7497, 8));
}

} // namespace
} // namespace pemola::app
