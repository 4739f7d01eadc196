/*
 * Checks save_snapshot and show_snapshot. save_snapshot takes a proposed name, base64 data, an
 * optional place, an optional chosen folder and an optional profile folder, and answers either the
 * saved path or an error text. The tests fix the order of its checks: the name is judged before
 * the profile, the size before any folder is made, and the folder is made before decoding. The
 * write must then replace the file whole or leave it untouched, and must not go through a link at
 * the target. show_snapshot receives the opener as a callback, so the tests record what would be
 * opened.
 */
#include "app/snapshot.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pemola::app {
namespace {

namespace fs = std::filesystem;

// "PNG" in base64, the content every successful save below writes.
constexpr std::string_view png_base64 = "UE5H";

using pemola::testing::TempFolder;

// Reads the whole file as text through its stream buffer.
std::string read_file(fs::path const& file)
{
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
}

TEST(SaveSnapshot, NameIsFilteredToAPlainPngName)
{
    struct Case {
        std::string name;
        std::string proposed;
        std::optional<std::string> saved_as; // nothing: refused with "Bad file name"
    };
    // Filtering drops blanks, colons, slashes, backslashes and non-ASCII bytes, and keeps dots,
    // hyphens and underscores, so "../../etc/evil.png" becomes "....etcevil.png" inside the save
    // folder. The filtered name must end in lower-case ".png": ".png" alone passes, but "p n g"
    // filters to "png" and is refused.
    std::vector<Case> const cases = {
        { "blanks and colons dropped", "my chart 09:30.png", "mychart0930.png" },
        { "separators dropped", "..\\..\\evil.png", "....evil.png" },
        { "slashes dropped", "../../etc/evil.png", "....etcevil.png" },
        { "non-ASCII dropped",
            "Gr\xC3\xBC\xC3\x9F"
            "e-1_a.png",
            "Gre-1_a.png" },
        { "only the extension left", "::.png", ".png" },
        { "upper-case extension", "chart.PNG", std::nullopt },
        { "filters to png", "p n g", std::nullopt },
        { "filters to nothing", "\xE2\x82\xAC :/", std::nullopt },
        { "extension not last", "chart.png.txt", std::nullopt },
    };
    TempFolder profile;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Place "pictures" with no chosen folder saves to Pictures/Pemola Chart below the profile,
        // which is how expected is built.
        auto saved = save_snapshot(c.proposed, png_base64, "pictures", std::nullopt, profile.path());
        if (!c.saved_as) {
            ASSERT_FALSE(saved);
            EXPECT_EQ(saved.error(), "Bad file name");
            continue;
        }
        ASSERT_TRUE(saved) << saved.error();
        auto const expected = profile.path() / "Pictures" / "Pemola Chart" / *c.saved_as;
        EXPECT_EQ(*saved, expected.string());
        EXPECT_EQ(read_file(expected), "PNG");
    }
}

TEST(SaveSnapshot, BadNameCreatesNothing)
{
    TempFolder profile;
    auto saved = save_snapshot("chart.PNG", png_base64, "downloads", std::nullopt, profile.path());
    ASSERT_FALSE(saved);
    // A refused name must not create any folder in the profile.
    EXPECT_TRUE(fs::is_empty(profile.path()));
    // The name is judged before the profile folder is needed.
    EXPECT_EQ(save_snapshot("x", png_base64, std::nullopt, std::nullopt, std::nullopt).error(), "Bad file name");
    // With a valid name but neither a profile nor a place to resolve, the error becomes "unknown
    // path".
    EXPECT_EQ(save_snapshot("x.png", png_base64, std::nullopt, std::nullopt, std::nullopt).error(), "unknown path");
}

