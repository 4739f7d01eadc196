/*
 * Each test has start_program run a small shell script that writes what it observes about itself
 * into a report file, then polls for that report and compares it line by line. The scripts write
 * to a ".tmp" file and rename it into place, so the report only appears once it is whole. The
 * first test checks the working folder, the arguments passed unchanged, the signal mask and
 * ignored set, the closing of inherited descriptors, a session of its own and reaping. The second
 * checks the system's error text for each failure. The third checks that variables set through
 * set_own_variable do not reach the child.
 */
#include "platform/own_environment.h"
#include "platform/spawn.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace pemola::platform {
namespace {

namespace fs = std::filesystem;

using pemola::testing::TempFolder;

// fs::permissions with a single mask replaces the mode, so the script ends up readable, writable
// and executable by its owner only.
void write_script(fs::path const& file, std::string const& body)
{
    // The temporary stream is flushed and closed at the end of this statement, before the
    // permissions change.
    std::ofstream(file) << "#!/bin/sh\n" << body;
    fs::permissions(file, fs::perms::owner_all);
}

// Polls for a file that a started program writes last; bounded so a broken start fails the test.
std::optional<std::string> wait_for_file(fs::path const& file)
{
    // A thousand tries ten milliseconds apart bound the wait at roughly ten seconds.
    for (int i = 0; i < 1000; ++i) {
        // Existence is enough because every script renames a finished ".tmp" file to this name, so
        // a half-written report is never seen.
        if (fs::exists(file)) {
            std::ifstream in(file);
            std::stringstream text;
            text << in.rdbuf();
            return text.str();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // An empty answer fails the caller's ASSERT_TRUE or compares unequal to any expected text.
    return std::nullopt;
}

// A zombie keeps its /proc entry, and the test never waits on the pid itself, so the entry
// vanishing within about ten seconds shows that something else reaped it.
bool is_gone(pid_t pid)
{
    for (int i = 0; i < 1000; ++i) {
        if (!fs::exists("/proc/" + std::to_string(pid)))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(StartProgram, RunsDirectlyInItsFolderWithACleanStateAndIsReaped)
{
    TempFolder temp;
    // The blank in the folder name checks that the working folder reaches the child as one path.
    fs::path const folder = temp.path() / "install dir";
    fs::create_directory(folder);
    int leaked = ::open("/dev/null", O_RDONLY); // deliberately without O_CLOEXEC
    // Being 3 or above, the descriptor is not one of the standard three, so the script's check of
    // it only says whether an ordinary inherited descriptor survived.
    ASSERT_GE(leaked, 3);

    fs::path const report = temp.path() / "report";
    write_script(folder / "program",
        "{\n"
        "  pwd\n"
        "  echo \"$#\"\n"
        "  for a in \"$@\"; do echo \"[$a]\"; done\n"
        "  grep '^SigBlk:' /proc/$$/status | cut -f2\n"
        "  grep '^SigIgn:' /proc/$$/status | cut -f2\n"
        "  if [ -e /proc/$$/fd/" +
            std::to_string(leaked) +
            " ]; then echo inherited; else echo closed; fi\n"
            "  cut -d' ' -f6 /proc/$$/stat\n"
            "} > '" +
            report.string() + ".tmp' && mv '" + report.string() + ".tmp' '" + report.string() + "'\n");

    // Started from a thread that blocks every signal, in a process that ignores SIGPIPE, as the
    // blocking pool's threads do.
    auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
    // Written inside the thread and read only after join, which orders the two.
    std::expected<pid_t, std::error_code> started;
    std::thread([&] {
        sigset_t all;
        sigfillset(&all);
        // The signal mask is inherited across fork and exec, so the child reporting nothing
        // blocked shows start_program cleared it.
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        // Both arguments would be split or expanded by a shell; the child seeing them unchanged
        // shows they reach exec as they are.
        started = start_program(folder / "program", { "a b", "$HOME;c" }, folder);
    }).join();
    // Restores the previous SIGPIPE disposition for the rest of the test binary.
    std::signal(SIGPIPE, old_pipe);
    ::close(leaked);
    // On failure, the message prints the system text of the error.
    ASSERT_TRUE(started) << started.error().message();

    auto text = wait_for_file(report);
    ASSERT_TRUE(text);
    pid_t pid = *started;
    // The report's lines come in the order the script prints them, which is the order these
    // variables are listed in.
    std::istringstream lines(*text);
    std::string working_folder, count, first, second, blocked, ignored, descriptor, session;
    for (auto* line : { &working_folder, &count, &first, &second, &blocked, &ignored, &descriptor, &session })
        std::getline(lines, *line);
    EXPECT_EQ(working_folder, folder.string());
    EXPECT_EQ(count, "2");
    EXPECT_EQ(first, "[a b]");
    EXPECT_EQ(second, "[$HOME;c]");
    // SigBlk is sixteen hex digits; all zeros means no signal is blocked.
    EXPECT_EQ(blocked, "0000000000000000");
    // glibc keeps its own two real-time signals ignored in the child; SIGPIPE must be back to default.
    EXPECT_EQ(std::stoull(ignored, nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << ignored;
    EXPECT_EQ(descriptor, "closed");
    // A session's id is its leader's pid, so field 6 of /proc stat equals the pid only for a
    // process that started its own session.
    EXPECT_EQ(session, std::to_string(pid)) << "the program should lead a session of its own";
    EXPECT_TRUE(is_gone(pid)) << "the ended program stays as a zombie";
}

TEST(StartProgram, FailuresAnswerTheSystemText)
{
    TempFolder temp;
    std::ofstream(temp.path() / "not-executable") << "#!/bin/sh\n";
    write_script(temp.path() / "program", "true\n");

    struct Case {
        std::string name;
        fs::path program;
        fs::path folder;
        std::string error;
    };
    // Each case pairs a failing start with the exact error text; an empty folder means none is
    // passed.
    std::vector<Case> const cases = {
        { "missing program", temp.path() / "missing", {}, "No such file or directory" },
        { "not executable", temp.path() / "not-executable", {}, "Permission denied" },
        { "missing working folder", temp.path() / "program", temp.path() / "gone", "No such file or directory" },
    };
    for (auto const& c : cases) {
        // Labels any failure with the case's name, since two cases expect the same text.
        SCOPED_TRACE(c.name);
        auto started = start_program(c.program, {}, c.folder);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().message(), c.error);
    }
}

// What the application sets for itself (a locale, the web view's tuning) is not the started
// program's: it gets the variables as the user had them, set or not.
TEST(StartProgram, GivesTheProgramTheUsersEnvironmentNotOurOwnVariables)
{
    TempFolder temp;
    ::setenv("PEMOLA_TEST_REPLACED", "the user's", 1);
    ::setenv("PEMOLA_TEST_KEPT", "the user's", 1);
    ::unsetenv("PEMOLA_TEST_ADDED");
    // Replacing twice yet still having the child see "the user's" shows that the value from before
    // the first replacement is what the child gets.
    set_own_variable("PEMOLA_TEST_REPLACED", "ours", WhenSet::Replace);
    set_own_variable("PEMOLA_TEST_REPLACED", "ours again", WhenSet::Replace);
    // Keep leaves the existing value in place, as the getenv check below confirms.
    set_own_variable("PEMOLA_TEST_KEPT", "ours", WhenSet::Keep);
    set_own_variable("PEMOLA_TEST_ADDED", "ours", WhenSet::Replace);
    EXPECT_STREQ(std::getenv("PEMOLA_TEST_REPLACED"), "ours again");
    EXPECT_STREQ(std::getenv("PEMOLA_TEST_KEPT"), "the user's");
    EXPECT_STREQ(std::getenv("PEMOLA_TEST_ADDED"), "ours");

    fs::path const report = temp.path() / "report";
    // Only the test's variables are kept and sorted, so the comparison does not depend on the rest
    // of the environment or its order.
    write_script(temp.path() / "program",
        "env | grep '^PEMOLA_TEST_' | sort > '" + report.string() + ".tmp' && mv '" + report.string() + ".tmp' '" +
            report.string() + "'\n");
    ASSERT_TRUE(start_program(temp.path() / "program", {}));
    // PEMOLA_TEST_ADDED is missing altogether, since the user never had it; the sort puts KEPT
    // before REPLACED.
    EXPECT_EQ(wait_for_file(report), "PEMOLA_TEST_KEPT=the user's\nPEMOLA_TEST_REPLACED=the user's\n");
}

} // namespace
} // namespace pemola::platform
