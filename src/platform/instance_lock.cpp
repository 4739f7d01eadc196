#include "platform/instance_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pemola::platform {

InstanceLock lock_instance(const std::filesystem::path& lock_file)
{
    int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return InstanceLock::unavailable;
    int result = 0;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return InstanceLock::taken; // the descriptor stays open, and the lock with it, until the end
    bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return held ? InstanceLock::held_elsewhere : InstanceLock::unavailable;
}

} // namespace pemola::platform
