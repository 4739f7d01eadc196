#pragma once
// The update found by the last check, kept for the install command.

#include "update/release.h"

#include <mutex>
#include <optional>

namespace pemola::update {

// Held only to swap its content (a check) or to copy it (an install), never across a wait and
// never together with another lock.
struct Pending {
    std::mutex mutex;
    std::optional<AvailableUpdate> update;
};

} // namespace pemola::update
