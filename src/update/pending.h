#pragma once
// The update found by the last check, kept for the install command.

#include "runtime/async_mutex.h"
#include "update/release.h"

#include <mutex>
#include <optional>

namespace pemola::update {

// Held only to swap its content (a check) or to copy it (an install), never across a wait and
// never together with another lock.
struct Pending {
    std::mutex mutex;
    std::optional<AvailableUpdate> update;
    // Held by an install from before it reads the update until its answer (or through the
    // hand-over, which ends the process): a second install, from another window say, waits instead
    // of downloading and starting an installer of its own beside the first.
    runtime::AsyncMutex<> installing;
};

} // namespace pemola::update
