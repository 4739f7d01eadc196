#include "platform/standard_streams.h"

#include <cerrno>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace pemola::platform {

void open_missing_standard_streams()
{
    for (int stream : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO }) {
        if (::fcntl(stream, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open() answers the lowest free number, which is this one: the lower ones are open by now.
        int opened = ::open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != stream)
            ::close(opened);
    }
}

} // namespace pemola::platform
