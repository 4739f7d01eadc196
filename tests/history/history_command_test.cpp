// The history and cached commands without a broker: the simulated source, and what cached reads.

#include "history/bar_cache.h"
#include "history/fills.h"
#include "history/history_command.h"
#include "history/key_levels.h"
#include "history/levels.h"
#include "history/sim_bars.h"
#include "market/symbols.h"
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>

namespace pemola::history {
namespace {

// Wednesday 10 July 2024, 12:00:30 New York.
constexpr std::int64_t fixed_now = 1720627230;
// Every env() shares this clock, pinned at fixed_now in milliseconds, so simulated answers are
// made at fixed_now and can be rebuilt in the test with sim_history(..., fixed_now).
const runtime::PinnedWallClock fixed_clock { fixed_now * 1000 };

// Stands in as the source question of a CommandEnv: the coroutine just returns the flag that env()
// captured, so one env always answers simulated and another always answers broker.
asio::awaitable<bool> answer(bool sim) { co_return sim; }
// Broker factory that never connects: any command path that asks for a connection gets this error
// text instead.
asio::awaitable<std::expected<std::shared_ptr<market::Connection>, std::string>> no_broker()
{
    co_return std::unexpected(std::string("the broker must not be asked"));
}

// Each test gets its own temporary root with the bar cache below it, and the destructor deletes
// the whole tree.
class Commands : public ::testing::Test {
protected:
    Commands()
    {
        // Process id plus a per-process counter keeps directories apart between tests in one run
        // and between parallel runs, e.g. pid 4321 on its third fixture gives
        // pemola-commands-test-4321-2.
        static std::atomic<int> counter { 0 };
        root =
            std::filesystem::temp_directory_path() / fmt::format("pemola-commands-test-{}-{}", ::getpid(), counter++);
        bars_dir = root / "bars";
    }
    ~Commands() override { std::filesystem::remove_all(root); }

    // Builds the command environment from the cache directory, a source question fixed to sim, the
    // refusing broker factory and the shared pinned clock; sim is captured by value so each env
    // keeps its own answer.
    CommandEnv env(bool sim)
    {
        return { bars_dir, [sim] { return answer(sim); }, [] { return no_broker(); }, &fixed_clock };
    }

    // Drives the command's awaitable to completion on the runtime and hands back its JSON text or
    // error.
    template <class Call> JsonResult run(Call call) { return runtime::block_on(std::move(call)); }

    std::filesystem::path root;
    std::filesystem::path bars_dir;
};

TEST_F(Commands, SimulatedHistoryTouchesNoFile)
{
    // One ES five-minute all-hours bar goes into the cache so the test can show that simulated
    // history neither rewrites nor adds cache files.
    const std::vector<Bar> cached { { 1720000000, 1, 2, 0.5, 1.5, 9 } };
    ASSERT_TRUE(write_cached_bars(bar_cache_path(bars_dir, "ES", Timeframe::Minute5, Hours::Extended), cached));
    // The name bar_cache_path gives for ES, Minute5 and Extended; its write time is compared at
    // the end.
    const auto before = std::filesystem::last_write_time(bars_dir / "v2_ES_5_ext.json");

    struct Case {
        const char* symbol;
        const char* tf;
        bool ext;
    };
    // The padded " /es " must be cleaned to ES, and the seconds and weekly codes show that
    // simulated history accepts codes that have no cache file.
    for (const Case& c : { Case { " /es ", "5", true }, Case { "SPY", "15s", false }, Case { "SPX", "W", true } }) {
        SCOPED_TRACE(std::string(c.symbol) + " " + c.tf);
        JsonResult reply = run(history_command(env(true), c.symbol, c.tf, (c.ext ? Hours::Extended : Hours::Regular)));
        ASSERT_TRUE(reply.has_value()) << reply.error();
        // The expected reply is rebuilt from the cleaned symbol and parsed timeframe, so the
        // command must clean and parse them the same way.
        auto clean = market::clean_symbol(c.symbol);
        EXPECT_EQ(*reply,
            bars_json(
                sim_history(*clean, *parse_timeframe(c.tf), (c.ext ? Hours::Extended : Hours::Regular), fixed_now)));
        EXPECT_NE(*reply, "[]");
    }
    // Unchanged write time plus a single directory entry show the simulated calls read and wrote
    // nothing in the cache.
    EXPECT_EQ(std::filesystem::last_write_time(bars_dir / "v2_ES_5_ext.json"), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(bars_dir), {}), 1);

