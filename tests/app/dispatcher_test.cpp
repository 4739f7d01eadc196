/*
 * Drives the command dispatcher end to end through the call helpers. Each test registers an App
 * with manage(), may replace entries of the process-wide body table, then sends JSON argument text
 * by command name and compares the reply. The fixture installs a fresh App before every test, and
 * its SavedBodies member puts the body table back afterwards, so a replaced body does not leak
 * into later tests. Tests on made-up prices call manage_sim_app, which replaces the fixture's App,
 * and then register the real feed, history or shell bodies. OpenUrl checks the link filter
 * directly, without the dispatcher.
 */
#include "app/app.h"
#include "app/dispatcher.h"
#include "app/history_commands.h"
#include "app/live_prices.h"
#include "app/shell_commands.h"
#include "common/eastern_time.h"
#include "dispatcher_support.h"
#include "history/bar_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>

namespace pemola::app {
namespace {

using testing::Answer;
using testing::call;

// An application on made-up prices, the one the commands act on.
std::shared_ptr<App> manage_sim_app()
{
    // Source "sim" gives the made-up prices; the manage() call below makes this App the one the
    // dispatched commands act on, replacing the fixture's.
    Settings settings;
    settings.source = "sim";
    auto app =
        std::make_shared<App>("/nonexistent/settings.json", "/nonexistent/bars", runtime::Sender<Tick>(), settings);
    // Returned as well as registered, so a test can look into its feeds while the dispatcher works
    // on the same object.
    manage(app);
    return app;
}

class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override
    {
        Settings settings;
        settings.port = 7497;
        manage(std::make_shared<App>(
            "/nonexistent/settings.json", "/nonexistent/bars", runtime::Sender<Tick>(), settings));
    }

