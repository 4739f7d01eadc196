/*
 * Checks how the setup layer finds the app folders from environment variables, resolves the
 * settings file and bars folder under them, copies data from folders with the old app name into
 * the new ones, and reports copy failures. The environment is a lookup function built from a map,
 * so no test reads or changes the real process environment. File trees are compared as maps from
 * relative path to content, which makes "same files, same bytes" a single equality check. Each
 * Migration test gets its own temporary root through the fixture, so runs never share folders.
 */
#include "app/setup.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace pemola::app {
namespace {

namespace fs = std::filesystem;

using pemola::testing::TempFolder;

// Missing parent folders are created first, so a deep path such as
// old_local()/"bars"/"deeper"/"more"/"x.json" can be written in one call; binary mode keeps the
// text byte for byte.
void write_file(const fs::path& path, std::string_view text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Every regular file below `root`, by relative path, with its content.
std::map<std::string, std::string> tree(const fs::path& root)
{
    std::map<std::string, std::string> files;
    // A missing root gives an empty map instead of letting the iterator throw, so a folder that
    // was never created compares equal to an empty expectation.
    if (!fs::exists(root))
        return files;
    // Only regular files are kept and keys are relative to root, e.g. "bars/v2_ES_5_rth.json", so
    // empty folders leave no trace and two trees match exactly when their files match.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            files[fs::relative(entry.path(), root).string()] =
                std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
    }
    return files;
}

// A name absent from the map answers nullopt, which models an unset variable; this is distinct
// from a variable that is present but empty, such as XDG_DATA_HOME = "".
Environment environment(std::map<std::string, std::string> values)
{
    return [values = std::move(values)](const std::string& name) -> std::optional<std::string> {
        auto found = values.find(name);
        if (found == values.end())
            return std::nullopt;
        return found->second;
    };
}

TEST(Setup, FoldersFromTheEnvironment)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::optional<fs::path> roaming;
        std::optional<fs::path> local;
    };
    const Case cases[] = {
        { "home only", { { "HOME", "/home/ann" } }, "/home/ann/.config/com.pemola.chart",
            "/home/ann/.local/share/com.pemola.chart" },
        { "XDG folders", { { "HOME", "/home/ann" }, { "XDG_CONFIG_HOME", "/cfg" }, { "XDG_DATA_HOME", "/data" } },
            "/cfg/com.pemola.chart", "/data/com.pemola.chart" },
        { "relative or empty XDG folders are ignored",
            { { "HOME", "/home/ann" }, { "XDG_CONFIG_HOME", "cfg" }, { "XDG_DATA_HOME", "" } },
            "/home/ann/.config/com.pemola.chart", "/home/ann/.local/share/com.pemola.chart" },
        { "XDG folders without a home", { { "XDG_CONFIG_HOME", "/cfg" }, { "XDG_DATA_HOME", "/data" } },
            "/cfg/com.pemola.chart", "/data/com.pemola.chart" },
        { "no home", {}, std::nullopt, std::nullopt },
        { "relative home", { { "HOME", "ann" } }, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppFolders folders = app_folders(environment(c.env));
        EXPECT_EQ(folders.roaming, c.roaming);
        EXPECT_EQ(folders.local, c.local);
    }
}

TEST(Setup, Paths)
{
    auto paths = resolve_paths(AppFolders { "/cfg/com.pemola.chart", "/data/com.pemola.chart" });
    ASSERT_TRUE(paths);
    EXPECT_EQ(paths->settings_path, "/cfg/com.pemola.chart/settings.json");
    EXPECT_EQ(paths->bars_dir, "/data/com.pemola.chart/bars");
    // If either folder is unknown, resolve_paths fails with "unknown path", even when the other
    // folder is known.
    EXPECT_EQ(resolve_paths(AppFolders { std::nullopt, "/data/x" }), std::unexpected("unknown path"));
    EXPECT_EQ(resolve_paths(AppFolders { "/cfg/x", std::nullopt }), std::unexpected("unknown path"));
}

// The old folders use the old app name under config and share, and the new ones use the new name,
// all below one temporary root, so every effect of a migration is visible inside it.
class Migration : public ::testing::Test {
protected:
    fs::path old_roaming() const { return m_root.path() / "config" / "com.pemola.tarnelchart"; }
    fs::path old_local() const { return m_root.path() / "share" / "com.pemola.tarnelchart"; }
    AppFolders folders() const
    {
        return { m_root.path() / "config" / "com.pemola.chart", m_root.path() / "share" / "com.pemola.chart" };
    }

