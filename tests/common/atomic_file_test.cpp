#include "common/atomic_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace pemola::common {
namespace {

namespace fs = std::filesystem;

TEST(RemoveStaleTemporaries, RemovesOnlyTheCopiesACrashLeaves)
{
    const fs::path folder = fs::temp_directory_path() / ("pemola-atomic-test-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / ".v2_ES_5_ext.json.tmp-Ab12Cd"); // a folder of that name stays
    using std::chrono::hours;
    using std::chrono::minutes;
    using std::chrono::seconds;
    struct Case {
        const char* name;
        fs::file_time_type::duration age;
        bool removed;
    };
    const Case cases[] = {
        { ".v2_ES_5_ext.json.tmp-aB3xY9", hours(2), true },
        { ".settings.json.tmp-000000", hours(2), true },
        { "v2_ES_5_ext.json", hours(2), false },
        { ".v2_ES_5_ext.json.tmp-aB3xY", hours(2), false },
        { ".v2_ES_5_ext.json.tmp-aB3-Y9", hours(2), false },
        { ".v2_ES_5_ext.json.tmp-aB3xY9.png", hours(2), false },
        { ".notes.txt.tmp-aB3xY9", hours(2), false },
        { "..json.tmp-aB3xY9", hours(2), false },
        { ".tmp-aB3xY9", hours(2), false },
        // The user's own copies beside the settings, whatever follows ".json.".
        { "v2_ES_5_ext.json.tmp", hours(2), false },
        { "v2_ES_5_ext.json.aB3xY9", hours(2), false },
        { "settings.json.000000", hours(2), false },
        { "settings.json.backup", hours(2), false },
        { "settings.json.before", hours(2), false },
        { "notes.json.2026q4", hours(2), false },
        // Another copy of the application, started with the same folders, is writing these right
        // now: removing one would make its save fail at the rename.
        { ".settings.json.tmp-Fresh1", seconds(0), false },
        { ".v2_ES_1_rth.json.tmp-Fresh2", seconds(5), false },
        { ".v2_SPX_D_rth.json.tmp-Fresh3", minutes(3), false },
    };
    const auto now = fs::file_time_type::clock::now();
    for (const Case& c : cases) {
        std::ofstream(folder / c.name) << "[]";
        fs::last_write_time(folder / c.name, now - c.age);
    }

    remove_stale_temporaries(folder);
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(folder / ".v2_ES_5_ext.json.tmp-Ab12Cd"));
    remove_stale_temporaries(folder / "missing"); // nothing to do, no failure
    fs::remove_all(folder);
}

std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// A settings file kept elsewhere (a folder of the user's own files) and linked into place.
TEST(ReplaceFile, WritesThroughALinkAndKeepsIt)
{
    struct Case {
        const char* name;
        bool relative;
    };
    const Case cases[] = {
        { "a link by absolute path", false },
        { "a link by relative path", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = fs::temp_directory_path() / ("pemola-atomic-link-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "app");
        fs::create_directories(root / "mine");
        std::ofstream(root / "mine" / "settings.json") << "old";
        fs::create_symlink(c.relative ? fs::path("../mine/settings.json") : root / "mine" / "settings.json",
            root / "app" / "settings.json");

        ASSERT_TRUE(replace_file(root / "app" / "settings.json", "new"));
        EXPECT_TRUE(fs::is_symlink(root / "app" / "settings.json"));
        EXPECT_EQ(contents(root / "mine" / "settings.json"), "new");
        EXPECT_EQ(std::distance(fs::directory_iterator(root / "app"), fs::directory_iterator()), 1);
        EXPECT_EQ(std::distance(fs::directory_iterator(root / "mine"), fs::directory_iterator()), 1);
        fs::remove_all(root);
    }
}

// When the copy cannot be moved into place (here a folder holds the name), the caller hears of it
// and the copy goes.
TEST(ReplaceFile, AFailedRenameIsReportedAndLeavesNoCopy)
{
    const fs::path root = fs::temp_directory_path() / ("pemola-atomic-rename-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "settings.json" / "inside");

    EXPECT_FALSE(replace_file(root / "settings.json", "new"));
    EXPECT_TRUE(fs::is_directory(root / "settings.json" / "inside"));
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
    fs::remove_all(root);
}

} // namespace
} // namespace pemola::common
