#include "common/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

} // namespace
} // namespace pemola::common
