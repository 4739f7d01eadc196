#pragma once
// Records that start-up registers before any hook or command runs and that live until the end.

#include "update/pending.h"

namespace pemola::app {

struct Facilities {
    update::UpdaterConfig updater;
};

// Registered empty by start-up before the application is built.
update::Pending& pending();
const Facilities& facilities();

} // namespace pemola::app
