#pragma once
// Records that start-up registers before any hook or command runs and that live until the end.

#include "update/pending.h"
#include "update/release.h"

namespace pemola::app {

// The updater: its settings, read once at start, and what every updater built for a check gets.
struct Facilities {
    update::UpdaterSettings updater;
    update::UpdaterContext updater_context;
};

// Registered empty by start-up before the application is built.
update::Pending& pending();
const Facilities& facilities();

} // namespace pemola::app