    // Old roaming gets two files and old local gets three, one three folders deep and one under
    // names with spaces, so only a full recursive copy can match.
    void fill_old_folders()
    {
        write_file(old_roaming() / "settings.json", R"({"port":7497})");
        write_file(old_roaming() / "feed.log", "2024-01-02 09:30:00 ES: first price 4700\n");
        write_file(old_local() / "bars" / "v2_ES_5_rth.json", "[]");
        write_file(old_local() / "bars" / "deeper" / "more" / "x.json", "{}");
        write_file(old_local() / "EBWebView" / "Local Storage" / "leveldb", "qv.layout");
    }

    TempFolder m_root;
};

TEST_F(Migration, CopiesBothOldFoldersInFull)
{
    fill_old_folders();
    migrate_data_folders(folders());
    EXPECT_EQ(tree(*folders().roaming), tree(old_roaming()));
    EXPECT_EQ(tree(*folders().local), tree(old_local()));
    // Three is the number of files fill_old_folders writes under old_local, so this confirms the
    // nested files were found and copied, not just the top level.
    EXPECT_EQ(tree(*folders().local).size(), 3u);
    // The old folders stay as they were.
    EXPECT_EQ(tree(old_roaming()).size(), 2u);
}

TEST_F(Migration, AnExistingNewFolderIsLeftAlone)
{
    fill_old_folders();
    // The new roaming folder already exists, even though it is empty, so that side is not copied;
    // the local side does not exist and is still migrated. Each pair of folders is judged on its
    // own.
    fs::create_directories(*folders().roaming); // even empty
    migrate_data_folders(folders());
    EXPECT_TRUE(tree(*folders().roaming).empty());
    EXPECT_EQ(tree(*folders().local), tree(old_local()));
}

TEST_F(Migration, NothingHappensWithoutOldFolders)
{
    // The old roaming path is a regular file and old local is absent. Neither counts as an old
    // folder, so no new folder is created.
    write_file(m_root.path() / "config" / "com.pemola.tarnelchart", "a file, not a folder");
    migrate_data_folders(folders());
    EXPECT_FALSE(fs::exists(*folders().roaming));
    EXPECT_FALSE(fs::exists(*folders().local));
}

TEST_F(Migration, AFileThatCannotBeCopiedIsSkipped)
{
    fill_old_folders();
    // A dangling link and a link to a folder sit beside ordinary files. The ordinary files must
    // still arrive, so one entry that fails to copy does not stop the others.
    fs::create_symlink(m_root.path() / "gone", old_roaming() / "dangling");
    fs::create_directory_symlink(old_local() / "bars", old_roaming() / "link-to-folder");
    migrate_data_folders(folders());
    EXPECT_EQ(tree(*folders().roaming).count("settings.json"), 1u);
    EXPECT_EQ(tree(*folders().roaming).count("feed.log"), 1u);
    EXPECT_FALSE(fs::exists(*folders().roaming / "dangling"));
    // A link to a folder is not a folder to recurse into; as a file it cannot be copied.
    EXPECT_FALSE(fs::exists(*folders().roaming / "link-to-folder"));
}

TEST_F(Migration, AnOldFolderReachedThroughALinkCounts)
{
    write_file(m_root.path() / "elsewhere" / "settings.json", "{}");
    fs::create_directories(m_root.path() / "config");
    // The old roaming path is itself a directory link (its parent folder is created first so the
    // link can be made), and migration copies what it points to.
    fs::create_directory_symlink(m_root.path() / "elsewhere", old_roaming());
    migrate_data_folders(folders());
    EXPECT_EQ(tree(*folders().roaming).count("settings.json"), 1u);
}

TEST(CopyDirAll, FailsWhenTheTargetCannotBeCreated)
{
    TempFolder root;
    write_file(root.path() / "from" / "a", "a");
    write_file(root.path() / "blocker", "a file");
    // The target lies below a regular file, so it cannot be created and the error carries
    // non-empty system text. A missing source gives "No such file or directory".
    auto copied = copy_dir_all(root.path() / "from", root.path() / "blocker" / "to");
    ASSERT_FALSE(copied);
    EXPECT_FALSE(copied.error().empty());
    auto unlisted = copy_dir_all(root.path() / "missing", root.path() / "to");
    ASSERT_FALSE(unlisted);
    EXPECT_EQ(unlisted.error(), "No such file or directory");
}

TEST(CopyDirAll, OverwritesAndKeepsPermissions)
{
    TempFolder root;
    write_file(root.path() / "from" / "script", "new");
    // The source has owner-only permissions, and the existing target is longer. After the copy the
    // target must hold exactly "new", with no old tail left, and carry the source's permissions.
    fs::permissions(root.path() / "from" / "script", fs::perms::owner_all);
    write_file(root.path() / "to" / "script", "old content, longer");
    ASSERT_TRUE(copy_dir_all(root.path() / "from", root.path() / "to"));
    EXPECT_EQ(tree(root.path() / "to").at("script"), "new");
    EXPECT_EQ(fs::status(root.path() / "to" / "script").permissions(), fs::perms::owner_all);
}

} // namespace
} // namespace pemola::app
