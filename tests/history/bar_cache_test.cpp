/*
 * Checks the file cache for price bars. bar_cache_path names one file per symbol, timeframe and
 * session; bars_json writes a list of bars; parse_cached_bars and read_cached_bars read a file
 * back; write_cached_bars replaces it. store_fetched_bars ties these together: it merges freshly
 * fetched bars into what the file holds now, prunes old bars and writes the result under a
 * per-file mutex taken from BarCacheLocks. Reading is all or nothing, so any fault in a file
 * yields an empty list, never part of one.
 */
#include "history/bar_cache.h"
#include "support/temp_folder.h"
#include "test_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace pemola::history {
namespace {

namespace fs = std::filesystem;

using testing::inf_value;
using testing::nan_value;

using pemola::testing::TempFolder;

// Reads the whole file as bytes so the tests can compare the exact text that was written.
std::string file_text(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void put_file(const fs::path& file, std::string_view text)
{
    std::ofstream out(file, std::ios::binary);
    out << text;
}

// Each name starts with "v2_", followed by the symbol with each '.' or '/' replaced by '_' and '-'
// kept, then the timeframe code (5, 60, D, W or 15s), then ext or rth. "ES/" therefore gives "ES_"
// followed by "_60", a double underscore, and "BRK.B" and "BRK/B" share one file.
TEST(BarCachePath, NamesOneFilePerSymbolTimeframeAndSession)
{
    struct Case {
        const char* symbol;
        Timeframe tf;
        bool ext;
        const char* name;
    };
    const Case cases[] = {
        { "ES", Timeframe::Minute5, true, "v2_ES_5_ext.json" },
        { "ES", Timeframe::Minute5, false, "v2_ES_5_rth.json" },
        { "BRK.B", Timeframe::Day, false, "v2_BRK_B_D_rth.json" },
        { "BRK/B", Timeframe::Day, false, "v2_BRK_B_D_rth.json" },
        { "ES/", Timeframe::Hour1, true, "v2_ES__60_ext.json" },
        { "AD-NYSE", Timeframe::Week, true, "v2_AD-NYSE_W_ext.json" },
        { "SPY", Timeframe::Second15, false, "v2_SPY_15s_rth.json" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bar_cache_path("/data/bars", c.symbol, c.tf, (c.ext ? Hours::Extended : Hours::Regular)),
            fs::path("/data/bars") / c.name);
    }
}

// Keys come in the order t, o, h, l, c, v with no spaces. Times are integers, prices and volume
// always carry a decimal mark, and NaN or infinity become null.
TEST(BarsJson, WritesCompactObjectsInFieldOrder)
{
    struct Case {
        const char* name;
        std::vector<Bar> bars;
        const char* json;
    };
    const Case cases[] = {
        { "empty list", {}, "[]" },
        { "whole values get .0", { { 1700000000, 100, 101, 99, 100, 5 } },
            R"([{"t":1700000000,"o":100.0,"h":101.0,"l":99.0,"c":100.0,"v":5.0}])" },
        { "large volume without exponent", { { 0, 7725.25, 7725.5, 7725, 7725.25, 123456789012345.0 } },
            R"([{"t":0,"o":7725.25,"h":7725.5,"l":7725.0,"c":7725.25,"v":123456789012345.0}])" },
        { "negative time, two bars", { { -60, 0.1, 0.2, 0.05, 0.15, 0 }, { 0, 1.5, 2, 1, 1.25, 0.5 } },
            R"([{"t":-60,"o":0.1,"h":0.2,"l":0.05,"c":0.15,"v":0.0},{"t":0,"o":1.5,"h":2.0,"l":1.0,"c":1.25,"v":0.5}])" },
        { "not finite as null", { { 1, nan_value, inf_value, -inf_value, 1, nan_value } },
            R"([{"t":1,"o":null,"h":null,"l":null,"c":1.0,"v":null}])" },
        { "extreme times", { { std::numeric_limits<std::int64_t>::min(), 1, 1, 1, 1, 1 } },
            R"([{"t":-9223372036854775808,"o":1.0,"h":1.0,"l":1.0,"c":1.0,"v":1.0}])" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bars_json(c.bars), c.json);
    }
}

// A bar may be an object with the keys t, o, h, l, c and v in any order among other members, or an
// array of exactly six numbers, and the two forms may be mixed. t must be an integer within int64
// with no decimal point or exponent, while prices and volume may use exponents, and -0 reads as
// time 0. Any fault anywhere discards the whole list, including bars that parsed before it. Such
// faults include a truncated last bar, a repeated key, a null price or a comment.
TEST(ParseCachedBars, ReadsBothFormsAndRefusesAnyFault)
{
    const std::vector<Bar> one { { 1700000000, 7725.25, 7726, 7724.5, 7725, 1200 } };
    const std::vector<Bar> two { { 1700000000, 7725.25, 7726, 7724.5, 7725, 1200 }, { -5, 1, 2, 0.5, 1.5, 0 } };
    const std::vector<Bar> none;
    struct Case {
        const char* name;
        std::string json;
        std::vector<Bar> expected;
    };
    const Case cases[] = {
        { "objects", R"([{"t":1700000000,"o":7725.25,"h":7726.0,"l":7724.5,"c":7725.0,"v":1200.0}])", one },
        { "arrays", R"([[1700000000,7725.25,7726,7724.5,7725,1200],[-5,1,2,0.5,1.5,0]])", two },
        { "mixed forms", R"([{"t":1700000000,"o":7725.25,"h":7726,"l":7724.5,"c":7725,"v":1200},[-5,1,2,0.5,1.5,0]])",
            two },
        { "members in another order", R"([{"v":1200,"c":7725,"l":7724.5,"h":7726,"o":7725.25,"t":1700000000}])", one },
        { "other members skipped whatever their value",
            R"([{"x":[1,{"t":"no"}],"t":1700000000,"o":7725.25,"h":7726,"T":null,"l":7724.5,"c":7725,"tt":"s","v":1200}])",
            one },
        { "escaped member name", R"([{"\u0074":1700000000,"o":7725.25,"h":7726,"l":7724.5,"c":7725,"v":1200}])", one },
        { "white space everywhere", " \r\n\t[ [ 1700000000 , 7725.25 , 7726 , 7724.5 , 7725 , 1.2e3 ] ] \n", one },
        { "empty array", "[]", none },
        { "extreme time and big unsigned volume", R"([[-9223372036854775808,1,1,1,1,18446744073709551615]])",
            { { std::numeric_limits<std::int64_t>::min(), 1, 1, 1, 1, 18446744073709551615.0 } } },
        { "negative zero time", "[[-0,1,1,1,1,1]]", { { 0, 1, 1, 1, 1, 1 } } },

        { "empty text", "", none },
        { "white space only", "  \n", none },
        { "not JSON", "bars", none },
        { "truncated", R"([[1700000000,7725.25,7726,7724.5,7725,1200],[-5,1,2)", none },
        { "trailing text", "[[1,1,1,1,1,1]] x", none },
        { "two values", "[] []", none },
        { "an object at the top", R"({"t":1,"o":1,"h":1,"l":1,"c":1,"v":1})", none },
        { "a number element", "[[1,1,1,1,1,1],5]", none },
        { "a string element", R"([[1,1,1,1,1,1],"bar"])", none },
        { "a null element", "[[1,1,1,1,1,1],null]", none },
        { "five numbers", "[[1,1,1,1,1,1],[1,1,1,1,1]]", none },
        { "seven numbers", "[[1,1,1,1,1,1],[1,1,1,1,1,1,1]]", none },
        { "a string inside the array form", R"([[1,1,1,"1",1,1]])", none },
        { "a null price", "[[1,1,1,null,1,1]]", none },
        { "missing v", R"([{"t":1,"o":1,"h":1,"l":1,"c":1}])", none },
        { "repeated t", R"([{"t":1,"t":2,"o":1,"h":1,"l":1,"c":1,"v":1}])", none },
        { "repeated v", R"([{"t":1,"o":1,"h":1,"l":1,"c":1,"v":1,"v":1}])", none },
        { "t with a decimal point", R"([{"t":1.0,"o":1,"h":1,"l":1,"c":1,"v":1}])", none },
        { "t with an exponent", "[[1e3,1,1,1,1,1]]", none },
        { "t beyond the signed range", "[[9223372036854775808,1,1,1,1,1]]", none },
        { "t below the signed range", "[[-9223372036854775809,1,1,1,1,1]]", none },
        { "t as a string", R"([{"t":"1","o":1,"h":1,"l":1,"c":1,"v":1}])", none },
        { "a price out of the double range", "[[1,1e400,1,1,1,1]]", none },
        { "a malformed skipped member", R"([{"x":tru,"t":1,"o":1,"h":1,"l":1,"c":1,"v":1}])", none },
        { "invalid UTF-8 in a skipped member", "[{\"x\":\"\xFF\",\"t\":1,\"o\":1,\"h\":1,\"l\":1,\"c\":1,\"v\":1}]",
            none },
        { "a comment", "[[1,1,1,1,1,1]] // bars", none },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_cached_bars(c.json), c.expected);
    }
}

// A missing file, a folder, an empty file and a FIFO all give an empty list rather than an error.
TEST(ReadCachedBars, MissingOrUnreadableFilesReadAsEmpty)
{
    TempFolder folder;
    EXPECT_TRUE(read_cached_bars(folder.path() / "missing.json").empty());
    EXPECT_TRUE(read_cached_bars(folder.path()).empty()) << "a folder";
    put_file(folder.path() / "empty.json", "");
    EXPECT_TRUE(read_cached_bars(folder.path() / "empty.json").empty());
    // A FIFO nobody writes to would block a plain open for ever.
    ASSERT_EQ(::mkfifo((folder.path() / "fifo.json").c_str(), 0600), 0);
    EXPECT_TRUE(read_cached_bars(folder.path() / "fifo.json").empty()) << "a FIFO";
}

// The second argument is the largest size to read, in bytes. A file of exactly that size is read,
// and a file one byte over it gives an empty list.
TEST(ReadCachedBars, AFileOverTheLimitIsNotRead)
{
    TempFolder folder;
    const std::string json = R"([[1,1.0,1.0,1.0,1.0,1.0]])";
    put_file(folder.path() / "bars.json", json);
    EXPECT_EQ(read_cached_bars(folder.path() / "bars.json", json.size()).size(), 1u);
    EXPECT_TRUE(read_cached_bars(folder.path() / "bars.json", json.size() - 1).empty());
    EXPECT_EQ(largest_cache_file_bytes, 256u * 1024 * 1024);
}

// Writing creates any missing parent folders, stores exactly bars_json of the bars with no line
// end, and replaces earlier content whole. An empty list is written as [].
TEST(WriteCachedBars, ReplacesTheFileWholeAndReadsBack)
{
    TempFolder folder;
    const fs::path file = folder.path() / "nested" / "bars" / "v2_ES_5_ext.json";
    const std::vector<Bar> first { { 1700000000, 100, 101.25, 99.5, 100.75, 1e7 },
        { 1700000300, 100.75, 102, 100, 101, 3 } };
    ASSERT_TRUE(write_cached_bars(file, first).has_value()) << "creates the folders";
    EXPECT_EQ(file_text(file), bars_json(first)) << "no line end after the list";
    EXPECT_EQ(read_cached_bars(file), first);

    const std::vector<Bar> second { { -1, 1, 1, 1, 1, 0 } };
    ASSERT_TRUE(write_cached_bars(file, second).has_value());
    EXPECT_EQ(read_cached_bars(file), second);

    ASSERT_TRUE(write_cached_bars(file, {}).has_value());
    EXPECT_EQ(file_text(file), "[]");

    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        left.push_back(entry.path().filename());
    // Only the cache file may remain in its folder after three writes, so any temporary file used
    // while writing must be gone.
    EXPECT_EQ(left, std::vector<fs::path> { "v2_ES_5_ext.json" }) << "no temporary file is left behind";
}

// A null in the file would make every bar of it unreadable on the next read, so bars that are not
// finite stay out of the file (they are still answered to the page by bars_json).
TEST(WriteCachedBars, LeavesOutBarsThatAreNotFinite)
{
    TempFolder folder;
    const fs::path file = folder.path() / "v2_ES_1_ext.json";
    const Bar good1 { 60, 1, 2, 0.5, 1.5, 10 };
    const Bar good2 { 180, 1.5, 2, 1, 1.25, 0 };
    const std::vector<Bar> bars { good1, { 120, 1, nan_value, 1, 1, 1 }, { 150, 1, 1, 1, 1, inf_value }, good2 };
    ASSERT_TRUE(write_cached_bars(file, bars).has_value());
    EXPECT_EQ(read_cached_bars(file), (std::vector<Bar> { good1, good2 }));
}

// Two kinds of failure are tested: a plain file where a folder must be, and a folder made
// read-only. Each call returns no value, and in the second case the earlier file still reads back
// unchanged.
TEST(WriteCachedBars, FailureIsReportedAndTheOldFileStays)
{
    TempFolder folder;
    put_file(folder.path() / "plain-file", "x");
    auto blocked = write_cached_bars(folder.path() / "plain-file" / "v2_ES_5_ext.json", {});
    EXPECT_FALSE(blocked.has_value()) << "a file where the folder should be";

    const fs::path file = folder.path() / "v2_ES_5_ext.json";
    const std::vector<Bar> kept { { 1, 1, 1, 1, 1, 1 } };
    ASSERT_TRUE(write_cached_bars(file, kept).has_value());
    fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec);
    const std::vector<Bar> replacement { { 2, 2, 2, 2, 2, 2 } };
    auto refused = write_cached_bars(file, replacement);
    fs::permissions(folder.path(), fs::perms::owner_all);
    if (::geteuid() != 0) { // root writes anywhere
        EXPECT_FALSE(refused.has_value());
        EXPECT_EQ(read_cached_bars(file), kept);
    }
}

