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

// Registers the updater's facilities and an empty Pending; start-up does it once, before the
// application is built.
void manage_facilities(Facilities facilities);

update::Pending& pending();
const Facilities& facilities();

} // namespace pemola::app