TEST(SaveSnapshot, FolderChoice)
{
    TempFolder temp;
    fs::path const profile = temp.path() / "home";
    fs::path const chosen = temp.path() / "chosen";
    fs::path const link = temp.path() / "link to chosen";
    fs::path const plain_file = temp.path() / "a file";
    fs::create_directories(profile);
    fs::create_directories(chosen);
    fs::create_directory_symlink(chosen, link);
    std::ofstream(plain_file) << "x";
    fs::path const pictures = profile / "Pictures" / "Pemola Chart";
    fs::path const downloads = profile / "Downloads";

    struct Case {
        std::string name;
        std::optional<std::string> place;
        std::optional<std::string> dir;
        fs::path folder;
    };
    // Only place "folder" uses dir, and only when dir is an existing absolute folder; a link to a
    // folder counts and the answer keeps the link path. A missing path, a file, an empty or
    // relative dir, or no dir falls back to pictures. "downloads" ignores dir. No place, or an
    // unknown one such as "Folder" (case matters), means pictures.
    std::vector<Case> const cases = {
        { "chosen folder", "folder", chosen.string(), chosen },
        { "chosen folder through a link", "folder", link.string(), link },
        { "chosen folder missing", "folder", (temp.path() / "gone").string(), pictures },
        { "chosen folder is a file", "folder", plain_file.string(), pictures },
        { "folder without dir", "folder", std::nullopt, pictures },
        { "folder with empty dir", "folder", "", pictures },
        { "a relative folder", "folder", fs::relative(chosen).string(), pictures },
        { "downloads", "downloads", std::nullopt, downloads },
        { "downloads ignores dir", "downloads", chosen.string(), downloads },
        { "pictures ignores dir", "pictures", chosen.string(), pictures },
        { "no place", std::nullopt, chosen.string(), pictures },
        { "unknown place", "Folder", chosen.string(), pictures },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The default folders are removed before each case, which shows that save_snapshot creates
        // the folder it needs.
        fs::remove_all(profile / "Pictures");
        fs::remove_all(downloads);
        auto saved = save_snapshot("shot.png", png_base64, c.place, c.dir, profile);
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(*saved, (c.folder / "shot.png").string());
        EXPECT_EQ(read_file(c.folder / "shot.png"), "PNG");
        // The saved file is removed so the next case starts without it.
        fs::remove(c.folder / "shot.png");
    }
}

TEST(SaveSnapshot, FolderThatCannotBeCreatedAnswersTheSystemText)
{
    TempFolder profile;
    // A regular file named Pictures blocks creating Pictures/Pemola Chart. The error is the
    // system's own message for "not a directory", not a custom text.
    std::ofstream(profile.path() / "Pictures") << "not a folder";
    auto saved = save_snapshot("shot.png", png_base64, "pictures", std::nullopt, profile.path());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), std::make_error_code(std::errc::not_a_directory).message());
}

TEST(SaveSnapshot, Base64FailuresReachTheReplyAndWriteNothing)
{
    struct Case {
        std::string name;
        std::string data;
        std::string error;
    };
    // Decoding is strict: no whitespace, no symbols outside the standard alphabet, padding only at
    // the end and never left out, and the unused bits of the last symbol must be zero. Errors give
    // the character code in decimal and its offset, e.g. '-' is 45 at offset 4 in "UE5H-A==".
    std::vector<Case> const cases = {
        { "line break", "UE5H\nUE5H", "Invalid symbol 10, offset 4." },
        { "blank", "UE 5H", "Invalid symbol 32, offset 2." },
        { "symbol outside the alphabet", "UE5H-A==", "Invalid symbol 45, offset 4." },
        { "padding inside", "U=5H", "Invalid symbol 61, offset 1." },
        { "missing padding of three", "UE4", "Invalid padding" },
        { "missing padding of two", "UE5HUE", "Invalid padding" },
        { "leftover bits set", "UE5=", "Invalid last symbol 53, offset 2." },
    };
    TempFolder profile;
    fs::path const folder = profile.path() / "Downloads";
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto saved = save_snapshot("shot.png", c.data, "downloads", std::nullopt, profile.path());
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), c.error);
        // The folder made before decoding stays; no file is written.
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_FALSE(fs::exists(folder / "shot.png"));
    }
    // Five symbols leave one over after a group of four, and one symbol cannot hold a whole byte,
    // so this is a length error, whereas remainders of two or three are padding errors. Only the
    // start of the message is fixed.
    auto odd_length = save_snapshot("shot.png", "UE5HU", "downloads", std::nullopt, profile.path());
    ASSERT_FALSE(odd_length);
    EXPECT_TRUE(odd_length.error().starts_with("Invalid input length: ")) << odd_length.error();
}