TEST(BarCacheLocks, OneMutexPerFile)
{
    BarCacheLocks locks;
    std::mutex* first;
    {
        auto guard = locks.lock("/bars/v2_ES_5_ext.json");
        first = guard.mutex();
        ASSERT_TRUE(guard.owns_lock());
    }
    // The first guard was released at the end of its block before the same path is locked again,
    // because locking a std::mutex that the same thread already holds is not allowed.
    auto again = locks.lock("/bars/v2_ES_5_ext.json");
    auto other = locks.lock("/bars/v2_ES_5_rth.json");
    EXPECT_EQ(again.mutex(), first);
    EXPECT_NE(other.mutex(), first) << "another file is not held up";
}

// The merge keeps the file's bars that are older than the first fetched bar, appends the fetched
// bars, then drops any bar whose time is below keep_start; a bar exactly at keep_start stays. For
// example, with b100, b200 and b300 on file, nothing fetched and keep_start 150, b100 is pruned
// and b200 and b300 remain. CacheUse::Drop ignores the file's bars, and the result is both
// returned and written.
TEST(StoreFetchedBars, MergesIntoTheFileAsItIsNow)
{
    struct Case {
        const char* name;
        std::vector<Bar> in_file;
        std::vector<Bar> fetched;
        std::int64_t keep_start;
        CacheUse cache;
        std::vector<Bar> expected;
    };
    const Bar b100 { 100, 1, 1, 1, 1, 1 };
    const Bar b200 { 200, 2, 2, 2, 2, 2 };
    const Bar b300 { 300, 3, 3, 3, 3, 3 };
    const Bar b300new { 300, 3.5, 4, 3, 3.75, 9 };
    const Bar b400 { 400, 4, 4, 4, 4, 4 };
    const Case cases[] = {
        { "fetched bars replace the file's from their first time on", { b100, b200, b300 }, { b300new, b400 }, 0,
            CacheUse::Keep, { b100, b200, b300new, b400 } },
        { "old bars pruned", { b100, b200, b300 }, { b400 }, 200, CacheUse::Keep, { b200, b300, b400 } },
        { "nothing fetched keeps the younger cached bars", { b100, b200, b300 }, {}, 150, CacheUse::Keep,
            { b200, b300 } },
        { "dropped cache", { b100, b200 }, { b300, b400 }, 0, CacheUse::Drop, { b300, b400 } },
        { "no file yet", {}, { b300, b400 }, 0, CacheUse::Keep, { b300, b400 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const fs::path file = folder.path() / "v2_ES_5_ext.json";
        if (!c.in_file.empty()) {
            ASSERT_TRUE(write_cached_bars(file, c.in_file).has_value());
        }
        BarCacheLocks locks;
        EXPECT_EQ(store_fetched_bars(locks, file, c.fetched, c.keep_start, c.cache), c.expected);
        EXPECT_EQ(read_cached_bars(file), c.expected);
    }
}

// Even when the write fails, the merged list is still returned; here it is just the fetched bars,
// since there is no readable file to merge with.
TEST(StoreFetchedBars, AFileThatCannotBeWrittenStillAnswersTheMergedBars)
{
    TempFolder folder;
    put_file(folder.path() / "plain-file", "x");
    const std::vector<Bar> fetched { { 300, 3, 3, 3, 3, 3 }, { 400, 4, 4, 4, 4, 4 } };
    BarCacheLocks locks;
    // A file where the cache's folder should be: no write can succeed, not even as root.
    const fs::path file = folder.path() / "plain-file" / "v2_ES_5_ext.json";
    EXPECT_EQ(store_fetched_bars(locks, file, fetched, 0, CacheUse::Keep), fetched);
}

} // namespace
} // namespace pemola::history
