#include "platform/processes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pemola::platform {
namespace {

ProcessInfo const* find_pid(std::vector<ProcessInfo> const& processes, pid_t pid)
{
    auto it = std::ranges::find(processes, pid, &ProcessInfo::pid);
    return it == processes.end() ? nullptr : &*it;
}

TEST(ListProcesses, ReadsNameExecutableAndCommandLine)
{
    char program[] = "/bin/sleep";
    char seconds[] = "30";
    char* argv[] = { program, seconds, nullptr };
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, program, nullptr, nullptr, argv, environ), 0);

    // posix_spawn returns once the child runs its new program, which can be before the kernel has
    // laid out that program's arguments (its name is already there); read until they are, at most
    // about five seconds.
    std::vector<ProcessInfo> processes;
    for (int tries = 0; tries < 500; ++tries) {
        processes = list_processes();
        auto const* seen = find_pid(processes, child);
        if (seen && !seen->arguments.empty())
            break;
        ::usleep(10000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    auto const* found = find_pid(processes, child);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "sleep");
    EXPECT_EQ(found->executable.filename(), "sleep");
    EXPECT_EQ(found->arguments, (std::vector<std::string> { "/bin/sleep", "30" }));
    EXPECT_NE(found->state, 'Z');
}

TEST(ListProcesses, NameWithBlanksAndParenthesesIsReadWhole)
{
    char old_name[16] = {};
    ::prctl(PR_GET_NAME, old_name);
    ::prctl(PR_SET_NAME, "a) (b c");
    auto processes = list_processes();
    ::prctl(PR_SET_NAME, old_name);

    auto const* self = find_pid(processes, ::getpid());
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->name, "a) (b c");
    EXPECT_EQ(self->state, 'R');
}

} // namespace
} // namespace pemola::platform