    // The timeframe is refused before the source is looked at: the same text for both sources.
    for (bool sim : { true, false }) {
        JsonResult refused = run(history_command(env(sim), "ES", "d", Hours::Extended));
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), "unknown timeframe d");
    }
    // The inner space makes the text no symbol, and the error quotes the text as given, spaces and
    // all.
    JsonResult bad_symbol = run(history_command(env(true), "E S", "5", Hours::Extended));
    ASSERT_FALSE(bad_symbol.has_value());
    EXPECT_EQ(bad_symbol.error(), "\"E S\" is not a symbol");
}

TEST_F(Commands, CachedReadsOnlyTheFileOfOneOfTheTenCodes)
{
    const std::vector<Bar> ext_bars { { 1720000000, 1, 2, 0.5, 1.5, 9 }, { 1720000060, 1.5, 2, 1, 1.25, 3 } };
    const std::vector<Bar> rth_bars { { 1720000000, 7, 8, 6, 7.5, 1 } };
    // The same symbol and daily code get one file per session kind with different bars, so each
    // reply shows which file was read.
    ASSERT_TRUE(write_cached_bars(bar_cache_path(bars_dir, "BRK.B", Timeframe::Day, Hours::Extended), ext_bars));
    ASSERT_TRUE(write_cached_bars(bar_cache_path(bars_dir, "BRK.B", Timeframe::Day, Hours::Regular), rth_bars));

    struct Case {
        const char* name;
        bool sim;
        const char* symbol;
        const char* tf;
        bool ext;
        std::string expected;
    };
    // Only an unusable symbol is an error; an unknown or path-like timeframe, a missing file or
    // the simulated source all answer an empty list "[]".
    const Case cases[] = {
        { "all hours", false, "brk.b", "D", true, bars_json(ext_bars) },
        { "regular hours is another file", false, "BRK.B", "D", false, bars_json(rth_bars) },
        { "'/' maps to the same file as '.'", false, "BRK/B", "D", true, bars_json(ext_bars) },
        { "no file yet", false, "BRK.B", "60", true, "[]" },
        { "a seconds code has no file", false, "BRK.B", "1s", true, "[]" },
        { "the simulated source has no cache", true, "BRK.B", "D", true, "[]" },
        { "lower case is no code", false, "BRK.B", "d", true, "[]" },
        { "a path is no code", false, "X", "../../v2_X", true, "[]" },
        { "nor an empty text", false, "X", "", true, "[]" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JsonResult reply = run(cached_command(env(c.sim), c.symbol, c.tf, (c.ext ? Hours::Extended : Hours::Regular)));
        ASSERT_TRUE(reply.has_value()) << reply.error();
        EXPECT_EQ(*reply, c.expected);
    }
    // Unlike a bad timeframe, a symbol that clean_symbol refuses fails the cached command.
    JsonResult refused = run(cached_command(env(false), "TOO-LONG-SYMBOL", "D", Hours::Extended));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "\"TOO-LONG-SYMBOL\" is not a symbol");
}

