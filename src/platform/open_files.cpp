#include "platform/open_files.h"

#include <algorithm>
#include <sys/resource.h>

namespace pemola::platform {

namespace {

// Far more than the application needs (about 25 files with four charts, 4 more per detached
// window), and no higher: programs it starts inherit the limit. Nothing in the process waits on
// files with select(), which numbers above 1024 would break.
constexpr rlim_t open_files_wanted = 4096;

} // namespace

void raise_open_file_limit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    rlim_t wanted = std::min(limit.rlim_max, open_files_wanted);
    if (limit.rlim_cur >= wanted)
        return;
    limit.rlim_cur = wanted;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace pemola::platform
