/*
 * Tests the hand-over to an installer. install_update checks the package's signature again, makes
 * a private folder, writes or unpacks the package into it and starts the installer. package_kind,
 * installer_command and escape_msi_property_argument are each checked on their own against tables
 * of cases. Each hand-over test signs its package with a fresh KeyPair through release_for and
 * passes a last callback that throws InstallerStarted, so a start that got through ends in that
 * exception, while a refusal comes back as an UpdateError. What install_update left behind is read
 * through temp.handover_folders().
 */
#include "update/handover_support.h"
#include "update/install.h"
#include "update/zip_builder.h"

#include <csignal>
#include <fstream>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace pemola::update {
namespace {

namespace fs = std::filesystem;
using testing::bytes;
using testing::InstallerStarted;
using testing::KeyPair;
using testing::make_zip;
using testing::TemporaryFolder;
using testing::wait_for_lines;
using testing::ZipEntry;

// The running program's arguments. The first is its own path, which every installer command drops,
// so only "--profile" and "a b" are passed on; with { "/opt/p" } nothing follows /ARGS.
std::vector<std::string> const forwarded { "/opt/pemola-chart/pemola-chart", "--profile", "a b" };

// Announces 1.4.0 and signs package for 1.4.0 with key, so the signature check passes unless the
// bytes change after this call.
AvailableUpdate release_for(KeyPair const& key, std::vector<std::uint8_t> const& package)
{
    AvailableUpdate release;
    release.version = "1.4.0";
    release.app_name = "Pemola Chart";
    release.process_args = forwarded;
    release.settings.pubkey = key.public_key();
    release.signature = key.sign_release(package, "1.4.0");
    return release;
}

// The kind is judged by leading bytes alone. A PK start counts as ZIP only in the three forms
// listed, two bytes of MZ already make an executable, a script starting with #! counts as one too,
// and a single byte is Unknown.
TEST(Handover, PackageKinds)
{
    struct Case {
        char const* name;
        std::string first_bytes;
        PackageKind kind;
    };
    using namespace std::string_literals;
    Case const cases[] = {
        { "ZIP", "PK\x03\x04rest"s, PackageKind::Zip },
        { "empty ZIP", "PK\x05\x06"s, PackageKind::Zip },
        { "spanned ZIP", "PK00PK\x03\x04"s, PackageKind::Zip },
        { "PK and nothing known", "PK\x01\x02"s, PackageKind::Unknown },
        { "two bytes of MZ", "MZ", PackageKind::Exe },
        { "ELF",
            "\x7f"
            "ELF\x02\x01"s,
            PackageKind::Exe },
        { "script", "#!/bin/sh\n", PackageKind::Exe },
        { "Windows Installer", "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"s, PackageKind::Msi },
        { "too short", "P", PackageKind::Unknown },
        { "text", "hello", PackageKind::Unknown },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(package_kind(bytes(c.first_bytes)), c.kind);
    }
}

// For an executable, Passive adds /P and Quiet adds /S, both also add /R, BasicUi adds neither,
// and installer_args come after the forwarded arguments. For an MSI, msiexec.exe comes from
// SYSTEMROOT's System32 when that is given and is otherwise named bare. installer_args go before
// AUTOLAUNCHAPP, and all forwarded arguments are packed into one LAUNCHAPPARGS value.
TEST(Handover, CommandLines)
{
    struct Case {
        char const* name;
        InstallerKind kind;
        InstallMode mode;
        std::vector<std::string> process_args;
        std::vector<std::string> installer_args;
        std::optional<std::string> systemroot;
        std::string program;
        std::vector<std::string> arguments;
    };
    std::vector<Case> const cases = {
        { "passive executable", InstallerKind::Exe, InstallMode::Passive, forwarded, {}, std::nullopt, "/h/setup.exe",
            { "/P", "/UPDATE", "/R", "/ARGS", "--profile", "a b" } },
        { "no arguments to pass on", InstallerKind::Exe, InstallMode::Passive, { "/opt/p" }, {}, std::nullopt,
            "/h/setup.exe", { "/P", "/UPDATE", "/R", "/ARGS" } },
        { "quiet with installer arguments", InstallerKind::Exe, InstallMode::Quiet, forwarded, { "/D=x" }, std::nullopt,
            "/h/setup.exe", { "/S", "/UPDATE", "/R", "/ARGS", "--profile", "a b", "/D=x" } },
        { "basic UI", InstallerKind::Exe, InstallMode::BasicUi, forwarded, {}, std::nullopt, "/h/setup.exe",
            { "/UPDATE", "/ARGS", "--profile", "a b" } },
        { "passive msi", InstallerKind::Msi, InstallMode::Passive, forwarded, { "X=1" }, "C:\\Windows",
            "C:\\Windows\\System32\\msiexec.exe",
            { "/i", "/h/setup.exe", "/passive", "/promptrestart", "X=1", "AUTOLAUNCHAPP=True",
                "LAUNCHAPPARGS=\"--profile \"\"a b\"\"\"" } },
        { "msi without SYSTEMROOT or arguments", InstallerKind::Msi, InstallMode::BasicUi, { "/opt/p" }, {},
            std::nullopt, "msiexec.exe",
            { "/i", "/h/setup.exe", "/qb+", "/promptrestart", "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"\"" } },
        { "quiet msi", InstallerKind::Msi, InstallMode::Quiet, { "/opt/p" }, {}, std::nullopt, "msiexec.exe",
            { "/i", "/h/setup.exe", "/quiet", "/promptrestart", "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"\"" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        AvailableUpdate release;
        release.settings.install_mode = c.mode;
        release.settings.installer_args = c.installer_args;
        release.process_args = c.process_args;
        // Only builds the command. The installer path appears as an argument only for MSI, where
        // msiexec is the program.
        auto command = installer_command(c.kind, "/h/setup.exe", release, c.systemroot);
        EXPECT_EQ(command.program, c.program);
        EXPECT_EQ(command.arguments, c.arguments);
    }
}

// An argument without a space or quote stays as it is, and a tab does not count as a space.
// Otherwise its value, starting after "-k=" when it has one, is wrapped in doubled quotes and each
// quote inside becomes four. For example, "a b" becomes ""a b"", and an empty argument becomes
// four quotes.
TEST(Handover, MsiPropertyArguments)
{
    struct Case {
        std::string argument;
        std::string escaped;
    };
    Case const cases[] = {
        { "", R"("""")" },
        { "--flag", "--flag" },
        { "a\tb/c", "a\tb/c" },
        { "-k=a b", R"(-k=""a b"")" },
        { "a b", R"(""a b"")" },
        { "say \"hi\"", R"(""say """"hi"""""")" },
        { "-k=\"x\"", R"(-k=""""""x"""""")" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(escape_msi_property_argument(c.argument), c.escaped);
    }
}

// The hand-over folder is named after app name and version plus six more characters and is
// readable only by its owner. The installer inside has a fixed name, is started with the
// executable command's arguments and stays afterwards.
TEST(Handover, StartsTheInstallerFromANewPrivateFolder)
{
    TemporaryFolder temp;
    KeyPair key;
    fs::path record = temp.path() / "started.txt";
    auto package = bytes(testing::recording_installer(record));
    AvailableUpdate release = release_for(key, package);
    bool cleaned_up = false;
    // install_update calls before_exit before it starts the installer. RefusedPackages shows that
    // it still runs when that start then fails.
    release.before_exit = [&] { cleaned_up = true; };

    EXPECT_THROW(install_update(release, package, [] { throw InstallerStarted {}; }), InstallerStarted);
    EXPECT_TRUE(cleaned_up);
    auto folders = temp.handover_folders();
    ASSERT_EQ(folders.size(), 1u);
    std::string folder_name = folders[0].filename().string();
    EXPECT_TRUE(folder_name.starts_with("Pemola Chart-1.4.0-updater-")) << folder_name;
    // A 27-character stem plus the six-character tail gives a 33-character folder name.
    EXPECT_EQ(folder_name.size(), std::string("Pemola Chart-1.4.0-updater-").size() + 6);
    struct stat status { };
    ASSERT_EQ(::stat(folders[0].c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    fs::path installer = folders[0] / "Pemola Chart-1.4.0-installer.exe";
    // The recording installer writes its own path and arguments to record. No lines there means it
    // never ran.
    auto lines = wait_for_lines(record);
    ASSERT_TRUE(lines) << "the installer did not run";
    EXPECT_EQ(
        *lines, (std::vector<std::string> { installer.string(), "/P", "/UPDATE", "/R", "/ARGS", "--profile", "a b" }));
    EXPECT_TRUE(fs::exists(installer)) << "the installer runs from its file, which stays";
}

// A ZIP package is unpacked into the hand-over folder, subfolders included, and the setup.exe at
// its top is started from there. It must start even when the archive records no mode that marks it
// executable.
TEST(Handover, StartsTheInstallerFoundInAnArchive)
{
    struct Case {
        char const* name;
        std::optional<std::uint32_t> installer_mode;
    };
    // An archive made on Windows carries no Unix mode, so nothing in it says "executable".
    Case const cases[] = {
        { "made with Unix modes", 0100755 },
        { "made on Windows", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder temp;
        KeyPair key;
        fs::path record = temp.path() / "started.txt";
        auto package = make_zip({
            { "notes/", "", 040755 },
            { "notes/readme.txt", "read me" },
            { "setup.exe", testing::recording_installer(record), c.installer_mode },
        });
        AvailableUpdate release = release_for(key, package);

        std::optional<UpdateError> failure;
        // A refusal comes back as the result, while a start ends in InstallerStarted. Catching it
        // leaves failure empty.
        try {
            failure = install_update(release, package, [] { throw InstallerStarted {}; });
        } catch (InstallerStarted const&) {
        }
        ASSERT_FALSE(failure) << "the installer could not be started: " << failure->text();
        auto folders = temp.handover_folders();
        ASSERT_EQ(folders.size(), 1u);
        auto lines = wait_for_lines(record);
        ASSERT_TRUE(lines) << "the installer did not run";
        EXPECT_EQ(lines->front(), (folders[0] / "setup.exe").string());
        EXPECT_TRUE(fs::exists(folders[0] / "notes" / "readme.txt"));
    }
}

// The hand-over folder is made inside TMPDIR. When that is missing or is a file, the error names
// the full path it tried. An empty TMPDIR falls back to /tmp, where the test itself removes the
// one folder it made.
TEST(Handover, TakesTheTemporaryFolderFromTheEnvironment)
{
    KeyPair key;
    // Gets past the signature and kind checks but can't be run here. Once a folder is made, the
    // attempt therefore ends in Exec format error instead of a started installer.
    auto package = bytes("MZ\x90");
    AvailableUpdate release = release_for(key, package);
    std::string const stem = "Pemola Chart-1.4.0-updater-";

    // A folder named but missing, or a file, shows in the error with the folder that could not be made.
    TemporaryFolder temp;
    fs::path const missing = temp.path() / "gone";
    fs::path const file = temp.path() / "plain";
    std::ofstream(file) << "x";
    struct Case {
        fs::path tmpdir;
        std::string error_start;
    };
    for (Case const& c : { Case { missing, "No such file or directory (os error 2) at path \"" + missing.string() },
             Case { file, "Not a directory (os error 20) at path \"" + file.string() } }) {
        SCOPED_TRACE(c.tmpdir);
        ::setenv("TMPDIR", c.tmpdir.c_str(), 1);
        UpdateError error = install_update(release, package, [] { throw InstallerStarted {}; });
        // The path in the error is TMPDIR, a slash, then the stem with its random tail.
        EXPECT_TRUE(error.text().starts_with(c.error_start + "/" + stem)) << error.text();
    }

    // Set but empty counts as not set: the hand-over goes to /tmp.
    auto handover_folders_in_tmp = [&] {
        std::set<fs::path> found;
        for (auto const& entry : fs::directory_iterator("/tmp")) {
            if (entry.path().filename().string().starts_with(stem))
                found.insert(entry.path());
        }
        return found;
    };
    // Folders with the stem that already exist in /tmp are left out, so only the folder this call
    // made is counted and removed.
    auto const before = handover_folders_in_tmp();
    ::setenv("TMPDIR", "", 1);
    UpdateError error = install_update(release, package, [] { throw InstallerStarted {}; });
    EXPECT_EQ(error.text(), "Exec format error (os error 8)") << "the folder was made and the installer tried";
    std::size_t made = 0;
    for (fs::path const& folder : handover_folders_in_tmp()) {
        if (!before.contains(folder)) {
            fs::remove_all(folder);
            ++made;
        }
    }
    EXPECT_EQ(made, 1u);
}

// Each refusal is checked for its exact text. The table also records whether the folder had been
// made and whether before_exit ran; before_exit runs only for the package that got as far as being
// started. In no case may anything land beside the folder, and an installer that was written must
// be gone again.
TEST(Handover, RefusedPackages)
{
    KeyPair key;
    struct Case {
        char const* name;
        std::vector<std::uint8_t> package;
        std::string error; // a text ending in '*' is a prefix
        bool folder_made;
        bool cleaned_up;
        rlim_t file_size_limit = RLIM_INFINITY; // for this process while it hands over
    };
    std::string const outside = "invalid Zip archive: the entry \"../evil.exe\" would be extracted outside its folder";
    std::vector<Case> const cases = {
        { "not a format this system starts", bytes("MZ\x90"), "Exec format error (os error 8)", true, true },
        { "unknown format", bytes("PK\x01\x02 central directory"), "invalid updater binary format", false, false },
        { "not a readable archive", bytes("PK\x03\x04 not really"), "invalid Zip archive: *", true, false },
        { "an entry that climbs out", make_zip({ { "../evil.exe", "#!/bin/sh\n", 0100755 } }), outside, true, false },
        { "an entry that climbs out further down",
            make_zip({ { "setup.exe", "#!/bin/sh\n", 0100755 }, { "a/../../evil.exe", "#!/bin/sh\n", 0100755 } }),
            "invalid Zip archive: the entry \"a/../../evil.exe\" would be extracted outside its folder", true, false },
        { "an absolute entry", make_zip({ { "/tmp/evil.exe", "#!/bin/sh\n", 0100755 } }),
            "invalid Zip archive: the entry \"/tmp/evil.exe\" would be extracted outside its folder", true, false },
        { "a link", make_zip({ { "setup.exe", "/bin/sh", 0120777 } }),
            "invalid Zip archive: the entry \"setup.exe\" is a link", true, false },
        { "a Windows path that climbs out", make_zip({ { "..\\evil.exe", "#!/bin/sh\n", 0100755 } }),
            "invalid Zip archive: the entry \"..\\evil.exe\" would be extracted outside its folder", true, false },
        { "a named pipe", make_zip({ { "setup.exe", "", 010644 } }),
            "invalid Zip archive: the entry \"setup.exe\" is neither a file nor a folder", true, false },
        { "a file where a folder must go", make_zip({ { "a", "x" }, { "a/setup.exe", "#!/bin/sh\n", 0100755 } }),
            "Not a directory (os error 20) at path *", true, false },
        { "no installer at the top", make_zip({ { "SETUP.EXE", "#!/bin/sh\n", 0100755 }, { "a/setup.exe", "x" } }),
            "binary for the current target not found in the archive", true, false },
        { "an installer cut short by the disk", bytes("MZ" + std::string(8192, '\x90')),
            "File too large (os error 27) at path *", true, false, 4096 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder temp;
        AvailableUpdate release = release_for(key, c.package);
        bool cleaned_up = false;
        release.before_exit = [&] { cleaned_up = true; };
        rlimit unlimited {};
        ::getrlimit(RLIMIT_FSIZE, &unlimited);
        rlimit limited = unlimited;
        // The soft limit can't be set above the hard maximum, so the case's limit is capped there.
        limited.rlim_cur = std::min(c.file_size_limit, unlimited.rlim_max);
        // With SIGXFSZ ignored, writing past the lowered limit fails with File too large instead
        // of ending the test process. The limit and the handler are put back right after the call.
        auto const old_handler = std::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &limited);
        UpdateError error = install_update(release, c.package, [] { throw InstallerStarted {}; });
        ::setrlimit(RLIMIT_FSIZE, &unlimited);
        std::signal(SIGXFSZ, old_handler);
        // A trailing '*' turns the expected text into a prefix, for errors that go on with a path
        // or the archive reader's detail.
        if (c.error.ends_with('*'))
            EXPECT_TRUE(error.text().starts_with(c.error.substr(0, c.error.size() - 1))) << error.text();
        else
            EXPECT_EQ(error.text(), c.error);
        EXPECT_EQ(cleaned_up, c.cleaned_up);
        auto folders = temp.handover_folders();
        ASSERT_EQ(folders.size(), c.folder_made ? 1u : 0u);
        EXPECT_FALSE(fs::exists(temp.path() / "evil.exe"));
        if (c.folder_made) {
            // Either nothing was written, or the installer file was removed again. For example,
            // the 4096-byte limit cuts the 8194-byte installer short.
            EXPECT_TRUE(fs::is_empty(folders[0]) || !fs::exists(folders[0] / "Pemola Chart-1.4.0-installer.exe"))
                << "a written installer is removed again";
        }
    }
}

// The signature is checked against the exact bytes given to install_update. One byte appended
// after signing is refused before any folder is made.
TEST(Handover, ChecksTheSignatureAgainBeforeWritingAnything)
{
    TemporaryFolder temp;
    KeyPair key;
    auto package = bytes("#!/bin/sh\nexit 0\n");
    AvailableUpdate release = release_for(key, package);
    package.push_back('#');
    UpdateError error = install_update(release, package, [] { throw InstallerStarted {}; });
    EXPECT_EQ(error.text(), "The signature verification failed");
    EXPECT_TRUE(temp.handover_folders().empty());
}

} // namespace
} // namespace pemola::update