TEST(SaveSnapshot, DataOver64MiBIsRefusedBeforeDecoding)
{
    TempFolder profile;
    // Not base64 at all: only the size may answer.
    std::string const data(std::size_t { 64 } * 1024 * 1024 + 1, '!');
    auto saved = save_snapshot("shot.png", data, "downloads", std::nullopt, profile.path());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "That snapshot is too large (over 64 MiB)");
    EXPECT_FALSE(fs::exists(profile.path() / "Downloads"));
    std::string const at_limit(std::size_t { 64 } * 1024 * 1024, '!');
    EXPECT_EQ(save_snapshot("shot.png", at_limit, "downloads", std::nullopt, profile.path()).error(),
        "Invalid symbol 33, offset 0.");
}

TEST(SaveSnapshot, ReplacesAnExistingFileWhole)
{
    TempFolder profile;
    // A longer file is saved first, then replaced. Reading back exactly "PNG" shows the old tail
    // is gone rather than overwritten in place.
    ASSERT_TRUE(save_snapshot("shot.png", "UE5HIGxvbmdlcg==", "downloads", std::nullopt, profile.path()));
    auto saved = save_snapshot("shot.png", png_base64, "downloads", std::nullopt, profile.path());
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(read_file(*saved), "PNG");

    // Empty base64 decodes to zero bytes and still succeeds, writing an empty file.
    auto empty = save_snapshot("shot.png", "", "downloads", std::nullopt, profile.path());
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(fs::file_size(*empty), 0u);
}

// Pictures are for handing on: a new one may be read as the umask allows, as with any file the user
// makes, even though it is written under a temporary name first.
TEST(SaveSnapshot, NewPictureIsReadableAsTheUmaskAllows)
{
    TempFolder profile;
    // With umask 022 the expected mode is 0666 & ~022 = 0644. The previous mask is restored right
    // after the save so other tests keep theirs.
    mode_t const mask = ::umask(022);
    auto saved = save_snapshot("shot.png", png_base64, "downloads", std::nullopt, profile.path());
    ::umask(mask);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(fs::status(*saved).permissions(), fs::perms(0644));
}

// A write that fails part of the way (a full disk; here a file-size limit, which fails the same way
// at a known length) must leave the folder as it was: the earlier picture of that name whole, and
// no cut-off file where there was none.
TEST(SaveSnapshot, FailedWriteKeepsWhatWasThere)
{
    struct Case {
        std::string name;
        std::optional<std::string> before; // the file of that name before the save, if any
    };
    std::vector<Case> const cases = {
        { "an earlier picture of the same name", std::string(100, 'o') },
        { "no file of that name", std::nullopt },
    };
    // The data decodes to 300 bytes against a 150-byte limit, so the write fails partway, after
    // bytes have gone to disk.
    constexpr rlim_t limit_bytes = 150;
    // 300 bytes, twice the limit: "bm5u" is "nnn" in base64.
    std::string longer_base64;
    for (int i = 0; i < 100; ++i)
        longer_base64 += "bm5u";
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder profile;
        fs::path const folder = profile.path() / "Downloads";
        fs::create_directories(folder);
        if (c.before)
            std::ofstream(folder / "shot.png") << *c.before;

        // The current limits are saved so the soft limit can be restored after the save. The new
        // soft limit is capped at the hard limit, since a soft limit above the hard one cannot be
        // set.
        rlimit unlimited {};
        ::getrlimit(RLIMIT_FSIZE, &unlimited);
        rlimit limited = unlimited;
        limited.rlim_cur = std::min(limit_bytes, unlimited.rlim_max);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the test
        // process; the previous handler is put back afterwards.
        auto const old_handler = std::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &limited);
        auto saved = save_snapshot("shot.png", longer_base64, "downloads", std::nullopt, profile.path());
        ::setrlimit(RLIMIT_FSIZE, &unlimited);
        std::signal(SIGXFSZ, old_handler);

        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), std::make_error_code(std::errc::file_too_large).message());
        // Every name left in the folder is listed, so a temporary file left behind by the failed
        // write would show up here.
        std::vector<std::string> left;
        for (auto const& entry : fs::directory_iterator(folder))
            left.push_back(entry.path().filename().string());
        if (c.before) {
            EXPECT_EQ(left, std::vector<std::string> { "shot.png" });
            EXPECT_EQ(read_file(folder / "shot.png"), *c.before);
        } else {
            // front() is only evaluated when left is not empty, which is exactly when it names the
            // file that should not be there.
            EXPECT_TRUE(left.empty()) << left.front();
        }
    }
}

