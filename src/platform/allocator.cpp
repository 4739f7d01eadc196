#include "platform/allocator.h"

#include <malloc.h>

namespace pemola::platform {

namespace {

// glibc's own starting value; setting any value turns the raising off.
constexpr int own_mapping_from_bytes = 128 * 1024;

} // namespace

void keep_allocator_thresholds()
{
#if defined(__GLIBC__)
    ::mallopt(M_MMAP_THRESHOLD, own_mapping_from_bytes);
#endif
}

} // namespace pemola::platform
