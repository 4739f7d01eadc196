#include "common/atomic_file.h"

#include <gtest/gtest.h>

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
    struct Case {
        const char* name;
        bool removed;
    };
    const Case cases[] = {
        { ".v2_ES_5_ext.json.tmp-aB3xY9", true },
        { ".settings.json.tmp-000000", true },
        { "v2_ES_5_ext.json", false },
        { ".v2_ES_5_ext.json.tmp-aB3xY", false },
        { ".v2_ES_5_ext.json.tmp-aB3-Y9", false },
        { ".v2_ES_5_ext.json.tmp-aB3xY9.png", false },
        { ".notes.txt.tmp-aB3xY9", false },
        { "..json.tmp-aB3xY9", false },
        { ".tmp-aB3xY9", false },
        // The user's own copies beside the settings, whatever follows ".json.".
        { "v2_ES_5_ext.json.tmp", false },
        { "v2_ES_5_ext.json.aB3xY9", false },
        { "settings.json.000000", false },
        { "settings.json.backup", false },
        { "settings.json.before", false },
        { "notes.json.2026q4", false },
    };
    for (const Case& c : cases)
        std::ofstream(folder / c.name) << "[]";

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

} // namespace
} // namespace pemola::common
