#include "platform/instance_lock.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <sys/wait.h>
#include <unistd.h>

namespace pemola::platform {
namespace {

using pemola::testing::TempFolder;

// Another process holds the lock for as long as it runs, and it is free again the moment that
// process ends without letting it go itself.
TEST(InstanceLock, IsHeldUntilItsHolderEnds)
{
    TempFolder folder;
    auto const lock_file = folder.path() / ".instance.lock";
    int taken[2];
    int finish[2];
    ASSERT_EQ(::pipe(taken), 0);
    ASSERT_EQ(::pipe(finish), 0);
    pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        char answer = lock_instance(lock_file) == InstanceLock::taken ? 'y' : 'n';
        (void)::write(taken[1], &answer, 1);
        char go;
        (void)::read(finish[0], &go, 1);
        ::_exit(0);
    }
    char answer = 0;
    ASSERT_EQ(::read(taken[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    EXPECT_EQ(lock_instance(lock_file), InstanceLock::held_elsewhere);

    char go = 'x';
    (void)::write(finish[1], &go, 1);
    int status = 0;
    ::waitpid(holder, &status, 0);
    EXPECT_EQ(lock_instance(lock_file), InstanceLock::taken);
    for (int fd : { taken[0], taken[1], finish[0], finish[1] })
        ::close(fd);
}

TEST(InstanceLock, IsUnavailableWhereNoFileCanBeMade)
{
    TempFolder folder;
    EXPECT_EQ(lock_instance(folder.path() / "missing" / ".instance.lock"), InstanceLock::unavailable);
}

} // namespace
} // namespace pemola::platform