    // Its destructor runs after each test and restores the body table that the tests below
    // overwrite.
    testing::SavedBodies m_saved;
};

TEST_F(Dispatcher, TheTableHoldsExactlyTheseNames)
{
    // The whole sequence is compared, not just membership, so adding, removing or reordering a
    // command in the table fails this test.
    std::vector<std::string_view> names(command_names().begin(), command_names().end());
    EXPECT_EQ(names,
        (std::vector<std::string_view> { "get_settings", "save_settings", "cached", "history", "get_levels", "fills",
            "subscribe", "unsubscribe", "restart_feed", "gateway_info", "open_tws", "pick_folder", "update_check",
            "update_install", "save_snapshot", "show_snapshot", "open_url" }));
}

TEST_F(Dispatcher, EveryCommandIsDispatchedWithValidArguments)
{
    // Bodies that belong to later work answer that they are not there yet; the arguments have been
    // read and checked before that.
    struct Case {
        const char* name;
        const char* args;
        Answer expected;
    };
    // Each argument text is valid for its command, so any failure here comes from the body, not
    // from reading. open_url is given a link off the allowed prefix, so its expected reply is the
    // refusal text.
    const Case cases[] = {
        { "get_settings", "{}", Answer::success(R"({"source":"ibkr","host":"127.0.0.1","port":7497,"client_id":21})") },
        { "cached", R"({"symbol":"ES","tf":"5","ext":true})", Answer::failure("cached is not available yet") },
        { "history", R"({"symbol":"ES","tf":"1s","ext":false})", Answer::failure("history is not available yet") },
        { "get_levels", R"({"symbol":"SPX"})", Answer::failure("get_levels is not available yet") },
        { "fills", R"({"symbol":"SPX"})", Answer::failure("fills is not available yet") },
        { "subscribe", R"({"symbol":"NQ","chart":true})", Answer::failure("subscribe is not available yet") },
        { "unsubscribe", R"({"symbol":"NQ"})", Answer::failure("unsubscribe is not available yet") },
        { "restart_feed", R"({"symbol":"NQ","why":"quiet for 30 s"})",
            Answer::failure("restart_feed is not available yet") },
        { "gateway_info", "{}", Answer::failure("gateway_info is not available yet") },
        { "open_tws", "{}", Answer::failure("open_tws is not available yet") },
        { "pick_folder", "{}", Answer::failure("pick_folder is not available yet") },
        { "update_check", "{}", Answer::failure("update_check is not available yet") },
        { "update_install", "{}", Answer::failure("update_install is not available yet") },
        { "save_snapshot", R"({"name":"a.png","data":""})", Answer::failure("save_snapshot is not available yet") },
        { "show_snapshot", R"({"path":"/tmp/a.png"})", Answer::failure("show_snapshot is not available yet") },
        { "open_url", R"({"url":"https://elsewhere.example/"})", Answer::failure("That link isn't allowed") },
    };
    for (const Case& c : cases) {
        // The loop shares one EXPECT line, so the trace tags any failure with the command name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call(c.name, c.args), c.expected);
    }
}

TEST_F(Dispatcher, NamesAreMatchedExactly)
{
    // Case changes, surrounding blanks, a shortened name, a trailing newline, the empty name and a
    // plugin-style name must all fall through. handled stays false because send_call got no future
    // and call returned a default Answer.
    for (const char* name :
        { "Fills", "FILLS", "fills ", " fills", "get_setting", "get_settings\n", "", "plugin:app|version" }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(call(name, "{}").handled);
    }
}

TEST_F(Dispatcher, ArgumentFaultsEndTheCallBeforeTheBody)
{
    // Counts how often any replaced body was entered; it must still be zero after every argument
    // fault.
    std::atomic<int> bodies_run = 0;
    // One lambda serves several task commands: its auto first parameter takes each command's own
    // argument type.
    auto task_body = [&](auto, CommandCall) -> asio::awaitable<CommandResult> {
        ++bodies_run;
        co_return "null";
    };
    CommandBodies& bodies = command_bodies();
    bodies.history = task_body;
    bodies.subscribe = task_body;
    bodies.restart_feed = task_body;
    bodies.save_settings = task_body;
    // save_snapshot's body is a plain function returning CommandResult, not an awaitable, so it
    // needs a lambda of its own.
    bodies.save_snapshot = [&](SaveSnapshotArgs, CommandCall) -> CommandResult {
        ++bodies_run;
        return "null";
    };

    // args set to nullopt stands for a call that carries no argument text at all.
    struct Case {
        const char* name;
        const char* command;
        std::optional<std::string> args;
        std::string error;
    };
    // Errors read "invalid args `key` for command `name`: reason", naming the first key that
    // fails. No argument text and a non-object both read like an empty object, so symbol is
    // reported missing. For restart_feed with {}, symbol is reported first. Settings may be an
    // object or a four-element array; port must be an integer within u16 and client id within i32.
    // A whole number written with a fraction, such as 7496.0, is still refused.
    const Case cases[] = {
        { "missing required key", "history", R"({"symbol":"ES","tf":"5"})",
            "invalid args `ext` for command `history`: command history missing required key ext" },
        { "keys are read in table order", "restart_feed", "{}",
            "invalid args `symbol` for command `restart_feed`: command restart_feed missing required key symbol" },
        { "no argument object", "history", std::nullopt,
            "invalid args `symbol` for command `history`: command history missing required key symbol" },
        { "argument text that is not an object", "history", "[1,2]",
            "invalid args `symbol` for command `history`: command history missing required key symbol" },
        { "number for a string", "subscribe", R"({"symbol":5})",
            "invalid args `symbol` for command `subscribe`: invalid type: integer `5`, expected a string" },
        { "null for a required string", "history", R"({"symbol":null,"tf":"5","ext":true})",
            "invalid args `symbol` for command `history`: invalid type: null, expected a string" },
        { "string for a boolean", "history", R"({"symbol":"ES","tf":"5","ext":"true"})",
            R"(invalid args `ext` for command `history`: invalid type: string "true", expected a boolean)" },
        { "wrong type for an optional boolean", "subscribe", R"({"symbol":"ES","chart":1})",
            "invalid args `chart` for command `subscribe`: invalid type: integer `1`, expected a boolean" },
        { "wrong type for an optional string", "save_snapshot", R"({"name":"a.png","data":"","place":["x"]})",
            "invalid args `place` for command `save_snapshot`: invalid type: sequence, expected a string" },
        { "float for a string", "restart_feed", R"({"symbol":"ES","why":2.5})",
            "invalid args `why` for command `restart_feed`: invalid type: floating point `2.5`, expected a string" },
        { "object for a string", "subscribe", R"({"symbol":{}})",
            "invalid args `symbol` for command `subscribe`: invalid type: map, expected a string" },
        { "settings port out of range", "save_settings",
            R"({"settings":{"source":"ibkr","host":"127.0.0.1","port":-1,"client_id":21}})",
            "invalid args `settings` for command `save_settings`: invalid value: integer `-1`, expected u16" },
        { "settings port too large", "save_settings",
            R"({"settings":{"source":"ibkr","host":"127.0.0.1","port":65536,"client_id":21}})",
            "invalid args `settings` for command `save_settings`: invalid value: integer `65536`, expected u16" },
        { "settings client id too large", "save_settings",
            R"({"settings":{"source":"ibkr","host":"h","port":7496,"client_id":2147483648}})",
            "invalid args `settings` for command `save_settings`: invalid value: integer `2147483648`, expected i32" },
        { "settings port with a fraction", "save_settings",
            R"({"settings":{"source":"ibkr","host":"h","port":7496.0,"client_id":21}})",
            "invalid args `settings` for command `save_settings`: invalid type: floating point `7496.0`, expected u16" },
        { "settings port as a string", "save_settings",
            R"({"settings":{"source":"ibkr","host":"h","port":"7496","client_id":21}})",
            R"(invalid args `settings` for command `save_settings`: invalid type: string "7496", expected u16)" },
        { "settings first absent field in key order", "save_settings",
            R"({"settings":{"client_id":21,"source":"ibkr"}})",
            "invalid args `settings` for command `save_settings`: missing field `host`" },
        { "settings not a record", "save_settings", R"({"settings":"ibkr"})",
            R"(invalid args `settings` for command `save_settings`: invalid type: string "ibkr", expected struct Settings)" },
        { "settings array of three", "save_settings", R"({"settings":["sim","h",7496]})",
            "invalid args `settings` for command `save_settings`: invalid length 3, expected struct Settings with 4 elements" },
        { "settings missing", "save_settings", "{}",
            "invalid args `settings` for command `save_settings`: command save_settings missing required key settings" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call(c.command, c.args), Answer::failure(c.error));
    }
    // Checked after all cases: any body run means an argument fault slipped through to a body.
    EXPECT_EQ(bodies_run, 0);
}

TEST_F(Dispatcher, BodiesReceiveTheArgumentsAsRead)
{
    // The bodies may run off the test thread, so record and the reads below share this lock.
    std::mutex seen_mutex;
    std::vector<std::string> seen;
    auto record = [&](std::string line) {
        std::lock_guard lock(seen_mutex);
        seen.push_back(std::move(line));
    };
    CommandBodies& bodies = command_bodies();
    // c.window_label carries the window given to call ("pop-3" below), and c.command the name the
    // call was sent with.
    bodies.subscribe = [&](SubscribeArgs a, CommandCall c) -> asio::awaitable<CommandResult> {
        record(c.command + " " + a.symbol + (a.chart ? " chart" : " plain") + " from " + c.window_label);
        co_return "null";
    };
    bodies.history = [&](BarsArgs a, CommandCall) -> asio::awaitable<CommandResult> {
        record("history " + a.symbol + " " + a.tf + (a.ext ? " ext" : " rth"));
        co_return "[]";
    };
    bodies.save_settings = [&](SettingsArgs a, CommandCall) -> asio::awaitable<CommandResult> {
        const Settings& s = a.settings;
        record("save " + s.source + " " + s.host + " " + std::to_string(s.port) + " " + std::to_string(s.client_id));
        co_return "null";
    };
    bodies.save_snapshot = [&](SaveSnapshotArgs a, CommandCall) -> CommandResult {
        record("snapshot " + a.name + " " + a.place.value_or("<none>") + " " + a.dir.value_or("<none>"));
        return "\"/tmp/x.png\"";
    };

    struct Case {
        const char* name;
        const char* command;
        const char* args;
        std::string seen;
    };
    // Absent and null optional booleans both read as false. Unknown keys, however nested, are
    // ignored, and key order does not matter. Settings take an object with extra keys, or a
    // four-value array in source, host, port, client id order, and source keeps its case. Null
    // optional strings read as absent.
    const Case cases[] = {
        { "chart absent", "subscribe", R"({"symbol":"ES"})", "subscribe ES plain from pop-3" },
        { "chart null", "subscribe", R"({"symbol":"ES","chart":null})", "subscribe ES plain from pop-3" },
        { "chart true", "subscribe", R"({"symbol":"ES","chart":true})", "subscribe ES chart from pop-3" },
        { "unknown keys ignored", "subscribe", R"({"symbol":"ES","chart":false,"extra":{"deep":[1,null]}})",
            "subscribe ES plain from pop-3" },
        { "history", "history", R"({"ext":true,"tf":"D","symbol":"SPY"})", "history SPY D ext" },
        { "settings object in any order", "save_settings",
            R"({"settings":{"client_id":-5,"port":0,"host":"::1","source":"SIM","other":1}})", "save SIM ::1 0 -5" },
        { "settings array", "save_settings", R"({"settings":["sim","10.0.0.2",7497,2147483647]})",
            "save sim 10.0.0.2 7497 2147483647" },
        { "optional strings null", "save_snapshot", R"({"name":"a.png","data":"","place":null,"dir":null})",
            "snapshot a.png <none> <none>" },
        { "optional strings given", "save_snapshot", R"({"name":"a.png","data":"","place":"folder","dir":"/x"})",
            "snapshot a.png folder /x" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared without the lock: call waited for the previous reply, and the body records
        // before it replies, so no body is running here.
        seen.clear();
        Answer answer = call(c.command, c.args, "pop-3");
        // On failure, the support header's operator<< prints the whole reply.
        EXPECT_TRUE(answer.ok) << answer;
        std::lock_guard lock(seen_mutex);
        // Exactly one line per call: the body ran once, with the arguments as read.
        EXPECT_EQ(seen, std::vector<std::string> { c.seen });
    }
}

TEST_F(Dispatcher, AnExceptionInABodyBecomesAnErrorReply)
{
    CommandBodies& bodies = command_bodies();
    // A throw from a coroutine body and a throw from a plain body both reach the caller as failure
    // replies carrying the exception's text.
    bodies.fills = [](SymbolArgs, CommandCall) -> asio::awaitable<CommandResult> {
        throw std::runtime_error("executions request failed");
        // This unreachable co_return is what makes the lambda a coroutine. Without it, the throw
        // would happen as soon as the body is called, not inside the awaitable.
        co_return "[]";
    };
    bodies.show_snapshot = [](ShowSnapshotArgs, CommandCall) -> CommandResult {
        throw std::runtime_error("no file manager");
    };
    bodies.get_levels = [](SymbolArgs a, CommandCall) -> asio::awaitable<CommandResult> {
        // A body can also fail without throwing by returning std::unexpected; the text is passed
        // on unchanged.
        co_return std::unexpected("IBKR history for " + a.symbol + ": timed out");
    };
    EXPECT_EQ(call("fills", R"({"symbol":"ES"})"), Answer::failure("executions request failed"));
    EXPECT_EQ(call("show_snapshot", R"({"path":"/a.png"})"), Answer::failure("no file manager"));
    EXPECT_EQ(call("get_levels", R"({"symbol":"ES"})"), Answer::failure("IBKR history for ES: timed out"));
    // The dispatcher goes on after failures.
    EXPECT_TRUE(call("get_settings", "{}").ok);
}

TEST_F(Dispatcher, TaskCommandsRunInParallel)
{
    // Two calls of one command: the first waits until the second has started.
    std::promise<void> second_started;
    // Shared so the blocking lambda can hold its own copy; a plain std::future cannot be copied
    // into it.
    std::shared_future<void> started = second_started.get_future().share();
    std::atomic<int> calls = 0;
    command_bodies().history = [&](BarsArgs a, CommandCall) -> asio::awaitable<CommandResult> {
        // The second arrival releases the first. If history calls ran one at a time, the second
        // would never start, and both calls would end in "<no reply>" after 20 seconds.
        if (++calls == 2)
            second_started.set_value();
        else {
            // started.wait() blocks its thread, so it is handed to run_blocking and awaited, not
            // called inside the coroutine.
            auto waited = runtime::run_blocking([started] { started.wait(); });
            co_await std::move(waited);
        }
        co_return "\"" + a.symbol + "\"";
    };
    std::future<Answer> first =
        std::async(std::launch::async, [] { return call("history", R"({"symbol":"A","tf":"5","ext":true})"); });
    // Spins until the first body has been entered, so the call below is surely the second arrival.
    while (calls.load() == 0)
        std::this_thread::yield();
    EXPECT_EQ(call("history", R"({"symbol":"B","tf":"5","ext":true})"), Answer::success("\"B\""));
    // The first reply can only come after the second body has started, so it is collected last.
    EXPECT_EQ(first.get(), Answer::success("\"A\""));
}

TEST_F(Dispatcher, FeedCommandsTakeEffectInCallOrder)
{
    // The real feed bodies replace the placeholders that answered "not available yet", and they
    // act on this sim App.
    auto app = manage_sim_app();
    register_feed_commands();

    // Sent back to back, as a page that opens and closes charts quickly does; a restart between
    // finds its feed only if it did not overtake the subscribe.
    std::vector<std::pair<std::string, std::future<Answer>>> answers;
    // 200 rounds of subscribe, restart and unsubscribe, 600 calls in all, all sent before any
    // reply is awaited.
    for (int i = 0; i < 200; ++i) {
        for (auto const& [command, args] : { std::pair { "subscribe", R"({"symbol":"ES","chart":true})" },
                 std::pair { "restart_feed", R"({"symbol":"ES","why":"quiet"})" },
                 std::pair { "unsubscribe", R"({"symbol":"ES","chart":true})" } }) {
            auto answer = testing::send_call(command, args);
            // Stops the test if the dispatcher did not take a call, as there would be no future to
            // wait on.
            ASSERT_TRUE(answer);
            answers.emplace_back(command, std::move(*answer));
        }
    }
    for (auto& [command, answer] : answers) {
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready) << command;
        EXPECT_EQ(answer.get(), Answer::success("null")) << command;
    }
    // An empty feed map means every subscribe was matched by its unsubscribe, in the order sent.
    EXPECT_TRUE(app->feeds.try_lock().value()->empty()) << "a feed was left running";
}

TEST_F(Dispatcher, FeedCommandsPassOnWhetherTheCallerIsAChart)
{
    auto app = manage_sim_app();
    register_feed_commands();

    // A chart and the watchlist on one future; the chart closes, and the watchlist's feed goes back
    // to the normal stream.
    for (auto const& [command, args] :
        { std::pair { "subscribe", R"({"symbol":"ES","chart":true})" }, std::pair { "subscribe", R"({"symbol":"ES"})" },
            std::pair { "unsubscribe", R"({"symbol":"ES","chart":true})" } })
        EXPECT_EQ(call(command, args), Answer::success("null")) << command;
    {
        // Each subscribe adds a subscriber, and chart:true also adds a chart subscriber. After the
        // chart's unsubscribe, one plain subscriber remains and the stream is Normal again.
        auto feeds = app->feeds.try_lock().value();
        ASSERT_EQ(feeds->count("ES"), 1u);
        broker::Feed const& feed = feeds->at("ES");
        EXPECT_EQ(feed.subscribers, 1u);
        EXPECT_EQ(feed.chart_subscribers, 0u);
        EXPECT_EQ(feed.stream, broker::Stream::Normal);
    }
    // The last plain unsubscribe removes the ES entry altogether.
    EXPECT_EQ(call("unsubscribe", R"({"symbol":"ES"})"), Answer::success("null"));
    EXPECT_TRUE(app->feeds.try_lock().value()->empty());
}

TEST_F(Dispatcher, HistoryCommandPassesOnTheSessionChoice)
{
    auto app = manage_sim_app();
    register_history_commands();

    // The made-up bars of a stock keep to the regular session unless ext asks for all hours.
    auto bars_outside_regular_hours = [](char const* args) {
        Answer const answer = call("history", args);
        EXPECT_TRUE(answer.ok) << answer.body;
        std::size_t outside = 0;
        // The reply body is read back as bars, and each bar's start is turned into Eastern-time
        // minutes of the day.
        for (history::Bar const& bar : history::parse_cached_bars(answer.body)) {
            std::uint32_t const minute = common::et_minutes(bar.time_s);
            // The regular session is minutes 570 (09:30) up to but not including 960 (16:00), so a
            // bar stamped 16:00 counts as outside.
            outside += minute < 9 * 60 + 30 || minute >= 16 * 60;
        }
        return outside;
    };
    EXPECT_EQ(bars_outside_regular_hours(R"({"symbol":"SPY","tf":"5","ext":false})"), 0u);
    // With ext true, at least one bar must fall outside those hours, which shows the flag reached
    // the simulated source.
    EXPECT_GT(bars_outside_regular_hours(R"({"symbol":"SPY","tf":"5","ext":true})"), 0u);
}

TEST(OpenUrl, OnlyLinksUnderTheAllowedPrefixAreOpened)
{
    // Links are built from the configured prefix, not a fixed one. It must end in '/' so that
    // dropping one character gives a shorter link that does not match.
    const std::string prefix(allowed_url_prefix());
    ASSERT_TRUE(prefix.ends_with("/"));
    std::string scheme = prefix.substr(0, prefix.find("://"));
    // after_scheme keeps the "://", so swapping only the scheme keeps the same host and path.
    std::string after_scheme = prefix.substr(prefix.find("://"));
    std::string capital_host = prefix;
    // Upper-cases the first host character, three past "://". Matching is on exact bytes, so a
    // change of case in the host is refused.
    capital_host[prefix.find("://") + 3] = static_cast<char>(std::toupper(capital_host[prefix.find("://") + 3]));

    struct Case {
        std::string name;
        std::string url;
        bool allowed;
    };
    // Allowed links go to the opener unchanged, trailing spaces included. Anything not starting
    // with the exact prefix, including a leading blank and the empty text, is refused before the
    // opener is called.
    const Case cases[] = {
        { "exactly the prefix", prefix, true },
        { "a page under it", prefix + "help/tws-setup?x=1#api", true },
        { "spaces after it are passed on", prefix + "  two spaces", true },
        { "shorter than the prefix", prefix.substr(0, prefix.size() - 1), false },
        { "other scheme", (scheme == "https" ? "http" : "https") + after_scheme, false },
        { "capital letter in the host", capital_host, false },
        { "leading blank", " " + prefix, false },
        { "other site", "https://elsewhere.example/", false },
        { "empty", "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> opened;
        // The opener only records, which lets each case tell whether open_url called it and with
        // which text.
        UrlOpener opener = [&](const std::string& url) -> std::expected<void, std::string> {
            opened.push_back(url);
            return {};
        };
        // Prefix and opener are passed in, so the filter is tested without the dispatcher or a
        // real opener.
        CommandResult result = open_url(c.url, prefix, opener);
        if (c.allowed) {
            EXPECT_EQ(result, CommandResult("null"));
            EXPECT_EQ(opened, std::vector<std::string> { c.url });
        } else {
            EXPECT_EQ(result, CommandResult(std::unexpected("That link isn't allowed")));
            EXPECT_TRUE(opened.empty());
        }
    }
}

TEST_F(Dispatcher, OpenUrlRepliesTheOpenersFailure)
{
    // open_url_body wraps an opener into a body for the table, and the opener's error text becomes
    // the reply unchanged.
    command_bodies().open_url = open_url_body([](const std::string&) -> std::expected<void, std::string> {
        return std::unexpected("No application is registered as handling this file");
    });
    // The prefix itself is an allowed link, so the call gets past the filter to the opener.
    std::string args = R"({"url":")" + std::string(allowed_url_prefix()) + R"("})";
    EXPECT_EQ(call("open_url", args), Answer::failure("No application is registered as handling this file"));
    command_bodies().open_url =
        open_url_body([](const std::string&) -> std::expected<void, std::string> { return {}; });
    // A second replacement within the same test shows that the opener's success is answered as
    // "null".
    EXPECT_EQ(call("open_url", args), Answer::success("null"));
}

TEST_F(Dispatcher, PickFolderAnswersTheChosenFolderAsTextOrNull)
{
    struct Case {
        std::string name;
        std::optional<std::string> chosen; // nothing: the dialog was cancelled
        Answer answer;
    };
    // A valid UTF-8 name is answered as a JSON string with its non-ASCII bytes left unescaped. A
    // name that is not UTF-8 is answered as null, the same as a cancel.
    const Case cases[] = {
        { "cancelled", std::nullopt, Answer::success("null") },
        { "a folder", "/home/me/charts", Answer::success(R"("/home/me/charts")") },
        { "a folder named in UTF-8", "/home/me/Gr\xC3\xBC\xC3\x9F",
            Answer::success("\"/home/me/Gr\xC3\xBC\xC3\x9F\"") },
        // The page could only be told another name, one that names no folder: as good as none.
        { "a folder whose name is not UTF-8", "/home/me/Bilder-\xE4", Answer::success("null") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared per case, so it holds only this call's request.
        std::vector<std::pair<std::string, std::string>> asked;
        // register_shell_commands takes a folder dialog and a URL opener. This dialog stub calls
        // done at once with the case's choice.
        register_shell_commands(
            [&](const std::string& parent, const std::string& title,
                std::function<void(std::optional<std::string>)> done) {
                asked.emplace_back(parent, title);
                done(c.chosen);
            },
            [](const std::string&) -> std::expected<void, std::string> { return {}; });
        EXPECT_EQ(call("pick_folder", "{}", "pop-3"), c.answer);
        // The dialog is asked once per call, with the calling window's label as parent and a fixed
        // title.
        EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>> { { "pop-3", "Save snapshots to" } }));
    }
}

} // namespace
} // namespace pemola::app