// With the simulated source the cached command starts making the history, and the history call of
// the same symbol, timeframe and session kind that follows within three seconds answers that one,
// made at the cached call's time; any other call makes its own at its own time.
TEST_F(Commands, SimulatedHistoryIsMadeAheadByTheCachedCall)
{
    struct Call {
        std::int64_t after_ms; // after the cached call
        const char* tf;
        std::int64_t made_after_s; // when the answer's bars were made, after the cached call
    };
    struct Case {
        const char* name;
        const char* symbol; // one per case: the histories made ahead are the process's
        std::vector<Call> history_calls;
    };
    // Traced: ES at 2500 ms is inside three seconds and gets the bars made at +0 s; NQ at 3500 ms
    // is too late and gets bars made at +3 s (whole seconds); YM's second call at 1000 ms finds
    // nothing left and makes its own at +1 s; RTY's 15-minute call makes its own, leaving the
    // 5-minute one for the 2000 ms call.
    const Case cases[] = {
        { "asked soon after: the one made ahead", "ES", { { 2500, "5", 0 } } },
        { "asked too late: made anew", "NQ", { { 3500, "5", 3 } } },
        { "taken once", "YM", { { 1000, "5", 0 }, { 1000, "5", 1 } } },
        { "another timeframe is not taken", "RTY", { { 1000, "15", 1 }, { 2000, "5", 0 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh clock per case, because set_ms below moves it and each case must start at
        // fixed_now.
        runtime::PinnedWallClock clock { fixed_now * 1000 };
        CommandEnv sim_env { bars_dir, [] { return answer(true); }, [] { return no_broker(); }, &clock };
        JsonResult cached = run(cached_command(sim_env, c.symbol, "5", Hours::Extended));
        ASSERT_TRUE(cached.has_value()) << cached.error();
        // With the simulated source the cached reply is empty even though the history is being
        // made in the background.
        EXPECT_EQ(*cached, "[]");
        for (const Call& call : c.history_calls) {
            // Moves the clock to the call's offset after the cached call, which decides whether
            // the made-ahead history is still within its window.
            clock.set_ms(fixed_now * 1000 + call.after_ms);
            JsonResult reply = run(history_command(sim_env, c.symbol, call.tf, Hours::Extended));
            ASSERT_TRUE(reply.has_value()) << reply.error();
            EXPECT_EQ(*reply,
                bars_json(
                    sim_history(c.symbol, *parse_timeframe(call.tf), Hours::Extended, fixed_now + call.made_after_s)))
                << call.after_ms << " ms after, " << call.tf;
        }
    }
    // The answers differ from one second to the next, so the cases above tell them apart.
    EXPECT_NE(bars_json(sim_history("ES", Timeframe::Minute5, Hours::Extended, fixed_now)),
        bars_json(sim_history("ES", Timeframe::Minute5, Hours::Extended, fixed_now + 1)));
}

TEST_F(Commands, SimulatedLevelsAndFills)
{
    // Lower-case "spx" is cleaned to SPX before the simulated levels are made at fixed_now.
    JsonResult levels = run(get_levels_command(env(true), "spx"));
    ASSERT_TRUE(levels.has_value()) << levels.error();
    EXPECT_EQ(*levels, levels_json(sim_levels("SPX", fixed_now)));
    EXPECT_TRUE(levels->starts_with(R"({"pdh":)"));
    // The ending pins the expected move and the ES overnight source that simulated SPX levels
    // carry once the session is open.
    EXPECT_TRUE(levels->ends_with(R"(,"em":38.5,"on_source":"ES"})"));

    // At noon both made-up SPX fills have happened; other symbols have none.
    JsonResult spx = run(fills_command(env(true), "SPX"));
    ASSERT_TRUE(spx.has_value()) << spx.error();
    // Two made-up SPX fills fall before fixed_now on 10 July, so both appear.
    EXPECT_EQ(*spx, fills_json(demo_fills(common::Date(2024, 7, 10), fixed_now)));
    EXPECT_EQ(demo_fills(common::Date(2024, 7, 10), fixed_now).size(), 2u);
    JsonResult es = run(fills_command(env(true), "ES"));
    ASSERT_TRUE(es.has_value()) << es.error();
    EXPECT_EQ(*es, "[]");
    // An empty symbol is refused rather than answered with an empty list.
    JsonResult refused = run(fills_command(env(true), ""));
    EXPECT_FALSE(refused.has_value());
}

} // namespace
} // namespace pemola::history