TEST(SaveSnapshot, LinkAtTheFileNameIsNotWrittenThrough)
{
    TempFolder temp;
    fs::path const profile = temp.path() / "home";
    fs::create_directories(profile / "Downloads");
    fs::path const victim = temp.path() / "victim";
    std::ofstream(victim) << "keep me";
    // The link at the target name points to a file outside the save folder. The save must fail
    // with the system text for too many levels of symbolic links, and the linked file must keep
    // its content.
    fs::create_symlink(victim, profile / "Downloads" / "shot.png");

    auto saved = save_snapshot("shot.png", png_base64, "downloads", std::nullopt, profile);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), std::make_error_code(std::errc::too_many_symbolic_link_levels).message());
    EXPECT_EQ(read_file(victim), "keep me");
}

TEST(ShowSnapshot, OnlyAnExistingLowerCasePngIsShown)
{
    TempFolder temp;
    fs::path const& folder = temp.path();
    for (auto name : { "chart.png", "chart.PNG", ".png", "..png", "chart" })
        std::ofstream(folder / name) << "x";
    fs::create_directory(folder / "folder.png");
    fs::create_symlink(folder / "chart.png", folder / "link.png");
    fs::create_symlink(folder / "deleted.png", folder / "dangling.png");

    struct Case {
        std::string name;
        fs::path path;
        bool shown;
    };
    // Only an existing regular file, reached directly or through a link, whose name ends in
    // lower-case ".png" is shown. std::filesystem gives ".png" no extension, since a lone leading
    // dot makes a stem, but "..png" has the extension ".png".
    std::vector<Case> const cases = {
        { "saved file", folder / "chart.png", true },
        { "link to a saved file", folder / "link.png", true },
        { "extension after an inner dot", folder / "..png", true },
        { "upper-case extension", folder / "chart.PNG", false },
        { "only a leading dot", folder / ".png", false },
        { "no extension", folder / "chart", false },
        { "folder", folder / "folder.png", false },
        { "deleted file", folder / "deleted.png", false },
        { "dangling link", folder / "dangling.png", false },
        { "empty path", "", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<fs::path> shown;
        // The callback gets the path to open. Recording it shows the callback is called once with
        // the given path for a shown file and never for a refused one.
        auto result = show_snapshot(c.path.string(), [&](fs::path const& path) -> std::expected<void, std::string> {
            shown.push_back(path);
            return {};
        });
        if (c.shown) {
            EXPECT_TRUE(result);
            EXPECT_EQ(shown, std::vector<fs::path> { c.path });
        } else {
            ASSERT_FALSE(result);
            // Every refusal gives the same text, whatever the reason.
            EXPECT_EQ(result.error(), "That snapshot isn't there any more");
            EXPECT_TRUE(shown.empty());
        }
    }
}

TEST(ShowSnapshot, FileManagerFailureIsTheReply)
{
    TempFolder temp;
    std::ofstream(temp.path() / "chart.png") << "x";
    auto result =
        show_snapshot((temp.path() / "chart.png").string(), [](fs::path const&) -> std::expected<void, std::string> {
            // The callback's error text is passed back unchanged as the result.
            return std::unexpected(std::string("No application is registered"));
        });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "No application is registered");
}

} // namespace
} // namespace pemola::app
